#include "Client/Logging/LogDate.h"

#include <cstdio>

#include "Client/Logging/Log.h"
#include "Files/FileErrors.h"
#include "Files/FileName.h"

LogDate::LogDate(std::uint32_t daysBack) {
  DateRecord date = Log::Environment().Now().date;
  date.SetAbsoluteDay(date.AbsoluteDay() - daysBack);
  m_day = date.day;
  m_month = date.month;
  m_year = date.year;
}

bool LogDate::ConvertFileLocationToLogDate(FileLocation const& location, LogDate& date) {
  unsigned int year = 0;
  unsigned int month = 0;
  unsigned int day = 0;
  try {
    GetDateFromNameInFileLocation(location, year, month, day);
  } catch (...) {
    return false;
  }
  if (day < 1 || day > 31 || month < 1 || month > 12 || year < 1971 || year > 9998) return false;
  date = LogDate(static_cast<std::uint8_t>(day), static_cast<Month>(month), year);
  return true;
}

std::string LogDate::PrettyName() const {
  return std::string(AsStringView(FullNameOfMonth(m_month))) + " " + std::to_string(m_day) + ", " +
         std::to_string(m_year);
}

std::string LogDate::BaseName() const {
  char name[16];
  std::snprintf(name, sizeof name, "%04u%02u%02u", static_cast<unsigned>(m_year % 10000),
                static_cast<unsigned>(m_month), static_cast<unsigned>(m_day));
  return name;
}

FileLocation LogDate::PathLocation() const {
  return Log::Environment().LogLocation().Child(FileName(UTF8Ref(BaseName() + ".log")));
}

FileLocation LogDate::BackupPathLocation() const {
  return Log::Environment().LogLocation().Child(FileName(UTF8Ref(BaseName() + ".bkg")));
}
