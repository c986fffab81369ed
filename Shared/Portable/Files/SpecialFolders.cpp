#include "Files/SpecialFolders.h"

#include <pwd.h>
#include <unistd.h>

#include <vector>

namespace SpecialFolders {

namespace {

// Where a row's path starts.
enum class Base {
  Library,  // the domain's library folder
  Top,      // the domain's top folder
  Fixed,    // the path as it stands, the same in every domain that has folders
};

// The domains a row exists in.
enum Domains : unsigned {
  System = 1,
  Local = 2,
  Network = 4,
  User = 8,
  Every = System | Local | Network | User,
};

struct Row {
  std::uint32_t type;
  Base base;
  unsigned domains;
  char const* path;
};

constexpr Row kRows[] = {
    {FolderType("dtop"), Base::Top, Every, ""},
    {FolderType("dlib"), Base::Library, Every, ""},
    {FolderType("macs"), Base::Library, System, "/CoreServices"},
    {FolderType("csrv"), Base::Library, System, "/CoreServices"},
    {FolderType("asup"), Base::Library, Every, "/Application Support"},
    {FolderType("pref"), Base::Library, Every, "/Preferences"},
    {FolderType("font"), Base::Library, Every, "/Fonts"},
    {FolderType("fram"), Base::Library, Every, "/Frameworks"},
    {FolderType("pfrm"), Base::Library, System, "/PrivateFrameworks"},
    {FolderType("cach"), Base::Library, Every, "/Caches"},
    {FolderType("extn"), Base::Library, System | Local, "/Extensions"},
    {FolderType("kext"), Base::Library, System | Local, "/Extensions"},
    // The four folder pairs whose items are enabled or disabled by the folder they sit in.
    {FolderType("extD"), Base::Library, System, "/Extensions (Disabled)"},
    {FolderType("ctrl"), Base::Library, System, "/Control Panels"},
    {FolderType("ctrD"), Base::Library, System, "/Control Panels (Disabled)"},
    {FolderType("strt"), Base::Library, System, "/Startup Items"},
    {FolderType("strD"), Base::Library, System, "/Startup Items (Disabled)"},
    {FolderType("shdf"), Base::Library, System, "/Shutdown Items"},
    {FolderType("shdD"), Base::Library, System, "/Shutdown Items (Disabled)"},
    {FolderType("\xC4scr"), Base::Library, Every, "/ScriptingAdditions"},
    {FolderType("\xC4net"), Base::Library, Every, "/Internet Plug-Ins"},
    {FolderType("\xC4hlp"), Base::Library, Every, "/Documentation/Help"},
    {FolderType("info"), Base::Library, Every, "/Documentation"},
    {FolderType("\xC4mod"), Base::Library, Every, "/Modem Scripts"},
    {FolderType("impr"), Base::Library, Every, "/Printers"},
    {FolderType("ppdf"), Base::Library, Every, "/Printers/PPDs"},
    {FolderType("sync"), Base::Library, Every, "/ColorSync"},
    {FolderType("prof"), Base::Library, Every, "/ColorSync/Profiles"},
    {FolderType("spch"), Base::Library, Every, "/Speech"},
    {FolderType("fvoc"), Base::Library, Every, "/Speech/Voices"},
    {FolderType("cmnu"), Base::Library, Every, "/Contextual Menu Items"},
    {FolderType("adio"), Base::Library, Every, "/Audio"},
    {FolderType("ssnd"), Base::Library, Every, "/Sounds"},
    {FolderType("cmpd"), Base::Library, Every, "/Components"},
    {FolderType("wcmp"), Base::Library, Every, "/QuickTime"},
    {FolderType("rcpt"), Base::Library, Local, "/Receipts"},
    {FolderType("\xC4loc"), Base::Library, System, "/Locales"},
    {FolderType("apps"), Base::Top, Local | Network | User, "/Applications"},
    {FolderType("uti\xC4"), Base::Top, Local, "/Applications/Utilities"},
    {FolderType("docs"), Base::Top, User, "/Documents"},
    {FolderType("desk"), Base::Top, User, "/Desktop"},
    {FolderType("cusr"), Base::Top, User, ""},
    {FolderType("usrs"), Base::Fixed, Local, "/Users"},
    {FolderType("sdat"), Base::Fixed, Local, "/Users/Shared"},
    // Temporary folders follow the agent's temporary folder, which is not per user.
    {FolderType("temp"), Base::Fixed, Every, "/var/tmp"},
    {FolderType("utmp"), Base::Fixed, Every, "/var/tmp"},
    {FolderType("flnt"), Base::Fixed, Every, "/var/tmp/Cleanup At Startup"},
};

// The home folder of the effective user in the agent's layout; empty when the user has no name.
std::string UserHome() {
  uid_t const uid = geteuid();
  if (uid == 0) return "/var/root";
  long const hint = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(hint > 0 ? std::size_t(hint) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr)
    return std::string();
  if (found->pw_name == nullptr || found->pw_name[0] == '\0') return std::string();
  return std::string("/Users/") + found->pw_name;
}

// The domain's flag and top folder ("" is the root). Both on-disk domains are the boot disk's
// system domain here: there is one disk.
bool DomainTop(short domain, unsigned& flag, std::string& top) {
  switch (domain) {
    case kOnSystemDisk:
    case kOnAppropriateDisk:
    case kSystemDomain:
      flag = System;
      top = "/System";
      return true;
    case kLocalDomain:
      flag = Local;
      top = "";
      return true;
    case kNetworkDomain:
      flag = Network;
      top = "/Network";
      return true;
    case kUserDomain:
      flag = User;
      top = UserHome();
      return !top.empty();
    default:
      return false;
  }
}

}  // namespace

std::string SystemPath(std::uint32_t folderType, short domain) {
  unsigned flag = 0;
  std::string top;
  if (!DomainTop(domain, flag, top)) return std::string();
  for (Row const& row : kRows) {
    if (row.type != folderType || (row.domains & flag) == 0) continue;
    std::string path;
    switch (row.base) {
      case Base::Library:
        path = top + "/Library" + row.path;
        break;
      case Base::Top:
        path = top + row.path;
        break;
      case Base::Fixed:
        path = row.path;
        break;
    }
    return path.empty() ? std::string("/") : path;
  }
  return std::string();
}

}  // namespace SpecialFolders
