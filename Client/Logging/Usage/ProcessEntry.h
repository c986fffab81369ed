#pragma once
// One program of the process table: every process of one name (compared ASCII
// case-insensitively) counts as an instance of it. Entries stay while the agent runs, so that
// counts and statistics survive a program's pauses; only a table grown past its bound drops idle
// ones (RunningProgramTable::kEntryBound).

#include <cstdint>
#include <string>

#include "Inspectors/Portable/Contexts/Usage/ProcessIdentifier.h"
#include "Core/Time.h"

struct ProcessEntry {
  // "None" for first seen.
  static constexpr Instant kNone = Instant(INT64_MAX);

  // Of the first process seen under this name; never changed afterwards.
  ProcessIdentifier identity;
  // The process name: stat files are named after it and entries with equal keys are summed.
  std::string key;
  // Always empty on this platform; part of a statistics record's match.
  std::string variant;
  // The executable the statistics are gathered for.
  Instant identityTime{0};
  std::uint64_t identitySize = 0;
  std::uint32_t previousCount = 0;  // at the end of the previous refresh
  std::uint32_t currentCount = 1;   // in the refresh under way
  bool merged = false;
  bool dirty = false;
  bool tracked = false;
  // Statistics since the last write.
  std::int32_t launches = 0;
  Instant firstSeen = kNone;
  Instant runStart{0};
  Instant lastSeen{0};
  std::int64_t runningTime = 0;  // microseconds
};
