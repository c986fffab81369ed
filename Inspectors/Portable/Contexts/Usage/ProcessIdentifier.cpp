#include "Inspectors/Portable/Contexts/Usage/ProcessIdentifier.h"

#include "Platform/Sessions/ProcessList.h"

ProcessIdentifier::ProcessIdentifier(ProcessRecord const& record)
    : name(record.name), processID(record.pid) {
  if (record.path.empty()) return;
  location = record.path;
  // The kernel marks an executable that was replaced or removed after the start.
  constexpr std::string_view kDeleted = " (deleted)";
  if (location.size() > kDeleted.size() && location.ends_with(kDeleted))
    location.resize(location.size() - kDeleted.size());
  std::size_t const slash = location.rfind('/');
  name = location.substr(slash == std::string::npos ? 0 : slash + 1);
  if (name.empty()) name = record.name;
  modificationTime = Instant(record.executableModified);
  size = record.executableSize;
}

void ProcessIdentifier::SetFromTextRepresentation(std::string_view text) {
  std::size_t const slash = text.find_last_of("/\\");
  if (slash == std::string_view::npos) {
    name.assign(text);
    location.clear();
    return;
  }
  location.assign(text);
  name.assign(text.substr(slash + 1));
}
