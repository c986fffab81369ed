#pragma once
// The lookups through which inspectors read the directory records the agent's cache keeps.
// They only copy cached records: a record whose data are not current is marked requested
// (the next cache refresh gathers it) and the lookup answers false, so content sees no value
// until then. User lookups answer false when the host has user properties disabled.

#include <string>
#include <string_view>
#include <vector>

#include "Inspectors/Mac/Directory/ActiveDirectoryRecords.h"

class ActiveDirectoryInspectorContext;

class ActiveDirectoryServer {
 public:
  // The one process-wide instance; the value of the "active directory" inspector.
  static ActiveDirectoryServer& The();

  bool GetLocalComputer(ActiveDirectoryInspectorContext const* context,
                        ActiveDirectoryLocalComputer& computer);
  // The first cached user of that name, ASCII case ignored, in cache order.
  bool GetLocalUser(ActiveDirectoryInspectorContext const* context, std::string_view name,
                    ActiveDirectoryLocalUser& user);
  bool GetLocalUser(ActiveDirectoryInspectorContext const* context, std::string_view name,
                    std::string_view domain, ActiveDirectoryLocalUser& user);
  // Every cached user whatever its state; marks none.
  bool GetLocalUsers(ActiveDirectoryInspectorContext const* context,
                     std::vector<ActiveDirectoryLocalUser>& users);
  // The logged-on user of that name; an empty domain matches any domain.
  bool GetLoggedOnUser(ActiveDirectoryInspectorContext const* context, std::string_view name,
                       ActiveDirectoryLocalUser& user);
  bool GetLoggedOnUser(ActiveDirectoryInspectorContext const* context, std::string_view name,
                       std::string_view domain, ActiveDirectoryLocalUser& user);
  // The current records of the logged-on users, in login-session order.
  bool GetLoggedOnUsers(ActiveDirectoryInspectorContext const* context,
                        std::vector<ActiveDirectoryLocalUser>& users);
};

// The computer's group whose name matches ignoring ASCII case.
bool GetComputerGroup(ActiveDirectoryLocalComputer const& computer, std::string_view text,
                      ActiveDirectoryGroup& group);
// The user's group whose name, distinguished name or SID text matches byte for byte.
bool GetUserGroup(ActiveDirectoryLocalUser const& user, std::string_view text, ActiveDirectoryGroup& group);

// The setting that names the trace file; without it (or without a settings store) nothing is
// traced. It is read on every call, so a changed setting takes effect at the next line.
inline constexpr char kActiveDirectoryTraceSetting[] = "_ZLNClient_ActiveDirectory_DebugOutPath";

// Appends "{time} -- {function}{message}\n" to the trace file when the setting names one. The
// file is opened append-only, created with mode 0600, never through a symbolic link and only
// when it is a regular file: the agent runs as root and the path is a setting. Failures are
// swallowed.
void ActiveDirectoryDebugOut(std::string_view function, std::string_view message);
