#pragma once
// Where the platform's power readings go: the power history implements it. Marks are readings
// of the poster's monotonic clock (MarkNow), so that the history converts them to dates the way
// it converts every other event.

#include "Core/Time.h"

class PowerEventPoster {
 public:
  virtual ~PowerEventPoster() = default;

  virtual TimeMark MarkNow() const = 0;
  virtual void SuspendTriggered(TimeMark mark) = 0;
  virtual void ResumeTriggered(TimeMark mark) = 0;
  virtual void GlobalActiveEventTriggered(TimeMark mark) = 0;
  virtual void GlobalIdleEventTriggered(TimeMark mark) = 0;
};
