#pragma once
// The log service: whether a named log has a writer, and a stream that sends one message when
// it ends. Messages go to the log manager (LogManager.h); a test may install a sink of its own
// in the manager's place with SetLogSink. The base library reaches the same service through its
// log port (Core/Logging/LogPort.h), once start-up has called InstallLogServiceAsLogPort.

#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>

#include "Core/Logging/LogPort.h"
#include "Core/StringFamily/UStringRef.h"

struct AuditFields;

// Takes the log manager's place while installed (test doubles): the same shape as the base
// library's port.
using LogSink = LogPort;

// Installs the sink (not owned; it must outlive its installation) or, with null, gives the log
// manager its place back. Returns the sink installed before.
LogSink* SetLogSink(LogSink* sink);

// Installs the log service as the base library's log port: its messages then reach the sink or
// the log manager like any other, indented to the calling thread's depth. Start-up calls it
// before anything logs; calling it again changes nothing.
void InstallLogServiceAsLogPort();

// True when somebody writes the named log (for example "debug"). Callers ask before they
// build a message.
bool IsLogging(UStringRef<UTF8> const& logName);

// The nesting of log statements on the calling thread: every message begun at depth n starts
// with 2n spaces.
void IncreaseLoggingDepth();
void DecreaseLoggingDepth();

// Writes the text's bytes.
std::ostream& operator<<(std::ostream& stream, UStringRef<UTF8> const& text);

// One message to a named log: what is streamed into it is sent as one message when it is
// destroyed. With a folder text the message goes to the folder writers with that folder.
class LogStreamHandler : public std::ostringstream {
 public:
  LogStreamHandler(UStringRef<UTF8> const& logName, UStringRef<UTF8> const& folder);
  LogStreamHandler(UStringRef<UTF8> const& logName, bool flag);
  LogStreamHandler(UStringRef<UTF8> const& logName, AuditFields const& audit, UStringRef<UTF8> const& folder);
  // A message that cannot be written is dropped here: a destructor that threw would end the
  // process.
  ~LogStreamHandler() override;
  LogStreamHandler(LogStreamHandler const&) = delete;
  LogStreamHandler& operator=(LogStreamHandler const&) = delete;

 private:
  void Indent();

  std::string m_logName;
  std::string m_folder;
  std::unique_ptr<AuditFields> m_audit;
  bool m_flag = false;
};
