#include "Files/TemporaryLocations.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <string>

#include "Core/ExceptionPL.h"
#include "Core/StringFamily/LocalCodePage.h"
#include "Files/ExaminedPath.h"
#include "Files/FileErrors.h"
#include "Files/FileInfo.h"
#include "Files/FileUtilities.h"
#include "Files/SystemRoot.h"

namespace {

// The room of the template buffer, its terminating zero included.
constexpr std::size_t kTemplateRoom = 1024;

FileLocation SystemFolder(char const* path) { return FileLocation(UTF8Ref(SystemRoot::Resolve(path))); }

FileLocation MakeTemporaryFolder() {
  FileLocation folder = SystemFolder("/var/tmp");
  CreateDirectoryTree(folder);
  return folder;
}

FileLocation FolderForHint(FileLocation const& hint) {
  hint.RequireNonEmpty();
  return FilePathChecks::LeadsToDirectory(FilePathChecks::Examine(hint)) ? hint : hint.Parent();
}

}  // namespace

FileLocation TemporaryFileDirLocation() {
  static FileLocation const folder = MakeTemporaryFolder();
  return folder;
}

void InitializeTemporaryFileDirLocation() { CreateDirectoryTree(TemporaryFileDirLocation()); }

FileLocation UISessionDefaultDirectory(UStringRef<UTF8> const& name) {
  FileLocation const folder = SystemFolder("/var/tmp/ZLN/ClientUI");
  return name.empty() ? folder : FileLocation(folder, name);
}

namespace MacintoshPlatform {

::FileLocation CreateUniqueFileOrDirLocation(::FileLocation const& folder, UStringRef<UTF8> const& prefix,
                                             CreateType::Value type) {
  folder.RequireNonEmpty();
  std::string text(AsStringView(folder.Path()));
  if (text.back() != '/') text += '/';
  text += AsStringView(prefix);
  text += "XXXXXX";
  AutoUString<Local8Bit> const local = LocalFromUTF8(UTF8Ref(text));
  if (local.SizeInUnits() >= kTemplateRoom) throw CreateUniqueFileLocationFailed(int(type));
  std::array<char, kTemplateRoom> name{};
  std::copy(local.begin(), local.end(), name.begin());
  if (type == CreateType::File) {
    int const fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd == -1) throw CreateUniqueFileLocationFailed(int(type));
    ::close(fd);
  } else if (::mkdtemp(name.data()) == nullptr) {
    throw CreateUniqueFileLocationFailed(int(type));
  }
  std::string_view const made(name.data());
  ::FileLocation result(UTF8FromLocal(UStringRef<Local8Bit>(made.data(), made.data() + made.size())));
  result.SetContentEncoding(folder.ContentEncoding());
  return result;
}

}  // namespace MacintoshPlatform

FileLocation CreateUniqueFileLocation(FileLocation const& folder, UStringRef<UTF8> const& prefix) {
  return MacintoshPlatform::CreateUniqueFileOrDirLocation(folder, prefix,
                                                          MacintoshPlatform::CreateType::File);
}

FileLocation CreateUniqueDirLocation(FileLocation const& folder, UStringRef<UTF8> const& prefix) {
  return MacintoshPlatform::CreateUniqueFileOrDirLocation(folder, prefix,
                                                          MacintoshPlatform::CreateType::Directory);
}

FileLocation CreateUniquePipeLocation(FileLocation const&, UStringRef<UTF8> const&) {
  throw ExceptionPL(UTF8Ref("unimplemented"));
}

FileLocation CreateUniqueFileLocation(UStringRef<UTF8> const& prefix) {
  FileLocation const folder = TemporaryFileDirLocation();
  CreateDirectoryTree(folder);
  return CreateUniqueFileLocation(folder, prefix);
}

FileLocation CreateUniquePipeLocation(UStringRef<UTF8> const& prefix) {
  FileLocation const folder = TemporaryFileDirLocation();
  CreateDirectoryTree(folder);
  return CreateUniquePipeLocation(folder, prefix);
}

FileLocation CreateUniqueFileLocationWithHint(FileLocation const& hint, UStringRef<UTF8> const& prefix) {
  return CreateUniqueFileLocation(FolderForHint(hint), prefix);
}

FileLocation LocationForTemporaryFile() { return CreateUniqueFileLocation(UTF8Ref("temp")); }

FileLocation LocationForTemporaryFile(FileLocation const& hint) {
  return CreateUniqueFileLocationWithHint(hint, UTF8Ref("temp"));
}

bool MakeTemporaryFileLocation(FileLocation& location, UStringRef<UTF8> const& prefix) {
  try {
    location = CreateUniqueFileLocation(prefix.empty() ? UTF8Ref("zelnor") : prefix);
    return true;
  } catch (...) {
    return false;
  }
}
