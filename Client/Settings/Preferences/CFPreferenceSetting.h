#pragma once

#include <string>

#include "Core/Time.h"

// One setting in memory. A deleted setting is a tombstone: it keeps the date of its removal so
// that a later change dated before it is refused.
struct CFPreferenceSetting {
  std::string value;  // UTF-8
  Instant date = Instant::Never();
  bool deleted = true;
};
