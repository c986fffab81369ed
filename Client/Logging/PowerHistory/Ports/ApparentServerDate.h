#pragma once
// The server's date as the agent sees it: the machine's clock corrected by the offset that the
// last registration measured. The registration manager implements it; the power history and
// the inspectors date their events with it.

#include "Core/Time.h"

class ApparentServerDate {
 public:
  virtual ~ApparentServerDate() = default;
  virtual Instant GetApparentServerDate() const = 0;
};
