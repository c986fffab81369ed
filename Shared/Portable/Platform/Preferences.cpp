#include "Platform/Preferences.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "Files/FileErrors.h"
#include "Files/FileOperations.h"
#include "Files/SystemRoot.h"
#include "Platform/CFErrors.h"
#include "Platform/CFValues.h"
#include "Platform/FileBytes.h"
#include "Platform/PropertyListXML.h"

namespace {

constexpr char kAnyUserFolder[] = "/Library/Preferences";
constexpr char kUserFolder[] = "/.config/zln/preferences";

CFStringRef Constant(char const* text) {
  // Constants live as long as the process.
  return MakeCFString(UTF8Ref(text)).release();
}

enum class Who { Any, Current, Named };

// One domain, its user and host resolved to a kind and, for a named one, the name.
struct Domain {
  std::string application;
  Who user;
  std::string userName;
  Who host;
  std::string hostName;

  friend bool operator<(Domain const& a, Domain const& b) {
    return std::tie(a.application, a.user, a.userName, a.host, a.hostName) <
           std::tie(b.application, b.user, b.userName, b.host, b.hostName);
  }
};

std::string ErrnoText(int error) {
  AutoUString<UTF8> const text = ErrorNumberText(error);
  return std::string(AsStringView(text.Ref()));
}

std::optional<passwd> CurrentAccount(std::vector<char>& buffer) {
  passwd account{};
  passwd* found = nullptr;
  buffer.resize(16384);
  if (::getpwuid_r(::geteuid(), &account, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) {
    return std::nullopt;
  }
  return account;
}

std::string CurrentUserName() {
  std::vector<char> buffer;
  auto const account = CurrentAccount(buffer);
  return account ? std::string(account->pw_name) : std::string();
}

std::string HomeFolder() {
  char const* home = std::getenv("HOME");
  if (home != nullptr && home[0] == '/') return home;
  std::vector<char> buffer;
  auto const account = CurrentAccount(buffer);
  return account && account->pw_dir[0] == '/' ? std::string(account->pw_dir) : std::string();
}

std::string HostName() {
  char name[256] = {};
  if (::gethostname(name, sizeof name - 1) != 0) return std::string();
  return name;
}

// A text that can be one component of a file name.
bool IsFileComponent(std::string const& text) {
  return !text.empty() && text.size() <= 200 && text != "." && text != ".." && text.find('/') == text.npos &&
         text.find('\0') == text.npos && text[0] != '.';
}

std::string TextOf(CFStringRef string) { return string == nullptr ? std::string() : string->Text(); }

Domain MakeDomain(CFStringRef application, CFStringRef user, CFStringRef host) {
  Domain domain{TextOf(application), Who::Named, TextOf(user), Who::Named, TextOf(host)};
  if (application == PreferencesCurrentApplication())
    domain.application = PreferencesCurrentApplication()->Text();
  if (user == PreferencesAnyUser()) domain.user = Who::Any;
  if (user == PreferencesCurrentUser() ||
      (domain.user == Who::Named && domain.userName == CurrentUserName())) {
    domain.user = Who::Current;
  }
  if (domain.user != Who::Named) domain.userName.clear();
  if (host == PreferencesAnyHost()) domain.host = Who::Any;
  if (host == PreferencesCurrentHost() || (domain.host == Who::Named && domain.hostName == HostName())) {
    domain.host = Who::Current;
  }
  if (domain.host != Who::Named) domain.hostName.clear();
  return domain;
}

// The file of the domain, or the reason there is none.
bool DomainPath(Domain const& domain, std::string& path, std::string& reason) {
  if (!IsFileComponent(domain.application)) {
    reason = "the application identifier \"" + domain.application + "\" cannot name a file";
    return false;
  }
  std::string folder;
  if (domain.user == Who::Any) {
    folder = SystemRoot::Resolve(kAnyUserFolder);
  } else if (domain.user == Who::Current) {
    std::string const home = HomeFolder();
    if (home.empty()) {
      reason = "the current user has no home folder";
      return false;
    }
    // Under a system root the user's folder moves beneath it too, so that a file in the real
    // home never shadows the domains of the root.
    folder = SystemRoot::Resolve((home == "/" ? std::string() : home) + kUserFolder);
  } else {
    reason = "preferences of the user \"" + domain.userName + "\" are not kept here";
    return false;
  }
  if (domain.host == Who::Any) {
    path = folder + "/" + domain.application + ".plist";
    return true;
  }
  std::string const host = HostName();
  if (domain.host == Who::Named || !IsFileComponent(host)) {
    reason = "preferences of the host \"" + (domain.host == Who::Named ? domain.hostName : host) +
             "\" are not kept here";
    return false;
  }
  path = folder + "/ByHost/" + domain.application + "." + host + ".plist";
  return true;
}

std::string RefusalText(std::string const& path, std::string const& cause) {
  return "Preferences file \"" + path + "\" is refused: " + cause;
}

[[noreturn]] void Refuse(std::string const& path, std::string const& cause) {
  throw PreferencesFileRefused(UTF8Ref(RefusalText(path, cause)));
}

[[noreturn]] void RefuseDamaged(std::string const& path, std::string const& cause) {
  throw PreferencesFileDamaged(UTF8Ref(RefusalText(path, cause)));
}

std::mutex gNoticeMutex;
PreferencesNotice gNotice;

void Notify(std::string const& text) {
  PreferencesNotice notice;
  {
    std::lock_guard<std::mutex> const lock(gNoticeMutex);
    notice = gNotice;
  }
  if (!notice) return;
  try {
    notice(text);
  } catch (...) {
    // A report that cannot be made must not undo the write it reports.
  }
}

// The dictionary the file holds; null when there is no file.
AutoCFDictionary ReadDomainFile(std::string const& path) {
  int const descriptor = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (descriptor < 0) {
    int const error = errno;
    if (error == ENOENT || error == ENOTDIR) return AutoCFDictionary();
    if (error == ELOOP) RefuseDamaged(path, "it is a symbolic link");
    Refuse(path, ErrnoText(error));
  }
  struct stat status {};
  std::vector<unsigned char> bytes;
  std::string cause;
  bool damaged = true;
  if (::fstat(descriptor, &status) != 0) {
    cause = ErrnoText(errno);
    damaged = false;
  } else if (!S_ISREG(status.st_mode)) {
    cause = "it is not a regular file";
  } else if ((status.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    cause = "others can write it";
  } else if (status.st_uid != ::geteuid() && status.st_uid != 0) {
    cause = "another user owns it";
  } else if (!ReadAllBytes(descriptor, kMaximumPropertyListBytes, bytes)) {
    damaged = errno == EFBIG;
    cause = damaged ? "it is larger than the " + std::to_string(kMaximumPropertyListBytes) +
                          " bytes a preferences file may have"
                    : std::string(ErrnoText(errno));
  }
  ::close(descriptor);
  if (!cause.empty()) {
    if (damaged) RefuseDamaged(path, cause);
    Refuse(path, cause);
  }
  if (bytes.empty()) RefuseDamaged(path, "it is empty");
  AutoCFData data(new CFDataObject(std::move(bytes)));
  try {
    AutoCFPropertyList value = CreatePropertyListFromXML(data, kCFPropertyListImmutable);
    if (value->Kind() != CFKind::Dictionary) RefuseDamaged(path, "it holds no dictionary");
    return AutoCFDictionary(static_cast<CFDictionaryRef>(value.release()));
  } catch (CFPropertyListCreateFromXMLDataFailed const& failure) {
    RefuseDamaged(path, "it is not a property list (" + failure.Description()->Text() + ")");
  }
}

// Moves a damaged file out of the way as it stands (rename moves a link, never what it leads to)
// so that its bytes stay for a person to look at and the domain can be written again. The
// notice to give once the new file is written.
std::string SetAside(std::string const& path, std::string const& refusal) {
  std::string const aside = path + ".damaged";
  if (::rename(path.c_str(), aside.c_str()) != 0) {
    throw CFPreferencesSynchronizeFailed(
        UTF8Ref(refusal + "; it cannot be set aside as \"" + aside + "\": " + ErrnoText(errno)));
  }
  return refusal + "; it was set aside as \"" + aside + "\" and a new file is written";
}

// The temporary names ReplaceFileContents gives beside the file: ".new-" and six characters.
bool IsTemporaryBeside(std::string const& name, std::string const& fileName) {
  std::string const prefix = fileName + ".new-";
  return name.size() == prefix.size() + 6 && name.compare(0, prefix.size(), prefix) == 0;
}

// Creates the missing folders of the path, the last with `mode`, and refuses one that others
// can write, where a file could be swapped under the rename.
void MakeFolders(std::string const& folder, mode_t mode) {
  for (std::size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
    std::string const part = folder.substr(0, slash);
    if (::mkdir(part.c_str(), slash == std::string::npos ? mode : 0755) != 0 && errno != EEXIST) {
      throw CFPreferencesSynchronizeFailed(
          UTF8Ref("Preferences folder \"" + part + "\" cannot be made: " + ErrnoText(errno)));
    }
    if (slash == std::string::npos) break;
  }
  struct stat status {};
  if (::lstat(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) {
    throw CFPreferencesSynchronizeFailed(UTF8Ref("Preferences folder \"" + folder + "\" is not a folder"));
  }
  if ((status.st_mode & S_IWOTH) != 0 && (status.st_mode & S_ISVTX) == 0) {
    throw CFPreferencesSynchronizeFailed(
        UTF8Ref("Preferences folder \"" + folder + "\" is refused: others can write it"));
  }
}

// Writes the text under a temporary name beside the file, mode 0600, and renames it into place.
void WriteDomainFile(std::string const& path, std::string const& text, mode_t folderMode) {
  MakeFolders(path.substr(0, path.rfind('/')), folderMode);
  if (int const error = ReplaceFileContents(path, text, 0600); error != 0) {
    throw CFPreferencesSynchronizeFailed(
        UTF8Ref("Preferences file \"" + path + "\" cannot be written: " + ErrnoText(error)));
  }
}

// Changes not yet written, per domain: a null value removes its key.
class PendingChanges {
 public:
  // Never destroyed: sets that live until process exit synchronize from their destructors.
  static PendingChanges& The() {
    static PendingChanges* const changes = new PendingChanges;
    return *changes;
  }

  void Set(Domain const& domain, CFStringRef key, CFTypeRef value) {
    std::lock_guard<std::mutex> const lock(m_mutex);
    m_changes[domain][key->Text()] = Duplicate(value);
  }

  // True with the value (null for a removed key) when the domain holds a change of the key.
  bool Find(Domain const& domain, std::string const& key, AutoCFPropertyList& value) {
    std::lock_guard<std::mutex> const lock(m_mutex);
    auto const changes = m_changes.find(domain);
    if (changes == m_changes.end()) return false;
    auto const change = changes->second.find(key);
    if (change == changes->second.end()) return false;
    value = Duplicate(change->second.get());
    return true;
  }

  // The notice of a damaged file set aside, given once the lock is released: whoever hears it
  // may read preferences in turn.
  void Synchronize(Domain const& domain) {
    std::string const notice = SynchronizeHeld(domain);
    if (!notice.empty()) Notify(notice);
  }

 private:
  std::string SynchronizeHeld(Domain const& domain) {
    std::lock_guard<std::mutex> const lock(m_mutex);
    auto const changes = m_changes.find(domain);
    if (changes == m_changes.end()) return std::string();
    std::string notice;
    std::string path;
    std::string reason;
    if (!DomainPath(domain, path, reason)) {
      throw CFPreferencesSynchronizeFailed(UTF8Ref("Preferences cannot be written: " + reason));
    }
    AutoCFDictionary stored;
    try {
      stored = ReadDomainFile(path);
    } catch (PreferencesFileDamaged const& damaged) {
      // Whatever the file held can no longer be merged: only the held changes are written.
      notice = SetAside(path, damaged.what());
    } catch (PreferencesFileRefused const& refused) {
      throw CFPreferencesSynchronizeFailed(refused.uwhat());
    }
    std::map<std::string, CFTypeRef> merged;
    if (stored) {
      for (auto const& [key, entry] : stored->Items()) merged[key] = entry.value;
    }
    for (auto const& [key, value] : changes->second) {
      if (value) {
        merged[key] = value.get();
      } else {
        merged.erase(key);
      }
    }
    std::vector<CFTypeRef> keys;
    std::vector<CFTypeRef> values;
    std::vector<AutoCFString> keyOwners;
    for (auto const& [key, value] : merged) {
      keyOwners.push_back(MakeCFString(UTF8Ref(key)));
      keys.push_back(keyOwners.back().get());
      values.push_back(value);
    }
    AutoCFDictionary const dictionary = MakeCFDictionary(keys.data(), values.data(), keys.size());
    WriteDomainFile(path, MakePropertyListXMLText(dictionary), domain.user == Who::Any ? 0755 : 0700);
    m_changes.erase(changes);
    return notice;
  }

  std::mutex m_mutex;
  std::map<Domain, std::map<std::string, AutoCFPropertyList>> m_changes;
};

// For destructors: nothing can be done about a failure there, and the changes stay held for a
// later synchronisation.
template <typename Set>
void SynchronizeQuietly(Set& set) noexcept {
  try {
    set.Synchronize();
  } catch (...) {
  }
}

std::vector<Domain> SearchList(CFStringRef application) {
  return {MakeDomain(application, PreferencesCurrentUser(), PreferencesCurrentHost()),
          MakeDomain(application, PreferencesCurrentUser(), PreferencesAnyHost()),
          MakeDomain(application, PreferencesAnyUser(), PreferencesCurrentHost()),
          MakeDomain(application, PreferencesAnyUser(), PreferencesAnyHost())};
}

}  // namespace

CFStringRef PreferencesAnyUser() {
  static CFStringRef const constant = Constant("any user");
  return constant;
}

CFStringRef PreferencesCurrentUser() {
  static CFStringRef const constant = Constant("current user");
  return constant;
}

CFStringRef PreferencesAnyHost() {
  static CFStringRef const constant = Constant("any host");
  return constant;
}

CFStringRef PreferencesCurrentHost() {
  static CFStringRef const constant = Constant("current host");
  return constant;
}

CFStringRef PreferencesCurrentApplication() {
  static CFStringRef const constant = [] {
    char path[4096] = {};
    ssize_t const length = ::readlink("/proc/self/exe", path, sizeof path - 1);
    std::string name = length > 0 ? std::string(path, std::size_t(length)) : std::string("unknown");
    return Constant(name.substr(name.rfind('/') + 1).c_str());
  }();
  return constant;
}

void SetPreferencesNotice(PreferencesNotice notice) {
  std::lock_guard<std::mutex> const lock(gNoticeMutex);
  gNotice = std::move(notice);
}

void RemoveAbandonedPreferenceFiles(CFStringRef application, CFStringRef user, CFStringRef host) {
  std::string path;
  std::string reason;
  if (!DomainPath(MakeDomain(application, user, host), path, reason)) return;
  std::size_t const slash = path.rfind('/');
  std::string const folder = path.substr(0, slash);
  std::string const fileName = path.substr(slash + 1);
  std::error_code error;
  for (std::filesystem::directory_iterator entries(folder, error), end; !error && entries != end;
       entries.increment(error)) {
    std::string const name = entries->path().filename().string();
    // Unlinking removes a link planted under such a name, never what it leads to.
    if (IsTemporaryBeside(name, fileName)) ::unlink(entries->path().c_str());
  }
}

// Each domain of the search list with its file as first read: absent (null), its dictionary, or
// the refusal, given again to every later key that reaches it.
struct AppPreferenceReading::Domains {
  struct Entry {
    Domain domain;
    bool read = false;
    AutoCFDictionary stored;
    std::exception_ptr refusal;
  };
  std::vector<Entry> entries;
};

AppPreferenceReading::AppPreferenceReading(CFStringRef application) : m_domains(std::make_unique<Domains>()) {
  for (Domain& domain : SearchList(application)) m_domains->entries.emplace_back().domain = std::move(domain);
}

AppPreferenceReading::~AppPreferenceReading() = default;

AutoCFPropertyList AppPreferenceReading::Copy(CFStringRef key) {
  if (key == nullptr) throw CFPreferencesCopyAppValueFailed();
  std::string const name = key->Text();
  for (Domains::Entry& entry : m_domains->entries) {
    // Held changes come first and are looked up for every key: they are not part of the file.
    AutoCFPropertyList value;
    if (PendingChanges::The().Find(entry.domain, name, value)) {
      if (value) return value;
      continue;
    }
    if (!entry.read) {
      entry.read = true;
      std::string path;
      std::string reason;
      if (DomainPath(entry.domain, path, reason)) {
        try {
          entry.stored = ReadDomainFile(path);
        } catch (...) {
          entry.refusal = std::current_exception();
        }
      }
    }
    if (entry.refusal) std::rethrow_exception(entry.refusal);
    if (entry.stored == nullptr) continue;
    if (CFTypeRef const found = entry.stored->Find(name)) return Duplicate(found);
  }
  return AutoCFPropertyList();
}

std::vector<std::string> AppPreferenceFiles(CFStringRef application) {
  std::vector<std::string> files;
  for (Domain const& domain : SearchList(application)) {
    std::string path;
    std::string reason;
    if (DomainPath(domain, path, reason)) files.push_back(std::move(path));
  }
  return files;
}

AutoCFPropertyList CopyAppPreference(CFStringRef key, CFStringRef application) {
  if (key == nullptr) throw CFPreferencesCopyAppValueFailed();
  AutoCFPropertyList value = AppPreferenceReading(application).Copy(key);
  if (!value) throw CFPreferencesCopyAppValueFailed();
  return value;
}

void SetAppPreference(CFStringRef key, CFTypeRef value, CFStringRef application) {
  SetCFPreference(key, nullptr, application, PreferencesCurrentUser(), PreferencesAnyHost());
  SetCFPreference(key, value, application, PreferencesCurrentUser(), PreferencesAnyHost());
}

void SetCFPreference(CFStringRef key, CFTypeRef value, CFStringRef application, CFStringRef user,
                     CFStringRef host) {
  if (key == nullptr) return;
  PendingChanges::The().Set(MakeDomain(application, user, host), key, value);
}

bool SynchronizeAppPreferences(CFStringRef application) {
  try {
    for (Domain const& domain : SearchList(application)) PendingChanges::The().Synchronize(domain);
  } catch (CFPreferencesSynchronizeFailed const& failure) {
    throw CFPreferencesAppSynchronizeFailed(failure.uwhat());
  }
  return true;
}

bool SynchronizeCFPreferences(CFStringRef application, CFStringRef user, CFStringRef host) {
  PendingChanges::The().Synchronize(MakeDomain(application, user, host));
  return true;
}

AppPreferenceSet::AppPreferenceSet(CFStringRef application) : m_application(Duplicate(application)) {}

AppPreferenceSet::~AppPreferenceSet() { SynchronizeQuietly(*this); }

AutoCFPropertyList AppPreferenceSet::CopyPreference(CFStringRef key) const {
  return CopyAppPreference(key, m_application);
}

void AppPreferenceSet::SetPreference(CFStringRef key, CFTypeRef value) {
  SetAppPreference(key, value, m_application);
}

bool AppPreferenceSet::Synchronize() { return SynchronizeAppPreferences(m_application); }

AppPreferenceSet& CurrentApplicationPreferenceSet() {
  static AppPreferenceSet set(PreferencesCurrentApplication());
  return set;
}

GeneralCFPreferenceSet::GeneralCFPreferenceSet(CFStringRef application, CFStringRef user, CFStringRef host)
    : m_application(Duplicate(application)), m_user(Duplicate(user)), m_host(Duplicate(host)) {}

GeneralCFPreferenceSet::~GeneralCFPreferenceSet() { SynchronizeQuietly(*this); }

AutoCFPropertyList GeneralCFPreferenceSet::CopyPreference(CFStringRef key) const {
  return CopyAppPreference(key, m_application);
}

void GeneralCFPreferenceSet::SetPreference(CFStringRef key, CFTypeRef value) {
  SetCFPreference(key, value, m_application, m_user, m_host);
}

bool GeneralCFPreferenceSet::Synchronize() { return SynchronizeCFPreferences(m_application, m_user, m_host); }
