#pragma once
// What the agent reports of its own progress to the inspectors: the state of the current upload.

#include <string>

class InspectorStatusContext {
 public:
  InspectorStatusContext() = default;
  InspectorStatusContext(InspectorStatusContext const&) = default;
  InspectorStatusContext& operator=(InspectorStatusContext const&) = default;
  virtual ~InspectorStatusContext() = default;

  // False while no upload manager is running.
  virtual bool GetUploadStatusString(std::string& text) const = 0;
};
