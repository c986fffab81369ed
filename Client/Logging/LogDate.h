#pragma once
// The day that names a client-log file: "YYYYMMDD.log", and "YYYYMMDD.bkg" for the backup of
// an overflowing day.

#include <cstdint>
#include <string>

#include "Core/Calendar.h"
#include "Files/FileLocation.h"

class LogDate {
 public:
  // Today in the client log's clock, moved back by that many days.
  explicit LogDate(std::uint32_t daysBack = 0);
  LogDate(std::uint8_t day, Month month, std::uint32_t year) : m_day(day), m_month(month), m_year(year) {}

  // Reads the date from the name's first eight bytes; true, with the date set, when they give a
  // day 1 to 31, a month 1 to 12 and a year 1971 to 9998.
  static bool ConvertFileLocationToLogDate(FileLocation const& location, LogDate& date);

  // "March 5, 2026"
  std::string PrettyName() const;
  FileLocation PathLocation() const;
  FileLocation BackupPathLocation() const;

  DateRecord Record() const { return DateRecord{m_day, m_month, m_year}; }
  std::uint32_t AbsoluteDay() const { return Record().AbsoluteDay(); }

  friend bool operator==(LogDate const&, LogDate const&) = default;

 private:
  std::string BaseName() const;

  std::uint8_t m_day = 1;
  Month m_month = Month::January;
  std::uint32_t m_year = 1970;
};
