#include "Network/HTTP/TransferRateFloor.h"

bool TransferRateWatch::Observe(std::uint64_t totalBytes, TimeMark now) {
  if (!m_floor.IsSet()) return true;
  if (!m_started) {
    if (totalBytes == 0) return true;
    m_started = true;
    m_windowStart = now;
    m_bytesAtWindowStart = 0;
    return true;
  }
  if (now - m_windowStart < m_floor.window) return true;
  if (totalBytes - m_bytesAtWindowStart < m_floor.leastBytes) return false;
  m_windowStart = now;
  m_bytesAtWindowStart = totalBytes;
  return true;
}

std::string TransferRateWatch::FailureText() const {
  std::int64_t const us = m_floor.window.Microseconds();
  std::string const length = us == 1'000'000       ? std::string("1 second")
                             : us % 1'000'000 == 0 ? std::to_string(us / 1'000'000) + " seconds"
                                                   : std::to_string(us / 1'000) + " milliseconds";
  return "transfer too slow: fewer than " + std::to_string(m_floor.leastBytes) + " bytes arrived in " + length;
}
