#include "ClientUI/DashboardStore.h"

#include <sys/stat.h>

#include <set>
#include <string_view>

#include "ClientUI/LocalizedStrings.h"
#include "ClientUI/LocalizedText.h"
#include "ClientUI/SessionFolder.h"
#include "Files/TranslationFiles.h"
#include "Network/URL/FileURL/FileURL.h"
#include "Strings/StringOperations.h"

namespace {

std::string PathOf(FileLocation const& location) { return std::string(AsStringView(location.Path())); }

UIText URLOf(FileLocation const& page) { return UIText(MakeFileURL(page).UText()); }

bool IsPlainFile(FileLocation const& location) {
  struct stat info {};
  return ::lstat(PathOf(location).c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool IsFolder(FileLocation const& location) {
  struct stat info {};
  return ::lstat(PathOf(location).c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The translation file of the first language that has one.
NullOr<FileLocation> TranslationFile(FileLocation const& folder, NullOr<UIText> const& first,
                                     NullOr<UIText> const& second) {
  for (NullOr<UIText> const* language : {&first, &second}) {
    if (language->IsNull() || (*language)->empty()) continue;
    std::string const name = std::string(AsStringView((*language)->Ref())) + kTranslateExt;
    if (name.find('/') != std::string::npos) continue;
    FileLocation const file(folder, UTF8Ref(name));
    if (IsPlainFile(file)) return NullOr<FileLocation>(file);
  }
  return NullOr<FileLocation>();
}

}  // namespace

ClientDashboard MakeLegacyDashboard(FileLocation const& page) {
  return ClientDashboard{UIText(UTF8Ref(kLegacyDashboardID)), UIText(LocalizedStrings::SupportDashboard()),
                         URLOf(page)};
}

ClientDashboard MakeTechnicianDashboard(FileLocation const& page) {
  return ClientDashboard{UIText(UTF8Ref(kTechnicianDashboardID)), UIText(LocalizedStrings::TechnicianTab()),
                         URLOf(page)};
}

UIText DashboardDisplayName(FileLocation const& folder, NullOr<UIText> const& first, NullOr<UIText> const& second) {
  FileName const folderName = folder.Name();
  UStringRef<UTF8> const name = folderName.Ref();
  NullOr<FileLocation> const file = TranslationFile(folder, first, second);
  if (file.IsNull()) return UIText(name);
  SharingPtr<FormatFile> const overrides = ReadFormatFile(*file, UStringRef<UTF8>());
  FormatOverrideSet const& set = overrides->OverrideSet();
  if (!set.HasOverride(name)) return UIText(name);
  // The override is the agent's text: expanded with nothing bound, so a placeholder stays as written.
  return UIText(FormatTranslated(AsStringView(name), set.GetOverride(name)));
}

ClientDashboard DashboardFromFolder(FileLocation const& folder, NullOr<UIText> const& first,
                                    NullOr<UIText> const& second) {
  FileLocation const page(folder, UTF8Ref(kDashboardPage));
  if (!IsFolder(folder) || !IsPlainFile(page)) throw NotADashboardFolder();
  return ClientDashboard{UIText(folder.Name().Ref()), DashboardDisplayName(folder, first, second), URLOf(page)};
}

DashboardStore::DashboardStore(UIClock clock, NullOr<UIText> firstLanguage, NullOr<UIText> secondLanguage)
    : m_clock(std::move(clock)), m_firstLanguage(std::move(firstLanguage)), m_secondLanguage(std::move(secondLanguage)) {}

void DashboardStore::Initialize(FileLocation const& baseFolder, InitializationInfo const& info) {
  m_baseFolder = baseFolder;
  if (FileTransfer const* page = info.Dashboard())
    m_legacy = NullOr<ClientDashboard>(MakeLegacyDashboard(FileLocation(baseFolder, page->fileName.Ref())));
  if (FileTransfer const* page = info.TechnicianPage())
    m_technician = NullOr<ClientDashboard>(MakeTechnicianDashboard(FileLocation(baseFolder, page->fileName.Ref())));
  // Byte order of the names is the C library's collation.
  std::set<std::string> folders;
  for (auto const& [file, folder] : ListSessionFolder(baseFolder).inSubfolders)
    if (AsStringView(file.Name().Ref()) == kDashboardPage) folders.insert(folder);
  for (std::string const& folder : folders) {
    if (m_folders.size() == kMaxFolderDashboards) break;
    m_folders.push_back(DashboardFromFolder(FileLocation(baseFolder, UTF8Ref(folder)), m_firstLanguage, m_secondLanguage));
  }
}

void DashboardStore::Written(ClientDashboard const& dashboard) {
  Changed(dashboard);
  m_pendingReloads.erase(std::string(AsStringView(dashboard.id.Ref())));
}

void DashboardStore::PageAvailable(FileTransfer const& page) {
  std::string_view const sub = AsStringView(page.subFolder.Ref());
  std::string const base = PathOf(m_baseFolder);
  for (ClientDashboard const& dashboard : m_folders) {
    if (AsStringView(dashboard.id.Ref()) != sub) continue;
    page.WriteToFile(base);
    Written(dashboard);
    return;
  }
  if (!sub.empty()) return;
  if (CompareIgnoreCase(page.fileName.Ref(), UTF8Ref(kDashboardPage)) == 0) {
    ClientDashboard made = MakeLegacyDashboard(FileLocation(m_baseFolder, page.fileName.Ref()));
    page.WriteToFile(base);
    m_legacy = NullOr<ClientDashboard>(made);
    Written(made);
  } else if (CompareIgnoreCase(page.fileName.Ref(), UTF8Ref(kTechnicianPage)) == 0) {
    ClientDashboard made = MakeTechnicianDashboard(FileLocation(m_baseFolder, page.fileName.Ref()));
    page.WriteToFile(base);
    m_technician = NullOr<ClientDashboard>(made);
    Written(made);
  }
}

bool DashboardStore::TryQueueRefresh(UIText const& tabID) {
  Instant const now = m_clock();
  auto [pending, inserted] = m_pendingReloads.emplace(std::string(AsStringView(tabID.Ref())), now);
  if (inserted) return true;
  if (now - pending->second < kReloadLapse) return false;
  pending->second = now;
  return true;
}
