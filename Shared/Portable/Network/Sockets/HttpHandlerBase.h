#pragma once
// The process-wide flag that the request watchdog raises when a socket it shut down is still not
// let go long after: the communications layer is stuck, and the download manager's periodic
// work stops the agent when it sees the flag. The handler class itself comes with the HTTP
// client; only the flag is needed this low.

#include <atomic>

class HttpHandlerBase {
 public:
  // Set by watchdog threads, read by the download manager's thread.
  static std::atomic<bool> m_fatalCommunicationsError;
};
