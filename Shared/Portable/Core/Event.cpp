#include "Core/Event.h"

#include <cerrno>
#include <cstdint>
#include <limits>
#include <optional>

namespace MacintoshPlatform {
namespace {

void ThrowOnEventError(int result) {
  if (result != 0) throw EventError(result);
}

class HeldMutex {
 public:
  explicit HeldMutex(Mutex& mutex) : m_mutex(&WaitForMutex(mutex)) {}
  ~HeldMutex() { ReleaseMutex(m_mutex); }
  HeldMutex(HeldMutex const&) = delete;
  HeldMutex& operator=(HeldMutex const&) = delete;

 private:
  Mutex* m_mutex;
};

class SignalLock {
 public:
  explicit SignalLock(pthread_mutex_t& mutex) : m_mutex(mutex) { ThrowOnEventError(pthread_mutex_lock(&m_mutex)); }
  ~SignalLock() { pthread_mutex_unlock(&m_mutex); }
  SignalLock(SignalLock const&) = delete;
  SignalLock& operator=(SignalLock const&) = delete;

 private:
  pthread_mutex_t& m_mutex;
};

// Links the events in argument order; the first one set already is answered at once.
template <std::size_t N>
Event* WaitForEvents(Event* const (&events)[N], TimeInterval timeout) {
  EventSignal signal;
  try {
    // Destroyed in reverse order, each link unregistering before the signal goes.
    std::optional<EventLink> links[N];
    for (std::size_t i = 0; i < N; ++i) links[i].emplace(signal, *events[i]);
    return signal.WaitOnSignal(timeout);
  } catch (AlreadySignaled const& signaled) {
    return &signaled.SignaledEvent();
  }
}

}  // namespace

void Event::SetEvent() {
  HeldMutex held(m_mutex);
  m_set = true;
  for (List::Loop loop(m_links); !loop.Ended(); loop.Advance())
    if (ListNode* node = loop.Current()) static_cast<EventLink*>(node)->Signal().Fire(*this);
}

void Event::ResetEvent() {
  HeldMutex held(m_mutex);
  m_set = false;
}

void Event::AddSignal(EventLink& link) {
  HeldMutex held(m_mutex);
  if (m_set) throw AlreadySignaled(*this);
  m_links.Add(&link, AfterEnd);
}

void Event::RemoveSignal(EventLink& link) {
  HeldMutex held(m_mutex);
  m_links.Remove(&link);
}

void SetEvent(Event& event) { event.SetEvent(); }

void ResetEvent(Event& event) { event.ResetEvent(); }

EventSignal::EventSignal() {
  ThrowOnEventError(pthread_mutex_init(&m_mutex, nullptr));
  pthread_condattr_t attributes;
  int result = pthread_condattr_init(&attributes);
  if (result == 0) {
    result = pthread_condattr_setclock(&attributes, CLOCK_MONOTONIC);
    if (result == 0) result = pthread_cond_init(&m_condition, &attributes);
    pthread_condattr_destroy(&attributes);
  }
  if (result != 0) {
    pthread_mutex_destroy(&m_mutex);
    throw EventError(result);
  }
}

EventSignal::~EventSignal() {
  pthread_cond_destroy(&m_condition);
  pthread_mutex_destroy(&m_mutex);
}

void EventSignal::Fire(Event& event) {
  SignalLock lock(m_mutex);
  m_fired = &event;
  ThrowOnEventError(pthread_cond_broadcast(&m_condition));
}

Event* EventSignal::WaitOnSignal(TimeInterval timeout) {
  SignalLock lock(m_mutex);
  if (m_fired != nullptr) return m_fired;
  timespec const deadline = ConvertToTimeout(timeout, ThrowOnEventError);
  bool const bounded = timeout < kInfiniteWait;
  // Looping on the record, not on the wait's result, keeps a spurious wake-up from being
  // taken as a time-out.
  while (m_fired == nullptr) {
    int const result =
        bounded ? pthread_cond_timedwait(&m_condition, &m_mutex, &deadline) : pthread_cond_wait(&m_condition, &m_mutex);
    if (result == ETIMEDOUT) return m_fired;
    ThrowOnEventError(result);
  }
  return m_fired;
}

EventLink::EventLink(EventSignal& signal, Event& event) : m_signal(&signal), m_event(&event) {
  event.AddSignal(*this);
}

EventLink::~EventLink() { m_event->RemoveSignal(*this); }

bool WaitForSingleEvent(Event& event, TimeInterval timeout) {
  Event* const events[] = {&event};
  return WaitForEvents(events, timeout) != nullptr;
}

Event* WaitForTwoEvents(Event& first, Event& second, TimeInterval timeout) {
  Event* const events[] = {&first, &second};
  return WaitForEvents(events, timeout);
}

Event* WaitForThreeEvents(Event& first, Event& second, Event& third, TimeInterval timeout) {
  Event* const events[] = {&first, &second, &third};
  return WaitForEvents(events, timeout);
}

timespec ConvertToTimeout(TimeInterval interval, void (*onClockResult)(int)) {
  timespec now{};
  onClockResult(clock_gettime(CLOCK_MONOTONIC, &now) == 0 ? 0 : errno);
  std::int64_t const micros = interval.Microseconds() < 0 ? 0 : interval.Microseconds();
  constexpr std::int64_t kMicrosPerSecond = 1'000'000;
  constexpr long kNanosPerSecond = 1'000'000'000;
  std::int64_t seconds = static_cast<std::int64_t>(now.tv_sec) + micros / kMicrosPerSecond;
  if (seconds == std::numeric_limits<std::int64_t>::max()) --seconds;
  long nanoseconds = static_cast<long>(micros % kMicrosPerSecond) * 1000 + now.tv_nsec;
  if (nanoseconds >= kNanosPerSecond) {
    seconds += nanoseconds / kNanosPerSecond;
    nanoseconds %= kNanosPerSecond;
  }
  timespec deadline{};
  deadline.tv_sec = static_cast<time_t>(seconds);
  deadline.tv_nsec = nanoseconds;
  return deadline;
}

}  // namespace MacintoshPlatform
