#include "Client/LogService/LogStreamHandler.h"

#include <atomic>

namespace {

std::atomic<LogSink*>& Sink() {
  static std::atomic<LogSink*> sink{nullptr};
  return sink;
}

}  // namespace

LogSink* SetLogSink(LogSink* sink) { return Sink().exchange(sink); }

bool IsLogging(UStringRef<UTF8> const& level) {
  LogSink* sink = Sink().load();
  return sink && sink->HasWriter(AsStringView(level));
}

LogStreamHandler::LogStreamHandler(UStringRef<UTF8> const& level, UStringRef<UTF8> const&)
    : m_level(AsStringView(level)) {}

LogStreamHandler::~LogStreamHandler() {
  LogSink* sink = Sink().load();
  if (!sink) return;
  try {
    sink->Write(m_level, m_message);
  } catch (...) {
    // A message that cannot be written is dropped: logging must never end the caller.
  }
}

LogStreamHandler& LogStreamHandler::operator<<(UStringRef<UTF8> const& text) { return *this << AsStringView(text); }

LogStreamHandler& LogStreamHandler::operator<<(std::string_view text) {
  m_message.append(text);
  return *this;
}

LogStreamHandler& LogStreamHandler::operator<<(std::int64_t value) {
  m_message.append(std::to_string(value));
  return *this;
}
