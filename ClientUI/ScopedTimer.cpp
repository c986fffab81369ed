#include "ClientUI/ScopedTimer.h"

#include <exception>

#include "Client/Logging/LogService/LogStreamHandler.h"

namespace {

constexpr char kTimingLog[] = "timing";

}  // namespace

ScopedTimer::ScopedTimer(UStringRef<UTF8> const& name, Stopwatch::Clock clock) : m_name(name), m_stopwatch(clock) {
  Start();
}

ScopedTimer::ScopedTimer(char const* name) : ScopedTimer(UTF8Ref(name == nullptr ? "" : name)) {}

ScopedTimer::ScopedTimer(ConstData name) : ScopedTimer(UTF8Ref(name.AsStringView())) {}

ScopedTimer::~ScopedTimer() {
  try {
    Stop();
  } catch (...) {
    // The depth would be left wrong for every later entry.
    std::terminate();
  }
}

void ScopedTimer::Start() {
  if (IsLogging(UTF8Ref(kTimingLog))) LogStreamHandler(UTF8Ref(kTimingLog), true) << "Entering " << m_name.Ref();
  m_stopwatch.Start();
  IncreaseLoggingDepth();
}

void ScopedTimer::Stop() {
  DecreaseLoggingDepth();
  if (!IsLogging(UTF8Ref(kTimingLog))) return;
  std::int64_t const milliseconds = m_stopwatch.ElapsedTime().Microseconds() / 1000;
  LogStreamHandler(UTF8Ref(kTimingLog), true) << "Exiting " << m_name.Ref() << " (" << milliseconds << " ms)";
}
