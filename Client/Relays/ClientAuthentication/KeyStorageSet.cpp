#include "Client/Relays/ClientAuthentication/KeyStorageSet.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "Client/Relays/ClientAuthentication/ClientAuthentication.h"
#include "Files/FileErrors.h"
#include "Files/FileStrings.h"

namespace {

using namespace KeyStorageFiles;

CertificateSetMoveObserver sObserver = nullptr;

constexpr std::uint64_t kMarkerLimit = 4096;

std::string PathIn(FileLocation const& folder, std::string_view name) {
  auto const path = FileLocation(folder, UTF8Ref(name)).LocalPath();
  return std::string(reinterpret_cast<char const*>(path.begin()), path.SizeInUnits());
}

bool PathExists(std::string const& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0;
}

void SyncKeyFolder(FileLocation const& folder) {
  auto const path = folder.LocalPath();
  std::string const text(reinterpret_cast<char const*>(path.begin()), path.SizeInUnits());
  int const fd = ::open(text.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

class Mover {
 public:
  explicit Mover(FileLocation const& folder) : m_folder(folder) {}

  void Move(std::string_view from, std::string_view to) {
    if (sObserver) sObserver(m_count);
    ++m_count;
    std::string const source = PathIn(m_folder, from);
    if (::rename(source.c_str(), PathIn(m_folder, to).c_str()) != 0) {
      throw FileIOError(FileLocation(m_folder, UTF8Ref(to)), errno);
    }
  }

  void Remove(std::string_view name) {
    if (sObserver) sObserver(m_count);
    ++m_count;
    std::string const path = PathIn(m_folder, name);
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) throw FileIOError(FileLocation(m_folder, UTF8Ref(name)), errno);
  }

  bool Has(std::string_view name) const { return PathExists(PathIn(m_folder, name)); }

 private:
  FileLocation const& m_folder;
  int m_count = 0;
};

std::string MarkerText(CertificateSetContents const& contents) {
  std::string text = contents.update ? "update\n" : "exchange\n";
  if (contents.customRoot) text += "root\n";
  if (contents.token) text += "token\n";
  return text;
}

bool ReadMarker(std::string const& text, CertificateSetContents& contents) {
  contents = CertificateSetContents();
  std::size_t at = 0;
  bool first = true;
  while (at < text.size()) {
    std::size_t const end = text.find('\n', at);
    if (end == std::string::npos) return false;
    std::string const line = text.substr(at, end - at);
    at = end + 1;
    if (first) {
      if (line == "update") {
        contents.update = true;
      } else if (line != "exchange") {
        return false;
      }
      first = false;
    } else if (line == "root") {
      contents.customRoot = true;
    } else if (line == "token") {
      contents.token = true;
    } else {
      return false;
    }
  }
  return !first;
}

// The staged file goes in place of the target; in an update the target goes to its legacy
// name first. Done already when nothing is staged under that name.
void ReplaceStaged(Mover& mover, std::string_view target, std::string_view legacy, bool update) {
  if (!mover.Has(KeyStorageStagingName(target))) return;
  if (update && mover.Has(target)) mover.Move(target, legacy);
  mover.Move(KeyStorageStagingName(target), target);
}

void FinishSet(FileLocation const& folder, CertificateSetContents const& contents) {
  Mover mover(folder);
  if (contents.update) {
    ReplaceStaged(mover, kCertificate, kCertificateLegacy, true);
    ReplaceStaged(mover, kCACertificate, kCACertificateLegacy, true);
    if (contents.customRoot) {
      ReplaceStaged(mover, kCustomRoot, kCustomRootLegacy, true);
    } else if (mover.Has(kCustomRoot)) {
      // The new certificate came without a custom root: the old one is kept only as legacy.
      mover.Move(kCustomRoot, kCustomRootLegacy);
    }
  } else {
    for (char const* legacy : {kCertificateLegacy, kCACertificateLegacy, kCustomRootLegacy}) {
      if (mover.Has(legacy)) mover.Remove(legacy);
    }
    ReplaceStaged(mover, kKey, "", false);
    ReplaceStaged(mover, kCertificate, "", false);
    ReplaceStaged(mover, kCACertificate, "", false);
    if (contents.customRoot) ReplaceStaged(mover, kCustomRoot, "", false);
  }
  if (contents.token) ReplaceStaged(mover, kToken, "", false);
  SyncKeyFolder(folder);
  mover.Remove(kCertificateSetMarker);
  SyncKeyFolder(folder);
}

}  // namespace

void SetCertificateSetMoveObserver(CertificateSetMoveObserver observer) { sObserver = observer; }

void CommitCertificateSet(FileLocation const& keyStorage, CertificateSetContents const& contents) {
  SyncKeyFolder(keyStorage);
  WriteKeyStorageFile(keyStorage, kCertificateSetMarker, MarkerText(contents));
  SyncKeyFolder(keyStorage);
  FinishSet(keyStorage, contents);
}

void DiscardStagedCertificateSet(FileLocation const& keyStorage) {
  for (char const* name : {kCertificate, kCACertificate, kCustomRoot, kToken, kKey}) {
    ::unlink(PathIn(keyStorage, KeyStorageStagingName(name)).c_str());
  }
}

void RecoverKeyStorage(FileLocation const& keyStorage) {
  try {
    std::string const marker = PathIn(keyStorage, kCertificateSetMarker);
    if (!PathExists(marker)) {
      DiscardStagedCertificateSet(keyStorage);
      return;
    }
    CertificateSetContents contents;
    std::string const text =
        ReadRegularFileIntoRawString(FileLocation(keyStorage, UTF8Ref(kCertificateSetMarker)), kMarkerLimit);
    if (!ReadMarker(text, contents)) {
      // Not a marker this agent wrote: nothing of it is trusted.
      ::unlink(marker.c_str());
      DiscardStagedCertificateSet(keyStorage);
      return;
    }
    FinishSet(keyStorage, contents);
  } catch (...) {
  }
}
