#include "Client/Downloads/DownloadList/DownloadListRelator.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "Client/Downloads/DownloadList/DownloadList.h"
#include "Files/FileOperations.h"
#include "Files/FileUtilities.h"
#include "Formats/JSON/JSONWriter.h"
#include "Formats/JSON/JSONParser.h"
#include "Formats/JSON/JSONValue.h"
#include "Strings/StringOperations.h"

namespace {

constexpr std::uint32_t kRecordVersion = 1716;
// Records are the agent's own and small; anything larger is no record.
constexpr std::size_t kMaximumRecordBytes = 1 << 20;

// Every name that reaches a folder here is one component: a target name from a list entry or a
// download-info file, or a redirect name made of hash texts.
FileLocation InFolder(FileLocation const& folder, std::string const& name) {
  if (name.empty()) return folder;
  if (!IsSingleNameComponent(name)) throw UnsafeDownloadName();
  return MakeSafeSubLocationNoFollow(folder, UTF8Ref(name));
}

bool ItemExists(FileLocation const& location) {
  struct stat status {};
  return ::lstat(location.LocalPath().Get(), &status) == 0;
}

std::string JsonString(std::string const& text) {
  return "\"" + std::string(AsStringView(EscapeJSON(UTF8Ref(text)).Ref())) + "\"";
}

bool NumberOf(SharingPtr<JSONValue> const& value, unsigned long long& number) {
  if (auto const* unsignedValue = dynamic_cast<JSONUnsignedInteger const*>(value.get())) {
    number = unsignedValue->Value();
    return true;
  }
  if (auto const* signedValue = dynamic_cast<JSONInteger const*>(value.get())) {
    if (signedValue->Value() < 0) return false;
    number = static_cast<unsigned long long>(signedValue->Value());
    return true;
  }
  return false;
}

bool ReadRecord(FileLocation const& file, RelatedFilenameInfo& info) {
  try {
    int const descriptor = ::open(file.LocalPath().Get(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (descriptor == -1) return false;
    std::string text;
    char buffer[4096];
    ssize_t got = 0;
    while ((got = ::read(descriptor, buffer, sizeof buffer)) > 0 && text.size() <= kMaximumRecordBytes)
      text.append(buffer, static_cast<std::size_t>(got));
    ::close(descriptor);
    if (got < 0 || text.size() > kMaximumRecordBytes) return false;
    SharingPtr<JSONValue> const root = ParseJSONToTree(UTF8Ref(text));
    auto const* object = dynamic_cast<JSONObject const*>(root.get());
    if (object == nullptr) return false;
    unsigned long long version = 0;
    if (!NumberOf(object->Find(UTF8Ref("Verno")), version) || version != kRecordVersion) return false;
    auto const* synonym = dynamic_cast<JSONBool const*>(object->Find(UTF8Ref("IsSyn")).get());
    auto const* list = dynamic_cast<JSONArray const*>(object->Find(UTF8Ref("Names")).get());
    if (synonym == nullptr || list == nullptr) return false;
    info.synonym = synonym->Value();
    for (SharingPtr<JSONValue> const& element : list->Elements()) {
      auto const* entry = dynamic_cast<JSONObject const*>(element.get());
      if (entry == nullptr) return false;
      auto const* name = dynamic_cast<JSONString const*>(entry->Find(UTF8Ref("Name")).get());
      unsigned long long index = 0;
      if (name == nullptr || !NumberOf(entry->Find(UTF8Ref("DLIndex")), index) || index > 0xFFFFFFFFull) return false;
      std::string target(AsStringView(name->Text()));
      // A name that would reach beyond the target folder makes the whole record invalid.
      if (!IsSingleNameComponent(target)) return false;
      info.Add(target, static_cast<std::uint32_t>(index));
    }
    return true;
  } catch (...) {
    return false;
  }
}

// A regular file, not a link to one.
bool IsRegularFile(FileLocation const& location) {
  struct stat status {};
  return ::lstat(location.LocalPath().Get(), &status) == 0 && S_ISREG(status.st_mode);
}


}  // namespace

void RelatedFilenameInfo::Add(std::string const& name, std::uint32_t downloadIndex) {
  if (name.empty()) return;
  for (DownloadNameOfFile const& existing : names)
    if (SameDownloadFileName(existing.name, name)) return;
  names.push_back({name, downloadIndex});
}

void RelatedFilenameInfo::AddRedirectFilename(std::string const& name) {
  if (name.empty()) return;
  for (std::string const& existing : redirectNames)
    if (SameDownloadFileName(existing, name)) return;
  redirectNames.push_back(name);
}

void RelatedFilenameInfo::CopyHashAndSizeIfNeeded(RelatedFilenameInfo const& other) {
  if (!hashKnown && other.hashKnown) {
    hashAlgorithm = other.hashAlgorithm;
    hashValue = other.hashValue;
    hashKnown = true;
  }
  if (!sizeKnown && other.sizeKnown) {
    size = other.size;
    sizeKnown = true;
  }
}

std::string RelatedFilenameInfo::GetDownloadWorkName() const {
  return DownloadWorkNameUtil(ordinal != -1, static_cast<std::uint32_t>(ordinal), hashAlgorithm, hashValue);
}

DownloadNameOfFile const& RelatedFilenameInfo::GetAt(std::size_t position) const {
  static DownloadNameOfFile const kNone;
  return position < names.size() ? names[position] : kNone;
}

std::int32_t RelatedFilenameInfo::FindName(std::string const& name) const {
  for (std::size_t i = 0; i < names.size(); ++i)
    if (SameDownloadFileName(names[i].name, name)) return static_cast<std::int32_t>(i);
  return -1;
}

bool SaveDownloadInfoFileListToFile(RelatedFilenameInfo const& info, FileLocation const& folder,
                                    std::string const& name) {
  try {
    FileLocation const file = InFolder(folder, name);
    if (info.names.empty()) {
      ForceNonexistenceWithRetry(file, FileRetryLog());
      return false;
    }
    std::string text = "{\"Verno\":" + std::to_string(kRecordVersion) + ",\"IsSyn\":" +
                       (info.synonym ? "true" : "false") + ",\"Names\":[";
    for (std::size_t i = 0; i < info.names.size(); ++i) {
      if (i != 0) text += ",";
      text += "{\"Name\":" + JsonString(info.names[i].name) + ",\"DLIndex\":" +
              std::to_string(info.names[i].downloadIndex) + "}";
    }
    text += "]}";
    return ReplaceFileContents(file.LocalPath().Get(), text, 0600) == 0;
  } catch (...) {
    return false;
  }
}

bool SaveDownloadInfoFileListToFile(RelatedFilenameInfo const& info, FileLocation const& folder,
                                    std::vector<std::string> const& names) {
  if (names.empty()) return false;
  bool const saved = SaveDownloadInfoFileListToFile(info, folder, names.front());
  for (std::size_t i = 1; i < names.size(); ++i) ForceNonexistenceWithRetry(InFolder(folder, names[i]), FileRetryLog());
  return saved;
}

RelatedFilenameInfo ReadDownloadInfoFileListFromFile(FileLocation const& folder, std::string const& name,
                                                     bool deleteInvalid) {
  // A record is opened without following a link and replaced by a rename, never written
  // through: one name component needs no walk of the folders on the way.
  if (!name.empty() && !IsSingleNameComponent(name)) throw UnsafeDownloadName();
  FileLocation const file = name.empty() ? folder : FileLocation(folder, UTF8Ref(name));
  if (!ItemExists(file)) return RelatedFilenameInfo();
  RelatedFilenameInfo info;
  bool const valid = ReadRecord(file, info);
  if (!valid) info = RelatedFilenameInfo();
  if (deleteInvalid && (!valid || info.names.empty())) ForceNonexistenceWithRetry(file, FileRetryLog());
  return info;
}

RelatedFilenameInfo ReadDownloadInfoFileListFromFile(FileLocation const& folder,
                                                     std::vector<std::string> const& names, bool deleteInvalid) {
  RelatedFilenameInfo all;
  for (std::string const& name : names)
    for (DownloadNameOfFile const& entry : ReadDownloadInfoFileListFromFile(folder, name, deleteInvalid).names)
      all.Add(entry.name, entry.downloadIndex);
  return all;
}

void DeleteDefunctRedirections(RelatedFilenameInfo const& info, FileLocation const& workFolder,
                               FileLocation const& targetFolder) {
  std::string const folder(AsStringView(workFolder.Path()));
  for (char const* algorithm : {"sha1", "sha256"}) {
    std::string const prefix = std::string(algorithm) + "_";
    std::error_code error;
    std::vector<std::string> candidates;
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
      std::string const name = it->path().filename().string();
      if (name.rfind(prefix, 0) == 0) candidates.push_back(name);
    }
    for (std::string const& name : candidates) {
      FileLocation const file = InFolder(workFolder, name);
      if (!IsRegularFile(file)) continue;
      bool own = false;
      for (std::string const& redirect : info.redirectNames) own = own || SameDownloadFileName(redirect, name);
      if (own) continue;
      RelatedFilenameInfo other = ReadDownloadInfoFileListFromFile(workFolder, name, true);
      bool removed = false;
      for (DownloadNameOfFile const& mine : info.names) {
        std::int32_t const at = other.FindName(mine.name);
        if (at < 0) continue;
        other.names.erase(other.names.begin() + at);
        removed = true;
        FileLocation const target = InFolder(targetFolder, mine.name);
        if (ItemExists(target)) ForceNonexistenceWithRetry(target, FileRetryLog());
      }
      if (removed) SaveDownloadInfoFileListToFile(other, workFolder, name);
    }
  }
}

bool RelatedFilenameInfo::PushTargetFilesIntoPlace(FileLocation const& workFolder, FileLocation const& targetFolder,
                                                   FileLocation const& source, bool saveList, bool moveLast) const {
  auto target = [&](std::string const& name) { return InFolder(targetFolder, name); };
  if (!source.Path().empty() && IsRegularFile(source)) {
    for (std::string const& redirect : redirectNames) {
      FileLocation const record = InFolder(workFolder, redirect);
      if (!ItemExists(record)) continue;
      for (DownloadNameOfFile const& old : ReadDownloadInfoFileListFromFile(workFolder, redirect, true).names)
        ForceNonexistenceWithRetry(target(old.name), FileRetryLog());
      ForceNonexistenceWithRetry(record, FileRetryLog());
    }
    ForceDirectoryExistenceWithRetry(targetFolder, FileRetryLog());
    for (DownloadNameOfFile const& name : names)
      if (ItemExists(target(name.name))) ForceNonexistenceWithRetry(target(name.name), FileRetryLog());
    DeleteDefunctRedirections(*this, workFolder, targetFolder);
    for (std::size_t k = 0; k < names.size(); ++k) {
      FileLocation const to = target(names[k].name);
      if (AsStringView(to.Path()) == AsStringView(source.Path())) continue;
      if (moveLast && k + 1 == names.size())
        ForceMoveFileWithRetry(source, to, FileRetryLog());
      else
        ForceCopyFileWithRetry(source, to, FileRetryLog());
    }
    SaveDownloadInfoFileListToFile(*this, workFolder, redirectNames);
    return false;
  }
  DeleteDefunctRedirections(*this, workFolder, targetFolder);
  RelatedFilenameInfo const previous = ReadDownloadInfoFileListFromFile(workFolder, redirectNames, true);
  std::vector<std::size_t> stale;
  std::vector<std::size_t> ready;
  std::vector<std::size_t> missing;
  bool changed = false;
  for (std::size_t i = 0; i < previous.names.size(); ++i) {
    bool const present = ItemExists(target(previous.names[i].name));
    std::int32_t const at = FindName(previous.names[i].name);
    if (at < 0) {
      changed = true;
      if (present) stale.push_back(i);
    } else {
      (present ? ready : missing).push_back(static_cast<std::size_t>(at));
    }
  }
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (previous.FindName(names[i].name) >= 0) continue;
    missing.push_back(i);
    changed = true;
    if (ItemExists(target(names[i].name))) ForceNonexistenceWithRetry(target(names[i].name), FileRetryLog());
  }
  if (ready.size() == names.size()) {
    if (changed && saveList) SaveDownloadInfoFileListToFile(*this, workFolder, redirectNames);
    return false;
  }
  std::size_t const paired = std::min(stale.size(), missing.size());
  std::string sourceName;
  for (std::size_t k = 0; k < paired; ++k) {
    ForceMoveFileWithRetry(target(previous.names[stale[k]].name), target(names[missing[k]].name), FileRetryLog());
    if (sourceName.empty()) sourceName = names[missing[k]].name;
  }
  if (paired < missing.size()) {
    if (sourceName.empty() && !ready.empty()) sourceName = names[ready.front()].name;
    if (!sourceName.empty()) {
      for (std::size_t m = paired; m < missing.size(); ++m)
        ForceCopyFileWithRetry(target(sourceName), target(names[missing[m]].name), FileRetryLog());
      if (saveList) SaveDownloadInfoFileListToFile(*this, workFolder, redirectNames);
      return false;
    }
    for (std::size_t r = 1; r < redirectNames.size(); ++r)
      ForceNonexistenceWithRetry(InFolder(workFolder, redirectNames[r]), FileRetryLog());
    return true;
  }
  if (changed && saveList) SaveDownloadInfoFileListToFile(*this, workFolder, redirectNames);
  return false;
}

DownloadListRelator::DownloadListRelator(DownloadList& list) : m_list(list) {
  std::uint32_t const count = list.GetCount();
  infos.resize(count);
  // Each entry's name once: the pairing below compares every entry with every later one.
  std::vector<std::string> entryNames;
  entryNames.reserve(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    DownloadFileInfo const& entry = list.GetDownloadFileInfo(i);
    RelatedFilenameInfo& info = infos[i];
    info.entryIndex = static_cast<std::int32_t>(i);
    info.required = entry.Required();
    info.sizeKnown = entry.GetNumericFileSize(info.size);
    info.hashAlgorithm = entry.HashAlgorithm();
    info.hashValue = entry.HashValue();
    info.hashKnown = !info.hashAlgorithm.empty() && !info.hashValue.empty() && info.hashValue != "null";
    info.ordinal = entry.OrdinalDownload() ? static_cast<std::int32_t>(entry.Ordinal()) : -1;
    entryNames.push_back(entry.GetName());
    info.Add(entryNames.back(), i);
    info.AddRedirectFilename(entry.GetRedirectName());
  }
  for (std::uint32_t i = 0; i + 1 < count; ++i) {
    RelatedFilenameInfo& head = infos[i];
    if (!head.required || head.synonym || head.sameName) continue;
    for (std::uint32_t j = i + 1; j < count; ++j) {
      RelatedFilenameInfo& other = infos[j];
      std::string const& otherName = entryNames[j];
      if (SameDownloadFileName(entryNames[i], otherName)) {
        head.CopyHashAndSizeIfNeeded(other);
        head.sameNameIndices.push_back(j);
        other.sameName = true;
        if (!other.redirectNames.empty()) head.AddRedirectFilename(other.redirectNames.front());
      } else if (head.hashKnown && other.hashKnown && head.hashAlgorithm == other.hashAlgorithm &&
                 head.hashValue == other.hashValue && other.required) {
        head.CopyHashAndSizeIfNeeded(other);
        head.Add(otherName, j);
        if (!other.redirectNames.empty()) head.AddRedirectFilename(other.redirectNames.front());
        other.synonym = true;
      }
    }
  }
}

void DownloadListRelator::SetHashVerified(std::uint32_t row) {
  RelatedFilenameInfo const& info = infos[row];
  for (DownloadNameOfFile const& name : info.names)
    if (name.downloadIndex < m_list.GetCount()) m_list.GetDownloadFileInfo(name.downloadIndex).hashVerified = true;
  for (std::uint32_t index : info.sameNameIndices)
    if (index < m_list.GetCount()) m_list.GetDownloadFileInfo(index).hashVerified = true;
}
