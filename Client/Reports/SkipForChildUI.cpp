#include "Client/Reports/SkipForChildUI.h"

#include <algorithm>

#include "Client/Logging/DebugLog/EMsg.h"

namespace {

constexpr std::uint32_t kLogDetail = 10;
constexpr std::int64_t kMicrosecondsPerMinute = 60'000'000;

Instant SystemNow() { return Instant::Now(); }

SkipForChildUI::Clock g_clock = &SystemNow;

void LogAt(std::string const& text) {
  if (EMsg::GetLogDetail() >= kLogDetail) EMsg::DebugMessage(text);
}

}  // namespace

std::vector<SkipForChildUI*> SkipForChildUI::m_skippers;

SkipForChildUI::SkipForChildUI(std::string name, std::uint32_t countLimit, std::uint32_t minutesLimit)
    : m_countLimit(countLimit), m_minutesLimit(minutesLimit), m_name(std::move(name)) {
  m_skippers.push_back(this);
}

SkipForChildUI::~SkipForChildUI() { std::erase(m_skippers, this); }

SkipForChildUI::Clock SkipForChildUI::SetClock(Clock clock) {
  Clock const before = g_clock;
  g_clock = clock != nullptr ? clock : &SystemNow;
  return before;
}

bool SkipForChildUI::Skip() {
  Instant const now = g_clock();
  // A clock set back before the run's start measures the minutes from now.
  if (!m_start || now < *m_start) m_start = now;
  std::int64_t const limit = std::int64_t(m_minutesLimit) * kMicrosecondsPerMinute;
  if (m_count < m_countLimit || (now - *m_start).Microseconds() < limit) {
    if (m_count++ == 0) LogAt("Skipping " + m_name + " processing for child UI acceleration.");
    return true;
  }
  if (!m_gaveUp) LogAt("Resuming normal " + m_name + " processing (child UI driving too hard).");
  m_gaveUp = true;
  return false;
}

void SkipForChildUI::Reset() {
  if (m_count == 0) return;
  m_start.reset();
  m_count = 0;
  m_gaveUp = false;
  LogAt("Resuming normal " + m_name + " processing (child UI acceleration ended).");
}

void SkipForChildUI::ResetAll() {
  for (SkipForChildUI* skipper : m_skippers) skipper->Reset();
}
