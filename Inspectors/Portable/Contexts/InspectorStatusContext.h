#pragma once
// The agent's upload progress, as the client inspectors read it.

#include "Core/StringFamily/OwnedUString.h"

class InspectorStatusContext {
 public:
  InspectorStatusContext() = default;
  InspectorStatusContext(InspectorStatusContext const&) = delete;
  InspectorStatusContext& operator=(InspectorStatusContext const&) = delete;
  virtual ~InspectorStatusContext() = default;

  // False while there is no upload manager; otherwise the text is its progress text.
  virtual bool GetUploadStatusString(AutoUString<UTF8>& text) const = 0;
};
