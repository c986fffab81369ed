#pragma once
// "os log store", the opened system log, and "os log entry log", one entry of a search. A store
// value holds its search: a second search on it discards what the first had not handed out.
// Entry values keep their record and may outlive the store.

#include <memory>
#include <string>

#include "Inspectors/Mac/Log/LogEntries.h"

class OsLogStoreIteratorWrapper;

class os_log_store {
 public:
  os_log_store() = default;
  explicit os_log_store(std::shared_ptr<OsLogStoreIteratorWrapper> wrapper) : m_wrapper(std::move(wrapper)) {}
  OsLogStoreIteratorWrapper& Wrapper() const { return *m_wrapper; }
  static char const* TypeName();

 private:
  std::shared_ptr<OsLogStoreIteratorWrapper> m_wrapper;
};

class OsLogEntryLog {
 public:
  OsLogEntryLog() = default;
  explicit OsLogEntryLog(std::shared_ptr<EntryLog const> record) : m_record(std::move(record)) {}
  EntryLog const& Record() const { return *m_record; }
  static char const* TypeName();

 private:
  std::shared_ptr<EntryLog const> m_record;
};

// "Debug", "Info", "Error", "Fault", else "Default".
char const* entryLogLevelToString(std::int64_t level);

// The store of that name, opened; NoSuchObject when the name is refused or the log unreadable.
os_log_store OsLogStoreOfWorld(std::string const& name);
