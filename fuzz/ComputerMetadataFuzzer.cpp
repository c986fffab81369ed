// The mailbox site's "__metadata" document: whatever the bytes, reading either gives a record or
// fails with the JSON reader's errors, and a record read once reads the same a second time.

#include <string>

#include "Client/Sites/Metadata/ComputerMetadata.h"
#include "Core/Exceptions/Exceptions.h"
#include "fuzz/FuzzInput.h"

namespace {

bool SameGroups(std::vector<ZelnorADGroup> const& a, std::vector<ZelnorADGroup> const& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (a[i].displayName != b[i].displayName || a[i].id != b[i].id || a[i].directoryType != b[i].directoryType)
      return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
  if (size > ComputerMetadata::kMaximumFileSize) return 0;
  std::string const text(reinterpret_cast<char const*>(data), size);
  ZelnorADComputer first;
  try {
    first = ComputerMetadata::Parse(text);
  } catch (DebuggableException const&) {
    return 0;
  }
  fuzz::Check(first.directoryType <= 3 && first.managedBy.directoryType <= 3, "directory types are 0 to 3");
  ZelnorADComputer const second = ComputerMetadata::Parse(text);
  fuzz::Check(first.displayName == second.displayName && first.id == second.id &&
                  first.managedBy.userPrincipalName == second.managedBy.userPrincipalName &&
                  SameGroups(first.groups, second.groups) && SameGroups(first.managedBy.groups, second.managedBy.groups),
              "the same text reads as the same record");
  return 0;
}
