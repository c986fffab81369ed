#pragma once
// Extraction's messages into the debug message log.

#include "Client/Sites/Archives/ArchiveLog.h"

class DebugArchiveLog : public ArchiveLog {
 public:
  static DebugArchiveLog& The();
  void Message(std::string_view text, FileName const& name) override;
};
