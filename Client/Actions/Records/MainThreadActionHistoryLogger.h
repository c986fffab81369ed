#pragma once
// The action manager's history logger: each line becomes an entry of the daily client log.
// Main thread only, as the client log is.

#include "Client/Actions/Records/ActionHistoryLogger.h"

class MainThreadActionHistoryLogger : public ActionHistoryLogger {
 public:
  void Log(UStringRef<UTF8> const& line) override;
};
