#pragma once
// The UI's clock, handed to the session and its stores so that deadlines, expiries and the
// visibility minute can be tested at chosen instants.

#include <functional>

#include "Core/Time.h"

using UIClock = std::function<Instant()>;

inline UIClock SystemUIClock() {
  return [] { return Instant::Now(); };
}
