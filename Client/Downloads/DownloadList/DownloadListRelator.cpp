#include "Client/Downloads/DownloadList/DownloadListRelator.h"

#include <sys/stat.h>

#include "Client/Downloads/DownloadList/DownloadList.h"
#include "Files/FileUtilities.h"

namespace {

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

bool RelatedFilenameInfo::PushTargetFilesIntoPlace(FileLocation const&, FileLocation const& targetFolder,
                                                   FileLocation const& source, bool, bool) const {
  if (source.Path().empty() || !IsRegularFile(source)) return true;
  ForceDirectoryExistenceWithRetry(targetFolder, FileRetryLog());
  for (DownloadNameOfFile const& name : names) {
    FileLocation const target = MakeSafeSubLocationNoFollow(targetFolder, UTF8Ref(name.name));
    if (target == source) continue;
    ForceCopyFileWithRetry(source, target, FileRetryLog());
  }
  return false;
}

DownloadListRelator::DownloadListRelator(DownloadList& list) : m_list(list) {
  std::uint32_t const count = list.GetCount();
  infos.resize(count);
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
    info.Add(entry.GetName(), i);
    info.AddRedirectFilename(entry.GetRedirectName());
  }
  for (std::uint32_t i = 0; i + 1 < count; ++i) {
    RelatedFilenameInfo& head = infos[i];
    if (!head.required || head.synonym || head.sameName) continue;
    for (std::uint32_t j = i + 1; j < count; ++j) {
      RelatedFilenameInfo& other = infos[j];
      std::string const otherName = list.GetDownloadFileInfo(j).GetName();
      if (SameDownloadFileName(list.GetDownloadFileInfo(i).GetName(), otherName)) {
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
