/*
 * Collects a message in a stream and sends it from the stream's destructor, to the installed sink
 * or else to the LogManager. IsLogging makes the same choice. The sink pointer is shared by all
 * threads and atomic, while the indentation depth belongs to each thread.
 */
#include "Client/Logging/LogService/LogStreamHandler.h"

#include <atomic>

#include "Client/Logging/LogService/LogManager.h"

namespace {

std::atomic<LogSink*>& Sink() {
  // Built on first use, so code that logs during static initialisation finds it ready.
  static std::atomic<LogSink*> sink{nullptr};
  return sink;
}

thread_local std::int32_t depth = 0;

class LogServicePort final : public LogPort {
 public:
  bool HasWriter(std::string_view logName) const override { return IsLogging(UTF8Ref(logName)); }
  void Write(std::string_view logName, std::string_view message) override {
    // The temporary is destroyed at the end of this statement, and that sends the message.
    LogStreamHandler(UTF8Ref(logName), UStringRef<UTF8>()) << message;
  }
};

}  // namespace

void InstallLogServiceAsLogPort() {
  static LogServicePort port;
  InstallLogPort(&port);
}

LogSink* SetLogSink(LogSink* sink) { return Sink().exchange(sink); }

bool IsLogging(UStringRef<UTF8> const& logName) {
  if (LogSink* sink = Sink().load()) return sink->HasWriter(AsStringView(logName));
  return LogManager::The().HasWriter(logName);
}

void IncreaseLoggingDepth() { ++depth; }

void DecreaseLoggingDepth() { --depth; }

std::ostream& operator<<(std::ostream& stream, UStringRef<UTF8> const& text) {
  if (text.begin() < text.end())
    stream.write(reinterpret_cast<char const*>(text.begin()),
                 static_cast<std::streamsize>(text.SizeInUnits()));
  return stream;
}

// Name and folder are copied because they are needed again in the destructor.
LogStreamHandler::LogStreamHandler(UStringRef<UTF8> const& logName, UStringRef<UTF8> const& folder)
    : m_logName(AsStringView(logName)), m_folder(AsStringView(folder)) {
  Indent();
}

LogStreamHandler::LogStreamHandler(UStringRef<UTF8> const& logName, bool flag)
    : m_logName(AsStringView(logName)), m_flag(flag) {
  Indent();
}

LogStreamHandler::LogStreamHandler(UStringRef<UTF8> const& logName, AuditFields const& audit,
                                   UStringRef<UTF8> const& folder)
    : m_logName(AsStringView(logName)),
      m_folder(AsStringView(folder)),
      m_audit(std::make_unique<AuditFields>(audit)) {
  Indent();
}

void LogStreamHandler::Indent() {
  // Depth 2 gives four spaces. A depth of zero or below adds nothing; cast unsigned, a negative
  // one would ask for a huge string.
  if (depth > 0) *this << std::string(2 * static_cast<std::size_t>(depth), ' ');
}

LogStreamHandler::~LogStreamHandler() {
  try {
    std::string const text = str();
    // The sink is looked up when the message ends, not when it begins. It receives name and text,
    // without folder, audit fields or flag.
    if (LogSink* sink = Sink().load()) {
      sink->Write(m_logName, text);
      return;
    }
    UStringRef<UTF8> const name = UTF8Ref(m_logName);
    UStringRef<UTF8> const message = UTF8Ref(text);
    LogManager& manager = LogManager::The();
    if (m_audit && !m_folder.empty())
      manager.QueueFolderMessage(name, *m_audit, message, UTF8Ref(m_folder));
    else if (m_audit)
      manager.QueueMessage(name, *m_audit, message);
    else if (!m_folder.empty())
      manager.QueueFolderMessage(name, message, UTF8Ref(m_folder));
    else
      manager.QueueMessage(name, message, m_flag);
  } catch (...) {
    // Logging must never end its caller.
  }
}
