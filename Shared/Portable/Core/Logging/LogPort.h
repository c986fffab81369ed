#pragma once
// The base library's way into the logs. The base library names a log ("debug", "client", ...)
// and hands it a message; who writes the logs is the program's business, so the program
// installs a port at start-up (the agent installs its log service,
// `InstallLogServiceAsLogPort`). Until a port is installed nobody is logging: `IsLogged` answers
// false and messages are dropped.

#include <sstream>
#include <string>
#include <string_view>

class LogPort {
 public:
  virtual ~LogPort() = default;
  // True when somebody writes the named log; callers ask before they build a costly message.
  virtual bool HasWriter(std::string_view logName) const = 0;
  // One message to the named log. It may throw; `LogPortStream` keeps that from its caller.
  virtual void Write(std::string_view logName, std::string_view message) = 0;
};

// Installs the port (not owned; it must outlive its installation); null removes it. Returns the
// port installed before. Any thread may log while another installs.
LogPort* InstallLogPort(LogPort* port);
LogPort* InstalledLogPort();

// True when an installed port writes the named log.
bool IsLogged(std::string_view logName);

// One message to a named log: what is streamed into it is written through the installed port as
// one message when it is destroyed, and dropped when no port is installed.
class LogPortStream : public std::ostringstream {
 public:
  explicit LogPortStream(std::string_view logName);
  // A message that cannot be written is dropped here: a destructor that threw would end the
  // process.
  ~LogPortStream() override;
  LogPortStream(LogPortStream const&) = delete;
  LogPortStream& operator=(LogPortStream const&) = delete;

 private:
  std::string m_logName;
};
