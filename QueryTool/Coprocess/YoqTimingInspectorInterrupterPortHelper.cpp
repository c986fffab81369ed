#include "QueryTool/Coprocess/YoqTimingInspectorInterrupterPortHelper.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <ctime>

YoqTimingInspectorInterrupterPortHelper::YoqTimingInspectorInterrupterPortHelper(Sleeper sleeper)
    : m_sleeper(sleeper) {}

YoqTimingInspectorInterrupterPortHelper& YoqTimingInspectorInterrupterPortHelper::The() {
  static YoqTimingInspectorInterrupterPortHelper helper;
  return helper;
}

void YoqTimingInspectorInterrupterPortHelper::SleepMilliseconds(unsigned milliseconds) {
  timespec left{static_cast<time_t>(milliseconds / 1000), static_cast<long>(milliseconds % 1000) * 1'000'000L};
  // A signal (a child's end, reaped by the tool) must not cut the pause short.
  while (::nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

void YoqTimingInspectorInterrupterPortHelper::DoSleep(unsigned milliseconds) { (void)SleepUnlessStopped(milliseconds); }

unsigned YoqTimingInspectorInterrupterPortHelper::SleepUnlessStopped(unsigned milliseconds) {
  while (milliseconds > 0) {
    if (GetStopRequest()) break;
    unsigned const slice = std::min(milliseconds, kSliceMs);
    m_sleeper(slice);
    milliseconds -= slice;
  }
  return milliseconds;
}

bool YoqTimingInspectorInterrupterPortHelper::GetStopRequest() const {
  if (m_stopDescriptor == -1) return false;
  pollfd watched{m_stopDescriptor, POLLIN, 0};
  int ready = 0;
  do {
    ready = ::poll(&watched, 1, 0);
  } while (ready < 0 && errno == EINTR);
  // A closed or broken pipe is readable too: the agent has gone, and the work is abandoned.
  return ready > 0 && (watched.revents & (POLLIN | POLLHUP | POLLERR)) != 0;
}

void YoqTimingInspectorInterrupterPortHelper::ThrowIfMessage() {
  // Asked as often as once a value: the coarse clock is a read of memory the kernel keeps
  // current at every tick, where the precise one costs several times the engine's own work on a
  // small value. Its tick of a few milliseconds at most doubles the time between two looks.
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
  std::int64_t const nowNs = std::int64_t{now.tv_sec} * 1'000'000'000 + now.tv_nsec;
  if (nowNs < m_nextMessageCheckNs) return;
  if (GetStopRequest()) throw ControlAction(ControlAction::kMessageWaiting);
  m_nextMessageCheckNs = nowNs + m_messageCheckNs;
}

void YoqTimingInspectorInterrupterPortHelper::ThrowControlAction() {
  throw ControlAction(ControlAction::kMessageWaiting);
}
