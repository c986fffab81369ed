#include "Core/Logging/LogPort.h"

#include <atomic>

namespace {

std::atomic<LogPort*>& Slot() {
  static std::atomic<LogPort*> port{nullptr};
  return port;
}

}  // namespace

LogPort* InstallLogPort(LogPort* port) { return Slot().exchange(port, std::memory_order_acq_rel); }

LogPort* InstalledLogPort() { return Slot().load(std::memory_order_acquire); }

bool IsLogged(std::string_view logName) {
  LogPort const* const port = InstalledLogPort();
  return port != nullptr && port->HasWriter(logName);
}

LogPortStream::LogPortStream(std::string_view logName) : m_logName(logName) {}

LogPortStream::~LogPortStream() {
  try {
    if (LogPort* const port = InstalledLogPort()) port->Write(m_logName, str());
  } catch (...) {
    // Logging must never end its caller.
  }
}
