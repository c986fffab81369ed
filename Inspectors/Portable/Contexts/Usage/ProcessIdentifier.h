#pragma once
// The identity of one running process as the process table and the measure log know it: the
// executable's name and path, the process id, and the executable file's modification time and
// length (which tell a replaced executable from the one counted before). The usage inspectors
// read it from the events the process table context hands them.

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "Core/Time.h"

struct ProcessRecord;

class ProcessIdentifier {
 public:
  ProcessIdentifier() = default;
  // From the process list: the short name, the pid and, when the kernel gave a path, the path
  // with the executable's time and length.
  explicit ProcessIdentifier(ProcessRecord const& record);

  // The path when there is one, else the name: the text the measure log keeps.
  std::string const& TextRepresentation() const { return location.empty() ? name : location; }
  // The inverse as far as the log allows: the text becomes the location and its last component
  // the name; a bare name (no folder before it) leaves the location empty.
  void SetFromTextRepresentation(std::string_view text);

  std::string name;
  std::string location;
  pid_t processID = 0;
  Instant modificationTime{0};
  std::uint64_t size = 0;
};
