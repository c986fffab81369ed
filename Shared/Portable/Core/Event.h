#pragma once
// MacintoshPlatform::Event: a manual-reset event that a thread can wait on one, two or three at
// a time. A waiter never sleeps on an event itself: it sleeps on its own EventSignal, linked to
// every event it waits for, and the first event that is set fires the signal.
//
// Lock order: a setter holds the event's mutex and locks each linked signal's mutex in turn; a
// waiter takes an event's mutex only to link or unlink, never while it holds its signal's
// mutex. Deadlines are taken on the monotonic clock, so setting the wall clock does not
// shorten or stretch a wait.

#include <pthread.h>

#include <ctime>

#include "Core/Exceptions/Exceptions.h"
#include "Core/List.h"
#include "Core/Mutex.h"
#include "Core/Time.h"

namespace MacintoshPlatform {

class Event;
class EventLink;

// A POSIX call of the event layer failed; carries the error number (errno value).
class EventError : public DebuggableException {
 public:
  explicit EventError(int error) : m_error(error) {}
  int Error() const { return m_error; }

 private:
  int m_error;
};

// The event a waiter wanted to link to is set already. It never leaves the wait functions:
// it is their fast path.
class AlreadySignaled : public DebuggableException {
 public:
  explicit AlreadySignaled(Event& event) : m_event(&event) {}
  Event& SignaledEvent() const { return *m_event; }

 private:
  Event* m_event;
};

// Intervals of at least this many microseconds ((2^32 - 1) milliseconds) wait without a deadline.
inline constexpr TimeInterval kInfiniteWait{4'294'967'295'000};

class Event {
 public:
  Event() = default;
  Event(Event const&) = delete;
  Event& operator=(Event const&) = delete;

  // Sets the flag and fires every linked signal, first linked first. The flag stays set
  // until ResetEvent.
  void SetEvent();
  // Clears the flag; waits that were woken already are not affected.
  void ResetEvent();

  // Throws AlreadySignaled, and links nothing, when the flag is set.
  void AddSignal(EventLink& link);
  void RemoveSignal(EventLink& link);

 private:
  Mutex m_mutex;
  List m_links;
  bool m_set = false;
};

// The owning holder of one event, passed wherever an Event is expected.
class EventMaster : public Event {};

void SetEvent(Event& event);
void ResetEvent(Event& event);

// Lives on the waiting thread's stack for one wait.
class EventSignal {
 public:
  // Throws EventError when the mutex or the condition variable cannot be made.
  EventSignal();
  ~EventSignal();
  EventSignal(EventSignal const&) = delete;
  EventSignal& operator=(EventSignal const&) = delete;

  // Records the event (a later firing overwrites an earlier one) and wakes the waiter.
  void Fire(Event& event);
  // The fired event, or null when the interval passed first.
  Event* WaitOnSignal(TimeInterval timeout);

 private:
  pthread_mutex_t m_mutex;
  pthread_cond_t m_condition;
  Event* m_fired = nullptr;
};

// Connects one signal to one event while it lives.
class EventLink : public ListNode {
 public:
  // Throws AlreadySignaled when the event is set.
  EventLink(EventSignal& signal, Event& event);
  // Unlinking needs the event's mutex; a failure of that mutex ends the process, since a
  // link left behind would fire a signal that no longer exists.
  ~EventLink();

  EventSignal& Signal() const { return *m_signal; }

 private:
  EventSignal* m_signal;
  Event* m_event;
};

// True when the event is set or becomes set within the interval, false on time-out.
bool WaitForSingleEvent(Event& event, TimeInterval timeout);
// The event that is or becomes set first, null on time-out. Of events set already, the first
// in argument order is answered; of events set during the wait, the last one to fire before
// the waiter runs again.
Event* WaitForTwoEvents(Event& first, Event& second, TimeInterval timeout);
Event* WaitForThreeEvents(Event& first, Event& second, Event& third, TimeInterval timeout);

// The absolute monotonic-clock deadline now + interval (a negative interval counts as 0).
// The clock's result code is passed to onClockResult, which may throw for a non-zero code.
timespec ConvertToTimeout(TimeInterval interval, void (*onClockResult)(int));

}  // namespace MacintoshPlatform
