/*
 * Looks up a content type by the last extension in a path, using a sorted map that the constructor
 * fills. The built-in entries go in first; then the optional text file is written from them, when
 * nothing exists at its path, or read to add extensions they lack. Standard exceptions from
 * handling that file are caught and at most logged, so the built-in entries stay usable.
 */
#include "Universe/HTTP/FileServing/ReadContentType.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "Core/Logging/LogPort.h"

namespace {

struct Entry {
  char const* extension;
  char const* type;
};

constexpr Entry kBuiltIn[] = {
#include "Universe/HTTP/FileServing/BuiltInContentTypes.inc"
};

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

[[noreturn]] void ThrowErrno(char const* what, std::string const& path) {
  throw std::system_error(errno, std::generic_category(), std::string(what) + " " + path);
}

}  // namespace

ReadContentType::ReadContentType(FileLocation const& contentTypesFile) : m_file(contentTypesFile) {
  PopulateContentTypeMap();
  if (m_file.Path().SizeInUnits() == 0) return;
  try {
    struct stat status {};
    // lstat looks at the name itself, so a link whose target is gone counts as present and goes to
    // the reading branch, where open reports the failure. Errors other than ENOENT go there too.
    if (::lstat(m_file.LocalPath().Get(), &status) != 0 && errno == ENOENT) {
      CreateFileContentTypeMap();
    } else {
      PopulateContentTypeMapFromFile();
    }
  } catch (std::exception const& error) {
    if (IsLogged("debug")) LogPortStream("debug") << "Creation of ContentTypeHeaders.txt failed: " << error.what();
  }
}

void ReadContentType::PopulateContentTypeMap() {
  for (Entry const& entry : kBuiltIn) m_table[entry.extension] = entry.type;
}

void ReadContentType::CreateFileContentTypeMap() const {
  std::string text;
  for (auto const& [extension, type] : m_table) text += extension + " , " + type + "\n";
  std::string const path(AsStringView(m_file.Path()));
  // A new file only: nothing that appeared there since (a link included) is written through.
  int const fd = ::open(m_file.LocalPath().Get(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) ThrowErrno("cannot create", path);
  std::size_t done = 0;
  while (done < text.size()) {
    ssize_t const wrote = ::write(fd, text.data() + done, text.size() - done);
    if (wrote < 0) {
      if (errno == EINTR) continue;
      // close may change errno, so the write's error is kept across it for ThrowErrno, which reads
      // errno.
      int const error = errno;
      ::close(fd);
      errno = error;
      ThrowErrno("cannot write", path);
    }
    done += static_cast<std::size_t>(wrote);
  }
  if (::close(fd) != 0) ThrowErrno("cannot write", path);
}

void ReadContentType::PopulateContentTypeMapFromFile() {
  std::string const path(AsStringView(m_file.Path()));
  int const fd = ::open(m_file.LocalPath().Get(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) ThrowErrno("cannot open", path);
  std::string text;
  char buffer[8192];
  for (;;) {
    ssize_t const got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      int const error = errno;
      ::close(fd);
      errno = error;
      ThrowErrno("cannot read", path);
    }
    if (got == 0) break;
    // Tested before appending, so text never grows past 1048576 bytes. Parsing waits for the whole
    // file, so a refused file adds no entries.
    if (text.size() + static_cast<std::size_t>(got) > kMaxFileBytes) {
      ::close(fd);
      throw std::length_error("the file " + path + " is larger than " + std::to_string(kMaxFileBytes) + " bytes");
    }
    text.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(fd);
  std::string_view rest = text;
  while (!rest.empty()) {
    std::size_t const end = rest.find('\n');
    std::string_view const line = rest.substr(0, end);
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    std::vector<std::string_view> parts;
    std::string_view pieces = line;
    for (;;) {
      std::size_t const comma = pieces.find(',');
      std::string_view const part = Trimmed(pieces.substr(0, comma));
      if (!part.empty()) parts.push_back(part);
      if (comma == std::string_view::npos) break;
      pieces.remove_prefix(comma + 1);
    }
    // The built-in entry, or else the first valid line for an extension, wins. Standing before the
    // count of parts, this also skips a malformed line for a known extension without logging it.
    if (!parts.empty() && m_table.count(std::string(parts[0])) != 0) continue;
    // Empty parts were dropped above, so ".x,,a/b" still gives two. A type with a comma inside
    // gives three and is rejected; a blank line gives none and is logged as an error too.
    if (parts.size() != 2) {
      if (IsLogged("debug")) LogPortStream("debug") << "Error occurred while reading ContentTypeHeaders.txt";
      continue;
    }
    m_table.emplace(std::string(parts[0]), std::string(parts[1]));
  }
}

std::string ReadContentType::GetContentType(FileLocation const& location) const {
  std::string const path(AsStringView(location.Path()));
  std::size_t const dot = path.rfind('.');
  // "/a/b.tar.gz" looks up ".gz"; "/v1.2/readme" looks up ".2/readme", which only an entry of
  // exactly that text would match.
  auto const found = m_table.find(dot == std::string::npos ? path : path.substr(dot));
  return found == m_table.end() ? std::string() : found->second;
}
