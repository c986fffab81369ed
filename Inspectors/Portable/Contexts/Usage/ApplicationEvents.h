#pragma once
// The application events the usage inspectors walk: a program's starts and ends as the measure
// log records them, with the ranges that log covers. The inspector holds a cursor per walk and
// the process table context moves it on; what the cursor keeps beyond the current event is the
// table's own business.

#include <cstdint>

#include "Core/Time.h"
#include "Inspectors/Portable/Contexts/Usage/ProcessIdentifier.h"

enum class AppEventKind : std::uint8_t { EmptyRange = 0, Start = 1, End = 2, EndOfRange = 3 };

struct AppEvent {
  AppEventKind kind = AppEventKind::EmptyRange;
  Instant when{0};
  ProcessIdentifier executable;
  std::uint32_t count = 0;
};

// One walk over the events of one program: the event last handed out. The process table makes
// the cursor at the first step of a walk and keeps its reading state in it.
class AppEventCursor {
 public:
  AppEventCursor() = default;
  AppEventCursor(AppEventCursor const&) = default;
  AppEventCursor& operator=(AppEventCursor const&) = default;
  virtual ~AppEventCursor() = default;

  AppEvent event;
};
