#pragma once
// The logging services the base library calls: whether the log has a writer for a level, and
// a stream that writes one message when it ends. The log manager installs its writers through
// SetLogSink at start-up; while none is installed nothing is logged and IsLogging is false.

#include <cstdint>
#include <string>
#include <string_view>

#include "Strings/Family/UStringRef.h"

// Where messages go: implemented by the log manager (and by test doubles).
class LogSink {
 public:
  virtual ~LogSink() = default;
  virtual bool HasWriter(std::string_view level) const = 0;
  virtual void Write(std::string_view level, std::string_view message) = 0;
};

// Installs the sink (not owned; it must outlive its installation) or, with null, removes it.
// Returns the sink installed before.
LogSink* SetLogSink(LogSink* sink);

// True when the log has a writer for the named level (for example "debug").
bool IsLogging(UStringRef<UTF8> const& level);

// One log message at the named level: what is streamed into it is written as one message when
// it is destroyed.
class LogStreamHandler {
 public:
  LogStreamHandler(UStringRef<UTF8> const& level, UStringRef<UTF8> const& unused);
  ~LogStreamHandler();
  LogStreamHandler(LogStreamHandler const&) = delete;
  LogStreamHandler& operator=(LogStreamHandler const&) = delete;

  LogStreamHandler& operator<<(UStringRef<UTF8> const& text);
  LogStreamHandler& operator<<(std::string_view text);
  LogStreamHandler& operator<<(char const* text) { return *this << std::string_view(text); }
  LogStreamHandler& operator<<(std::int64_t value);

 private:
  std::string m_level;
  std::string m_message;
};
