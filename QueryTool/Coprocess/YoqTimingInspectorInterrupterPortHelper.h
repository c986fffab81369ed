#pragma once
// YoqTimingInspectorInterrupterPortHelper: how the query tool's timing port sleeps and learns
// that it must stop. As the agent's coprocess the tool must give way as soon as the agent writes
// to it (its next request, or the word to end): a stop is asked for while the agent's pipe has
// data waiting. The data is only looked at, never read, so the worker still reads the message
// afterwards.

#include <cstdint>

#include "Inspectors/Portable/Client/TimingInspectorInterrupterPortHelper.h"

class YoqTimingInspectorInterrupterPortHelper : public TimingInspectorInterrupterPortHelper {
 public:
  // Sleeps for the given milliseconds; tests record the slices instead.
  using Sleeper = void (*)(unsigned milliseconds);
  // Sleeps are cut into slices of this much, so that a stop is seen within a quarter second.
  static constexpr unsigned kSliceMs = 250;
  // Between values the pipe is looked at no more often than this (by the coarse clock, so up to
  // one clock tick later): a look is a system call, and a stop within a few milliseconds is as
  // good as at once.
  static constexpr std::int64_t kMessageCheckNs = 4'000'000;

  explicit YoqTimingInspectorInterrupterPortHelper(Sleeper sleeper = &SleepMilliseconds);

  // The process's helper; it watches no descriptor until told to.
  static YoqTimingInspectorInterrupterPortHelper& The();

  // The descriptor whose waiting data asks for a stop; -1 for none. Not owned.
  void SetStopDescriptor(int descriptor) { m_stopDescriptor = descriptor; }
  int StopDescriptor() const { return m_stopDescriptor; }
  // How long ThrowIfMessage goes without a look after one that found nothing; 0 looks always.
  void SetMessageCheckInterval(std::int64_t nanoseconds) { m_messageCheckNs = nanoseconds; }

  void DoSleep(unsigned milliseconds) override;
  // Sleeps in slices until the time is used up or a stop is asked for; what was not slept.
  unsigned SleepUnlessStopped(unsigned milliseconds);
  bool GetStopRequest() const override;
  // ControlAction when a stop is asked for, looked at as often as the check interval allows.
  void ThrowIfMessage() override;
  // So the port asks once a step, not at every value: true unless told to look always.
  bool LooksForMessagesAtItsOwnPace() const override { return m_messageCheckNs > 0; }
  void ThrowControlAction() override;

  static void SleepMilliseconds(unsigned milliseconds);

 private:
  Sleeper m_sleeper;
  int m_stopDescriptor = -1;
  std::int64_t m_messageCheckNs = kMessageCheckNs;
  std::int64_t m_nextMessageCheckNs = 0;
};
