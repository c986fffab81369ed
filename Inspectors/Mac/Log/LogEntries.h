#pragma once
// The records of a system log search and its errors. Dates are seconds since 2001-01-01
// 00:00:00 UTC (0 when the entry carries no date); levels run 0 undefined, 1 debug, 2 info,
// 3 notice, 4 error, 5 fault.

#include <cstdint>
#include <string>

#include "Core/ExceptionPL.h"

class Entry {
 public:
  virtual ~Entry() = default;
  double date = 0;
  std::string composedMessage;
};

class EntryFromProcess : public Entry {
 public:
  std::uint64_t activityIdentifier = 0;
  std::string process;
  std::int32_t processIdentifier = 0;
  std::string sender;
  std::uint64_t threadIdentifier = 0;
};

class EntryWithPayload : public EntryFromProcess {
 public:
  std::string category;
  std::string subsystem;
};

class EntryLog : public EntryWithPayload {
 public:
  std::int64_t level = 0;
};

class OsLogStoreException : public ExceptionPL {
 public:
  using ExceptionPL::ExceptionPL;
};
class OsLogStoreInitializationFailed : public OsLogStoreException {
 public:
  using OsLogStoreException::OsLogStoreException;
};
class OsLogStoreSetupEnumeratorFailed : public OsLogStoreException {
 public:
  using OsLogStoreException::OsLogStoreException;
};
class OsLogStoreNoMoreEntries : public OsLogStoreException {
 public:
  using OsLogStoreException::OsLogStoreException;
};
class OsLogStoreInvalidPredicate : public OsLogStoreException {
 public:
  using OsLogStoreException::OsLogStoreException;
};
