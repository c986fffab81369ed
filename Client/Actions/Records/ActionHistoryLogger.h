#pragma once
// Where the action history database reports while it is opened (a damaged file set aside, a
// retried move). The main thread's object writes to the daily log; the UI channel's object,
// which opens the database on the IO manager's thread, hands its lines to the main loop,
// since only the main thread writes the daily log.

#include "Core/StringFamily/UStringRef.h"

class ActionHistoryLogger {
 public:
  ActionHistoryLogger() = default;
  ActionHistoryLogger(ActionHistoryLogger const&) = delete;
  ActionHistoryLogger& operator=(ActionHistoryLogger const&) = delete;
  virtual ~ActionHistoryLogger() = default;

  // One line; a logger never throws.
  virtual void Log(UStringRef<UTF8> const& line) = 0;
};
