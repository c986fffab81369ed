#pragma once
// The retry reporter of the query reports' file operations (the carbon copies): each retried
// success and each final failure becomes a debug line of the query manager's log.

#include "Files/FileLocation.h"

class FastEvalReportEnvironment;

class FastEvalFileRetryLog : public FileRetryLog {
 public:
  // The environment is borrowed.
  explicit FastEvalFileRetryLog(FastEvalReportEnvironment& environment) : m_environment(&environment) {}

  // "QueryReportManager: Retry warning, attempt {n} succeeded for {op} ({first} ,{second})"
  void LogRetrySuccess(UStringRef<UTF8> const& operation, FileLocation const* first, FileLocation const* second,
                       unsigned int attempts) const override;
  // "QueryReportManager: Retry error, attempt {n} failed for {op} ({first} ,{second})"
  void LogRetryFailure(UStringRef<UTF8> const& operation, FileLocation const* first, FileLocation const* second,
                       unsigned int attempts) const override;

 private:
  FastEvalReportEnvironment* m_environment;
};
