#pragma once
// The installed, running and recently run applications of the computer as relevance content
// sees them. The installed ones are the machine-wide list of the application index, kept for a
// day; the running and recent ones are the entries of the agent's process table whose program
// is an installed application: a bundle holding the executable, or the executable itself when
// the list holds its real path. Paths are compared byte for byte (the file system tells case
// apart); names ignore case.

#include <string>
#include <vector>

#include "Inspectors/Mac/Applications/ApplicationSearch.h"

class Fingerprinter;

// The local directory's users (the account database under the system root), in its order.
class PasswdUserList : public MacintoshPlatform::LocalUserList {
 public:
  std::vector<MacintoshPlatform::LocalUser> Users() const override;
};

// Replaces the user list the machine-wide search reads (nullptr: the computer's own); for
// tests. The list must outlive its use.
void SetApplicationUserList(MacintoshPlatform::LocalUserList const* users);

// The machine-wide list, searched when it is not loaded.
std::vector<std::string> const& MachineApplicationList();
// Empties the machine-wide list whatever its age.
void ResetApplicationCache();

// The process table's instance number; NoInspectorContext without a process table.
void DependsOnProcessTable(Fingerprinter& fingerprinter);
