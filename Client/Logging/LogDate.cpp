#include "Client/Logging/LogDate.h"

#include "Client/Logging/Log.h"
#include "Client/Settings/Storage/StoragePath.h"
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
  unsigned year = 0;
  unsigned month = 0;
  unsigned day = 0;
  try {
    if (!StoragePath::GetDateFromNameInFileLocation(location, year, month, day)) return false;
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
  return StoragePath::GetLogFileBaseName(m_year, static_cast<unsigned>(m_month), m_day);
}

FileLocation LogDate::PathLocation() const {
  return Log::Environment().LogLocation().Child(FileName(UTF8Ref(BaseName() + ".log")));
}

FileLocation LogDate::BackupPathLocation() const {
  return Log::Environment().LogLocation().Child(FileName(UTF8Ref(BaseName() + ".bkg")));
}
