#include "Client/Downloads/Plugins/PluginFiles.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "Files/FileErrors.h"
#include "Formats/JSON/JSONParser.h"
#include "Processes/FileDescriptor.h"

bool IsProtectedItem(struct stat const& info) {
  bool const trustedOwner = info.st_uid == 0 || info.st_uid == geteuid();
  return trustedOwner && (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

PluginFileText ReadPluginFile(FileLocation const& location, bool requireProtected) {
  PluginFileText result;
  FileDescriptor const fd(open(location.LocalPath().Get(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!fd.IsOpen()) {
    if (errno == ELOOP) {
      result.problem = PluginFileText::Link;
      return result;
    }
    throw FileIOError(location, errno);
  }
  struct stat info {};
  if (fstat(fd.Get(), &info) != 0) throw FileIOError(location, errno);
  if (!S_ISREG(info.st_mode)) {
    result.problem = PluginFileText::NotRegular;
  } else if (requireProtected && !IsProtectedItem(info)) {
    result.problem = PluginFileText::Insecure;
  } else if (info.st_size > off_t(kMaximumPluginFileSize)) {
    result.problem = PluginFileText::TooLarge;
  }
  if (result.problem != PluginFileText::None) return result;
  // The size is read again as the bytes come: the file may grow while it is read.
  char buffer[4096];
  for (;;) {
    ssize_t const got = read(fd.Get(), buffer, sizeof buffer);
    if (got == -1 && errno == EINTR) continue;
    if (got == -1) throw FileIOError(location, errno);
    if (got == 0) break;
    if (result.text.size() + std::size_t(got) > kMaximumPluginFileSize) {
      result.text.clear();
      result.problem = PluginFileText::TooLarge;
      break;
    }
    result.text.append(buffer, std::size_t(got));
  }
  return result;
}

void WritePluginFile(FileLocation const& location, std::string_view text) {
  FileDescriptor const fd(open(location.LocalPath().Get(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!fd.IsOpen()) throw FileIOError(location, errno);
  struct stat info {};
  if (fstat(fd.Get(), &info) != 0) throw FileIOError(location, errno);
  if (!S_ISREG(info.st_mode)) throw NotAFileError::Found(location, S_ISDIR(info.st_mode));
  while (!text.empty()) {
    ssize_t const written = write(fd.Get(), text.data(), text.size());
    if (written == -1 && errno == EINTR) continue;
    if (written == -1) throw FileIOError(location, errno);
    text.remove_prefix(std::size_t(written));
  }
}

SharingPtr<JSONValue> ParsePluginJSON(UStringRef<UTF8> const& text) {
  std::string_view const bytes = AsStringView(text);
  if (bytes.find_first_not_of(" \t\r\n") == std::string_view::npos) throw NoJSONValue();
  return ParseJSONToTree(text);
}
