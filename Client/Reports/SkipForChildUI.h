#pragma once
// SkipForChildUI: while a child UI program drives the agent hard (the control manager
// accelerates for it), periodic work asks its named guard whether to hold back this time. The
// guard grants skips for a bounded count or a bounded time from the first skip of a run, then
// refuses until the run is reset, so a UI that keeps the acceleration on cannot stop the work
// for good. Each user keeps its guard as a function-local object for the life of the process.
// Main thread only.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Core/Time.h"

class SkipForChildUI {
 public:
  using Clock = Instant (*)();

  SkipForChildUI(std::string name, std::uint32_t countLimit, std::uint32_t minutesLimit);
  SkipForChildUI(SkipForChildUI const&) = delete;
  SkipForChildUI& operator=(SkipForChildUI const&) = delete;
  // Leaves the registry.
  ~SkipForChildUI();

  // True: skip the work this time. Grants while fewer than the count limit were granted in the
  // run, or less than the minutes limit has passed since its first skip.
  bool Skip();
  // Ends a run; nothing happens (and nothing is logged) when no skip was granted.
  void Reset();

  // Every guard of the process forgets its run, when the acceleration ends.
  static void ResetAll();
  // The clock the guards read (Instant::Now by default); answers the one before. For tests.
  static Clock SetClock(Clock clock);

  std::string const& Name() const { return m_name; }
  std::uint32_t Count() const { return m_count; }

  // Every constructed guard, in construction order.
  static std::vector<SkipForChildUI*> m_skippers;

 private:
  // The first skip of the current run; none while no run is under way.
  std::optional<Instant> m_start;
  std::uint32_t m_count = 0;
  std::uint32_t m_countLimit;
  std::uint32_t m_minutesLimit;
  bool m_gaveUp = false;
  std::string m_name;
};
