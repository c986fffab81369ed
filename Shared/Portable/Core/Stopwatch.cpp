#include "Core/Stopwatch.h"

void Stopwatch::Start() {
  running = true;
  startMark = m_clock();
}

void Stopwatch::Stop() {
  // Stopping a stopped stopwatch would count its last run twice.
  if (!running) return;
  total += m_clock() - startMark;
  running = false;
}

void Stopwatch::Reset() {
  total = TimeInterval();
  running = false;
}

TimeInterval Stopwatch::ElapsedTime() const { return running ? total + (m_clock() - startMark) : total; }
