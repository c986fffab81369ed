#include "Client/Settings/Preferences/SettingStoreSnapshot.h"

#include <sys/stat.h>

#include <ctime>
#include <string>
#include <utility>
#include <vector>

#include "Platform/CFValues.h"

namespace MacintoshPlatform {
namespace {

// How long after a file changed a further write may still leave its times as they were: the
// kernel stamps files from a clock that advances in ticks, and some file systems keep whole
// seconds only.
constexpr std::int64_t kFileTimeResolutionNs = 2'000'000'000;

std::int64_t Nanoseconds(timespec const& time) {
  return std::int64_t{time.tv_sec} * 1'000'000'000 + std::int64_t{time.tv_nsec};
}

std::int64_t NowNs() {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return Nanoseconds(now);
}

std::string SnapshotBytes(UStringRef<UTF8> const& text) { return std::string(AsStringView(text)); }

Setting SnapshotSetting(std::string const& name, CFPreferenceSetting const& stored) {
  return Setting{CopiedUString<UTF8>(UTF8Ref(stored.value)), stored.date, CopiedUString<UTF8>(UTF8Ref(name)),
                 stored.deleted};
}

// The three stores in one pass over the domain's files.
std::vector<CFPreferenceSettingStore::Sections> ReadAgentStores(CFStringRef domain) {
  AutoCFString const settings = MakeCFString(UTF8Ref("Settings"));
  AutoCFString const sites = MakeCFString(UTF8Ref("Sites"));
  AutoCFString const options = MakeCFString(UTF8Ref("Options"));
  return CFPreferenceSettingStore::ReadStores({settings.get(), sites.get(), options.get()}, domain,
                                              PreferencesAnyUser(), PreferencesAnyHost());
}

}  // namespace

SettingIterator SettingStoreSnapshot::IteratorForSection(UStringRef<UTF8> const& section) {
  auto const found = m_sections.find(SnapshotBytes(section));
  if (found == m_sections.end()) return SettingIterator();
  std::vector<Setting> settings;
  for (auto const& [name, stored] : found->second) settings.push_back(SnapshotSetting(name, stored));
  return SettingIterator(std::move(settings));
}

SettingIterator SettingStoreSnapshot::IteratorForSingleItem(UStringRef<UTF8> const& section,
                                                            UStringRef<UTF8> const& name) {
  auto const found = m_sections.find(SnapshotBytes(section));
  if (found == m_sections.end()) return SettingIterator();
  auto const setting = found->second.find(SnapshotBytes(name));
  if (setting == found->second.end()) return SettingIterator();
  return SettingIterator({SnapshotSetting(setting->first, setting->second)});
}

AgentSettingSnapshots::AgentSettingSnapshots(CFStringRef domain)
    : m_domain(Duplicate(domain)),
      m_settings(CFPreferenceSettingStore::Sections()),
      m_sites(CFPreferenceSettingStore::Sections()),
      m_options(CFPreferenceSettingStore::Sections()) {
  Read();
  InstallZLNSettingReader(&m_settings);
  InstallZLNSitesReader(&m_sites);
  InstallZLNOptionReader(&m_options);
}

std::vector<AgentSettingSnapshots::FileStatus> AgentSettingSnapshots::CurrentFiles(CFStringRef domain) {
  std::vector<FileStatus> files;
  for (std::string& path : AppPreferenceFiles(domain)) {
    FileStatus& file = files.emplace_back();
    file.path = std::move(path);
    struct stat status {};
    // Not followed: a link is refused when read, so the link itself is what is watched.
    if (::lstat(file.path.c_str(), &status) != 0) continue;
    file.present = true;
    file.device = status.st_dev;
    file.inode = status.st_ino;
    file.size = status.st_size;
    file.modifiedNs = Nanoseconds(status.st_mtim);
    file.changedNs = Nanoseconds(status.st_ctim);
  }
  return files;
}

void AgentSettingSnapshots::Read() {
  // The status is taken before the files are read: a write in between is then seen as a change
  // by the next Refresh, which reads again, instead of hiding behind the status of what it wrote.
  std::int64_t const now = NowNs();
  std::vector<FileStatus> files = CurrentFiles(m_domain.get());
  bool settled = true;
  for (FileStatus const& file : files) {
    // The change time, unlike the modification time, cannot be set back by a writer.
    if (file.present && file.changedNs > now - kFileTimeResolutionNs) settled = false;
  }
  std::vector<CFPreferenceSettingStore::Sections> stores = ReadAgentStores(m_domain.get());
  m_settings.Replace(std::move(stores.at(0)));
  m_sites.Replace(std::move(stores.at(1)));
  m_options.Replace(std::move(stores.at(2)));
  m_files = std::move(files);
  m_settled = settled;
}

void AgentSettingSnapshots::Refresh() {
  if (m_settled && CurrentFiles(m_domain.get()) == m_files) return;
  Read();
}

AgentSettingSnapshots::~AgentSettingSnapshots() {
  InstallZLNSettingReader(nullptr);
  InstallZLNSitesReader(nullptr);
  InstallZLNOptionReader(nullptr);
}

}  // namespace MacintoshPlatform
