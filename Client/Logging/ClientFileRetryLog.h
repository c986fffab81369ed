#pragma once
// The retry reporter that main-thread code hands to the retrying file operations: each retried
// success and each final failure becomes a client-log entry.

#include <string>

#include "Files/FileLocation.h"

// The entry of a retried operation: "{kind}, attempt {n} {outcome} for {op} ({first} ,{second})",
// the second location only when there is one.
std::string FileRetryEntry(char const* kind, char const* outcome, UStringRef<UTF8> const& operation,
                           FileLocation const* first, FileLocation const* second, unsigned int attempts);

class ClientFileRetryLog : public FileRetryLog {
 public:
  static ClientFileRetryLog const& The();

  // "Retry warning, attempt {n} succeeded for {op} ({first} ,{second})"
  void LogRetrySuccess(UStringRef<UTF8> const& operation, FileLocation const* first,
                       FileLocation const* second, unsigned int attempts) const override;
  // "Retry error, attempt {n} failed for {op} ({first} ,{second})"
  void LogRetryFailure(UStringRef<UTF8> const& operation, FileLocation const* first,
                       FileLocation const* second, unsigned int attempts) const override;
};
