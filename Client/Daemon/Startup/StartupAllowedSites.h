#pragma once
// The start-up step that reads the administrator's allow-list beside the agent's program and
// records it: the options receive the set read (with "NONE" when it lists nothing), the site
// store keeps it and hands back the set it held before.

#include <set>
#include <string>

class ControlManager;

// The options that hold the allow-list for the site logic; served by the options manager.
class AllowedSitesOptionsPort {
 public:
  virtual ~AllowedSitesOptionsPort() = default;
  virtual void SetLockAvailableSites(std::set<std::string> const& sites) = 0;
  virtual void SetOldLockAvailableSites(std::set<std::string> const& sites) = 0;
};

// "AllowedSites.json" in the folder of the agent's program.
std::string AllowedSitesFilePath();

// False after an unreadable or malformed file, with the log line "Error parsing the Allowed
// Sites file: {cause}." and stop reason 35 set. Without the file the stored set becomes empty
// and only the previous set reaches the options. Failures of the site store are passed on.
bool ApplyAllowedSites(std::string const& path, ControlManager& control, AllowedSitesOptionsPort& options);
