#pragma once
// Where background evaluation continues after a stop: a point per kind of pass (the action sites
// only, or all sites), whether passes cover only the action sites, and the message offsets inside
// the current file. Main thread only.

#include <cstdint>

#include "Core/Time.h"
#include "Files/FileLocation.h"

class MessageFile;
class Site;

struct ResumePoint {
  Site* site = nullptr;
  MessageFile* file = nullptr;
  std::uint32_t offset = 0;
  Instant modified = Instant::Never();
  FileLocation location;

  void Reset() {
    site = nullptr;
    file = nullptr;
    offset = 0;
    modified = Instant::Never();
    location = FileLocation();
  }
};

struct ResumeState {
  ResumePoint actionSites;
  ResumePoint allSites;
  // Passes cover only the action sites.
  bool processingAction = false;
  // The last unprocessed file of an action-site pass was evaluated while a resume point waits.
  bool actionResumePending = false;
  // Messages up to this offset of the current file are passed over (0: none).
  std::uint32_t resumeOffset = 0;
  // The end of the last message received whole in the current file.
  std::uint32_t currentOffset = 0;

  ResumePoint& Active() { return processingAction ? actionSites : allSites; }
  void ClearOffsets() { resumeOffset = currentOffset = 0; }
};
