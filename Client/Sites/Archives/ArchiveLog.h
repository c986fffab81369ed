#pragma once
// Where extraction reports each file it keeps or rejects. The agent writes the lines to the
// debug message log (DebugArchiveLog); a caller may collect them instead.

#include <string_view>

class FileName;

class ArchiveLog {
 public:
  virtual ~ArchiveLog() = default;
  // The text ("ExtractFiles: Successfully extracted", "ApplyDiffFile: Failed to extract", ...)
  // and the file's name.
  virtual void Message(std::string_view text, FileName const& name) = 0;
};
