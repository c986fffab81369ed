#pragma once
// The reading state of one inspector iteration over the application events of one program:
// where the next line is, the instance counts reached, and the events queued to be handed out
// (the instances running when a range begins, the instances ended by a restart or by the end of
// the log, the empty-range and end-of-range marks).

#include <cstdint>

#include <memory>

#include "Client/Logging/Usage/ProcessCounts.h"
#include "Core/Time.h"
#include "Inspectors/Portable/Contexts/Usage/ApplicationEvents.h"

// The inspectors' cursor holds the event handed out; the rest is the log's reading state.
class MeasureLoggerStream : public AppEventCursor {
 public:
  void PrepareEmptyRange(Instant const& start, Instant const& end);
  void PrepareForInitialCounts(Instant const& when);
  void PrepareForFlushCounts(Instant const& when);
  void ZeroCounts() { counts.ZeroCounts(); }
  // Hands out the next queued event into `event`; false when none is queued.
  bool ProcessQueuedEvents();

  bool started = false;
  std::uint64_t offset = 0;  // of the next line, from the logger's base offset
  Instant markInstant{0};
  ProcessCounts counts;

  enum class Queued : std::uint8_t { None = 0, Initial = 1, Flush = 2 };
  std::size_t cursor = 0;
  std::uint32_t cursorInstance = 0;
  Queued queued = Queued::None;
  Instant queuedTime{0};
  Instant rangeEndTime{0};

  bool initialCountsEstablished = false;
  bool initialCountsNeeded = true;
  bool emptyRangePending = false;
  bool endOfRangePending = false;
  bool endOfLog = false;
};

// The stream behind an inspector's cursor, made at the first step of its walk. Throws
// InspectorProcessTableContextError for a cursor some other table made.
MeasureLoggerStream& MeasureLoggerStreamOf(std::unique_ptr<AppEventCursor>& cursor);
