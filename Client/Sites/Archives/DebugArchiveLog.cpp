#include "Client/Sites/Archives/DebugArchiveLog.h"

#include "Client/Logging/DebugLog/EMsg.h"

DebugArchiveLog& DebugArchiveLog::The() {
  static DebugArchiveLog log;
  return log;
}

void DebugArchiveLog::Message(std::string_view text, FileName const& name) { EMsg::DebugMessage(text, name); }
