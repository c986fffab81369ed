#include "Inspectors/Mac/Applications/ApplicationInspectors.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

#include "Files/SystemRoot.h"
#include "Inspectors/Portable/Contexts/InspectorProcessTableContext.h"
#include "Inspectors/Portable/Engine/BuiltIn/ByteStringInspectors.h"
#include "Inspectors/Portable/Engine/EngineErrors.h"
#include "Inspectors/Portable/Engine/InspectorCache.h"
#include "Inspectors/Portable/Engine/InspectorContext.h"
#include "Inspectors/Portable/Engine/InspectorDefinitions.h"
#include "Inspectors/Portable/FileSystem/FileSystemObjectInspectors.h"
#include "Platform/Sessions/DirectoryServices.h"
#include "Strings/ByteStrings.h"

using namespace MacintoshPlatform;

namespace {

// The passwd file is written by the administrator, but bound it all the same.

LocalUserList const* sUsers = nullptr;
ApplicationListCache sCache;

std::vector<std::string> SearchMachine() {
  PasswdUserList const own;
  LocalUserList const* const users = sUsers ? sUsers : &own;
  std::vector<std::string> paths;
  for (IndexedApplication& found : SearchApplicationIndex(DesktopEntryFolders(users))) paths.push_back(std::move(found.path));
  return paths;
}

void ClearApplicationCache(Instant const& limit, void*) { sCache.Clear(limit.Microseconds()); }

struct CacheRegistration {
  CacheRegistration() { Register_Cache(&block, sizeof block, &ClearApplicationCache, nullptr); }
  ~CacheRegistration() { Unregister_Cache(&block); }
  CacheRegistrationBlock block;
} const cacheRegistration;

std::string_view LastName(std::string_view path) {
  std::size_t const slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

bool EqualIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

std::optional<application> Examine(std::string const& path) {
  try {
    return application(::FileLocation(UTF8Ref(path)), false);
  } catch (DebuggableException const&) {
    return std::nullopt;  // vanished since the search
  }
}

// A copy of the machine-wide list with a cursor; paths gone since the search are left out.
class app_iterator {
 public:
  application First() {
    m_list = MachineApplicationList();
    m_next = 0;
    return Next();
  }
  application FirstWithInput(Of, folder const& parent) {
    m_list.clear();
    for (IndexedApplication& found :
         SearchApplicationIndex(DesktopEntryFolders(nullptr), ConstData(parent.Location().Path()).AsStringView()))
      m_list.push_back(std::move(found.path));
    m_next = 0;
    return Next();
  }
  application Next() {
    while (m_next < m_list.size()) {
      std::optional<application> found = Examine(m_list[m_next++]);
      if (found) return *found;
    }
    throw NoSuchObject();
  }
  application NextWithInput(Of, folder const&) { return Next(); }

 private:
  std::vector<std::string> m_list;
  std::size_t m_next = 0;
};

// The table is a sibling base of the host's context, hence the cross-cast; the query tool's
// context may have none.
InspectorProcessTableContext const& ProcessTable() {
  auto const* const table = dynamic_cast<InspectorProcessTableContext const*>(Get_Generic_Inspector_Context());
  if (!table) throw NoInspectorContext();
  return *table;
}

// The installed application a process's executable belongs to: its bundle, or the executable
// itself when the list holds it. One hashed set per list load, not a scan per process.
class ApplicationMatcher {
 public:
  ApplicationMatcher() {
    std::vector<std::string> const& list = MachineApplicationList();
    m_paths.insert(list.begin(), list.end());
  }
  std::optional<application> Of(std::string const& executable) const {
    if (executable.empty()) return std::nullopt;
    std::string candidate = ApplicationLocation(executable);
    if (candidate.empty()) candidate = executable;
    if (!m_paths.count(candidate)) return std::nullopt;
    return Examine(candidate);
  }

 private:
  std::unordered_set<std::string> m_paths;
};

// Process-table entries in order; running ones only when asked, and then only the first entry
// of each name.
template <bool kRunningOnly>
class process_app_iterator {
 public:
  application First() {
    m_counter = 0;
    m_matcher.emplace();
    return Next();
  }
  application Next() {
    InspectorProcessTableContext const& table = ProcessTable();
    for (unsigned checked = 0;; ++checked) {
      if ((checked & 255) == 255) Check_For_Inspector_Interruption();
      std::string name;
      bool isFirst = false, found = false;
      unsigned const index = m_counter++;
      table.GetProcessName(index, name, isFirst, found);
      if (!found) throw NoSuchObject();
      if (kRunningOnly && !(isFirst && table.GetProcessActive(index))) continue;
      std::string path;
      bool havePath = false;
      table.GetProcessByName(name, path, havePath);
      if (!havePath) continue;
      if (std::optional<application> app = m_matcher->Of(path)) return *app;
    }
  }

 private:
  unsigned m_counter = 0;
  std::optional<ApplicationMatcher> m_matcher;
};

application application_of_world(inspector_string const& text) {
  std::string const wanted(text.Bytes().AsStringView());
  std::string const bundle = ApplicationLocation(wanted);
  std::vector<std::string> const list = MachineApplicationList();
  std::size_t checked = 0;
  for (std::string const& path : list) {
    if ((++checked & 255) == 0) Check_For_Inspector_Interruption();
    bool const match = (!bundle.empty() && bundle == path) || wanted == path ||
                       EqualIgnoringAsciiCase(wanted, LastName(path));
    if (!match) continue;
    if (std::optional<application> found = Examine(path)) return *found;
  }
  throw NoSuchObject();
}

// The bytes as UTF-8 text; UnrepresentableBinaryStringU8 when they are not.
application application_of_world_binary(binary_string const& bytes) {
  return application_of_world(bytes.GetInspectorString());
}

application process_application(inspector_string const& text, bool runningOnly) {
  InspectorProcessTableContext const& table = ProcessTable();
  std::string path;
  bool found = false;
  if (runningOnly)
    table.GetProcessActiveByName(text.Bytes().AsStringView(), path, found);
  else
    table.GetProcessByName(text.Bytes().AsStringView(), path, found);
  if (!found) throw NoSuchObject();
  std::optional<application> app = ApplicationMatcher().Of(path);
  if (!app) throw NoSuchObject();
  return *app;
}
application RunApp_of(inspector_string const& text) { return process_application(text, true); }
application RecentApp_of(inspector_string const& text) { return process_application(text, false); }

inspector_string asString(application const& value) {
  std::string const path(ConstData(value.Location().Path()).AsStringView());
  std::string_view const name = LastName(path);
  std::size_t const dot = name.rfind('.');
  std::string_view const stem = dot == std::string_view::npos || dot == 0 ? name : name.substr(0, dot);
  std::string version, comment;
  try {
    std::string const& root = SystemRoot::MachinePath();
    std::string_view const systemPath =
        !root.empty() && path.compare(0, root.size(), root) == 0 ? std::string_view(path).substr(root.size())
                                                                 : std::string_view(path);
    version = DebianPackageVersion(systemPath);
    comment = ApplicationComment(DesktopEntryFolders(nullptr), path);
  } catch (DebuggableException const&) {
    // Without a version or a description the text form still names the application.
  }
  std::string text;
  for (std::string_view field : {name, std::string_view(version), stem, std::string_view(version),
                                 std::string_view(comment)}) {
    if (!text.empty()) text += ' ';
    text += '"';
    text += field;
    text += '"';
  }
  return inspector_string(UTF8Ref(text));
}

IteratedPropertyOfWorld<app_iterator, application> const applications("application", "applications",
                                                                      &app_iterator::First, &app_iterator::Next,
                                                                      nullptr);
IteratedPropertyOfWorld<app_iterator, application> const regapps("regapp", "regapps", &app_iterator::First,
                                                                 &app_iterator::Next, nullptr);
IteratedPropertyOfObject<app_iterator, application, folder> const applicationsOfFolder(
    "application", "applications", &app_iterator::FirstWithInput, &app_iterator::NextWithInput, nullptr);
NamedGlobalProperty<application> const applicationByName("application", "applications", application_of_world,
                                                         nullptr);
PropertyByIndexOfWorld<application, binary_string> const applicationByBinaryName("application", "applications",
                                                                                 application_of_world_binary, nullptr);
NamedGlobalProperty<application> const regappByName("regapp", "regapps", application_of_world, nullptr);
NamedGlobalProperty<application> const runningByName("running application", "running applications", RunApp_of,
                                                     DependsOnProcessTable);
NamedGlobalProperty<application> const recentByName("recent application", "recent applications", RecentApp_of,
                                                    DependsOnProcessTable);
IteratedPropertyOfWorld<process_app_iterator<true>, application> const running(
    "running application", "running applications", &process_app_iterator<true>::First,
    &process_app_iterator<true>::Next, DependsOnProcessTable);
IteratedPropertyOfWorld<process_app_iterator<false>, application> const recent(
    "recent application", "recent applications", &process_app_iterator<false>::First,
    &process_app_iterator<false>::Next, DependsOnProcessTable);
Cast<application, inspector_string> const applicationAsString("string", asString, nullptr);

}  // namespace

std::vector<LocalUser> PasswdUserList::Users() const {
  std::vector<LocalUser> users;
  ODObjectList records;
  try {
    records = GetODObjectListOfType(kODNodeTypeLocalNodes, nullptr, kODRecordTypeUsers, kODAttributeTypeRecordName);
  } catch (ADGetRecordListFailed const&) {
    // An unreadable account database leaves the machine-wide folders to search.
    return users;
  }
  for (ODObjectMap const& record : records) {
    UStringRef<UTF8> name;
    if (!GetODRecordSingleValue(record, kODAttributeTypeRecordName, name)) continue;
    LocalUser user{MakeString(ConstData(name)), std::nullopt};
    UStringRef<UTF8> home;
    if (GetODRecordSingleValue(record, kODAttributeTypeNFSHomeDirectory, home)) user.home = MakeString(ConstData(home));
    users.push_back(std::move(user));
  }
  return users;
}

void SetApplicationUserList(LocalUserList const* users) { sUsers = users; }

std::vector<std::string> const& MachineApplicationList() {
  return sCache.Load(&SearchMachine, Instant::Now().Microseconds());
}

void ResetApplicationCache() { sCache.Clear(INT64_MAX); }

void DependsOnProcessTable(Fingerprinter& fingerprinter) {
  std::uint32_t const instance = ProcessTable().GetInstance();
  unsigned char bytes[sizeof instance];
  for (std::size_t i = 0; i < sizeof instance; ++i) bytes[i] = static_cast<unsigned char>(instance >> (8 * i));
  Fingerprint_Byte_Range(fingerprinter, bytes, bytes + sizeof bytes);
}
