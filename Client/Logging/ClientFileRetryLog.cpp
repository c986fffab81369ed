#include "Client/Logging/ClientFileRetryLog.h"

#include <string>

#include "Client/Logging/Log.h"

std::string FileRetryEntry(char const* kind, char const* outcome, UStringRef<UTF8> const& operation,
                           FileLocation const* first, FileLocation const* second, unsigned int attempts) {
  std::string entry = std::string(kind) + ", attempt " + std::to_string(attempts) + " " + outcome + " for " +
                      std::string(AsStringView(operation)) + " (";
  if (first) entry += AsStringView(first->GetDisplayPath().Ref());
  if (second) {
    entry += " ,";
    entry += AsStringView(second->GetDisplayPath().Ref());
  }
  entry += ")";
  return entry;
}

namespace {

void Report(char const* kind, char const* outcome, UStringRef<UTF8> const& operation,
            FileLocation const* first, FileLocation const* second, unsigned int attempts) {
  try {
    Log::MakeEntry(UTF8Ref(FileRetryEntry(kind, outcome, operation, first, second, attempts)));
  } catch (...) {
    // A report must not turn the file operation's outcome into another failure.
  }
}

}  // namespace

ClientFileRetryLog const& ClientFileRetryLog::The() {
  static ClientFileRetryLog const log;
  return log;
}

void ClientFileRetryLog::LogRetrySuccess(UStringRef<UTF8> const& operation, FileLocation const* first,
                                         FileLocation const* second, unsigned int attempts) const {
  Report("Retry warning", "succeeded", operation, first, second, attempts);
}

void ClientFileRetryLog::LogRetryFailure(UStringRef<UTF8> const& operation, FileLocation const* first,
                                         FileLocation const* second, unsigned int attempts) const {
  Report("Retry error", "failed", operation, first, second, attempts);
}
