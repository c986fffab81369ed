#pragma once
// The agent's InspectorStatusContext: the upload manager's progress text while start-up has
// published one.

#include "Inspectors/Portable/Contexts/InspectorStatusContext.h"

class UploadProgressPort;

class ClientInspectorStatusContext : public InspectorStatusContext {
 public:
  // Set by start-up while the upload manager exists, cleared at shut-down; main thread only.
  static UploadProgressPort* uploadManager;

  bool GetUploadStatusString(AutoUString<UTF8>& text) const override;
};
