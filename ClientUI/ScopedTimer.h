#pragma once
// Times a block of UI work into the "timing" log: "Entering {name}" when it starts and
// "Exiting {name} ({n} ms)" when it ends, both at the nesting depth of the block, the entries
// written meanwhile one level deeper. Without a writer of "timing" nothing is written; the
// depth moves all the same.

#include "Core/Bytes.h"
#include "Core/StringFamily/OwnedUString.h"
#include "Core/Stopwatch.h"

class ScopedTimer {
 public:
  explicit ScopedTimer(UStringRef<UTF8> const& name, Stopwatch::Clock clock = &TimeMark::Now);
  explicit ScopedTimer(char const* name);
  explicit ScopedTimer(ConstData name);
  ~ScopedTimer();
  ScopedTimer(ScopedTimer const&) = delete;
  ScopedTimer& operator=(ScopedTimer const&) = delete;

 private:
  void Start();
  void Stop();

  CopiedUString<UTF8> m_name;
  Stopwatch m_stopwatch;
};
