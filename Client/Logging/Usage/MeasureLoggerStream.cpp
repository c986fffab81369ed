#include "Client/Logging/Usage/MeasureLoggerStream.h"

#include "Inspectors/Portable/Contexts/InspectorProcessTableContext.h"

void MeasureLoggerStream::PrepareEmptyRange(Instant const& start, Instant const& end) {
  counts.ZeroCounts();
  queued = Queued::None;
  emptyRangePending = true;
  queuedTime = start;
  endOfRangePending = true;
  rangeEndTime = end;
}

void MeasureLoggerStream::PrepareForInitialCounts(Instant const& when) {
  cursor = 0;
  cursorInstance = 0;
  queued = Queued::Initial;
  queuedTime = when;
}

void MeasureLoggerStream::PrepareForFlushCounts(Instant const& when) {
  cursor = 0;
  cursorInstance = 0;
  queued = Queued::Flush;
  queuedTime = when;
  rangeEndTime = when;
  endOfRangePending = true;
}

bool MeasureLoggerStream::ProcessQueuedEvents() {
  if (emptyRangePending) {
    emptyRangePending = false;
    event = AppEvent{AppEventKind::EmptyRange, queuedTime, {}, 0};
    return true;
  }
  if (queued != Queued::None) {
    auto const& entries = counts.Entries();
    while (cursor < entries.size() && cursorInstance >= entries[cursor].count) {
      ++cursor;
      cursorInstance = 0;
    }
    if (cursor < entries.size()) {
      CountedExecutable const& entry = entries[cursor];
      ++cursorInstance;
      event = AppEvent{queued == Queued::Initial ? AppEventKind::Start : AppEventKind::End, queuedTime,
                       entry.identity, entry.count};
      return true;
    }
    if (queued == Queued::Flush) counts.ZeroCounts();
    queued = Queued::None;
  }
  if (endOfRangePending) {
    endOfRangePending = false;
    event = AppEvent{AppEventKind::EndOfRange, rangeEndTime, {}, 0};
    initialCountsNeeded = true;
    initialCountsEstablished = false;
    return true;
  }
  return false;
}

MeasureLoggerStream& MeasureLoggerStreamOf(std::unique_ptr<AppEventCursor>& cursor) {
  if (!cursor) cursor = std::make_unique<MeasureLoggerStream>();
  auto* const stream = dynamic_cast<MeasureLoggerStream*>(cursor.get());
  if (stream == nullptr) throw InspectorProcessTableContextError();
  return *stream;
}
