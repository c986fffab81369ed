#include "Universe/HTTP/ZnHttp/Server/HttpResponseFileBody.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <ctime>
#include <string>
#include <string_view>

#include "Files/FileLocation.h"
#include "Universe/HTTP/ZnHttp/CGIUtility.h"

namespace zn {

namespace {

boost::system::error_code Errno() { return boost::system::error_code(errno, boost::system::system_category()); }

// A path with a NUL byte: the system call would see a shorter name than the one asked for.
bool HoldsNul(FileLocation const& location) { return AsStringView(location.Path()).find('\0') != std::string_view::npos; }

}  // namespace

HttpResponseFileBody& HttpResponseFileBody::operator=(HttpResponseFileBody&& other) noexcept {
  if (this != &other) {
    close();
    m_fd = std::exchange(other.m_fd, -1);
    m_size = std::exchange(other.m_size, 0);
    m_modified = other.m_modified;
    m_range = std::exchange(other.m_range, std::nullopt);
  }
  return *this;
}

void HttpResponseFileBody::close() {
  if (m_fd >= 0) ::close(m_fd);
  m_fd = -1;
  m_size = 0;
  m_range.reset();
}

void HttpResponseFileBody::open(FileLocation const& location, std::optional<ByteRange> range,
                                boost::system::error_code& ec) {
  close();
  if (HoldsNul(location)) {
    ec = boost::system::errc::make_error_code(boost::system::errc::invalid_argument);
    return;
  }
  int const fd = ::open(location.LocalPath().Get(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    ec = Errno();
    return;
  }
  Adopt(fd, range, ec);
}

void HttpResponseFileBody::open_beneath(FileLocation const& root, FileLocation const& location,
                                        std::optional<ByteRange> range, boost::system::error_code& ec,
                                        int rootFolder) {
  close();
  std::string_view const base = AsStringView(root.Path());
  std::string_view const path = AsStringView(location.Path());
  if (HoldsNul(root) || HoldsNul(location)) {
    ec = boost::system::errc::make_error_code(boost::system::errc::invalid_argument);
    return;
  }
  // The location is made below the root by its text; what follows the root is walked here.
  if (path.compare(0, base.size(), base) != 0 || (path.size() > base.size() && base.size() > 0 &&
                                                  base.back() != '/' && path[base.size()] != '/')) {
    ec = boost::system::errc::make_error_code(boost::system::errc::no_such_file_or_directory);
    return;
  }
  // The components after the root, each as the view of the path between two slashes.
  auto const next = [&](std::size_t at) {
    while (at < path.size() && path[at] == '/') ++at;
    return at;
  };
  std::size_t at = next(base.size());
  bool const hasParts = at < path.size();
  int fd = hasParts && rootFolder >= 0 ? rootFolder
                                        : ::open(root.LocalPath().Get(), O_RDONLY | O_CLOEXEC | (hasParts ? O_DIRECTORY : 0));
  if (fd < 0) {
    ec = Errno();
    return;
  }
  // One text for every component's name, so that short names cost no allocation.
  std::string part;
  while (at < path.size()) {
    std::size_t const slash = path.find('/', at);
    std::size_t const end = slash == std::string_view::npos ? path.size() : slash;
    part.assign(path.substr(at, end - at));
    at = next(end);
    bool const last = at >= path.size();
    int const opened = ::openat(fd, part.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | (last ? 0 : O_DIRECTORY));
    int const error = errno;
    if (fd != rootFolder) ::close(fd);
    if (opened < 0) {
      // A folder component that is a link fails as "not a folder"; both mean a link here.
      ec = boost::system::error_code(error == ENOTDIR && !last ? ELOOP : error, boost::system::system_category());
      return;
    }
    fd = opened;
  }
  Adopt(fd, range, ec);
}

void HttpResponseFileBody::Adopt(int fd, std::optional<ByteRange> range, boost::system::error_code& ec) {
  struct stat status {};
  if (::fstat(fd, &status) != 0) {
    ec = Errno();
    ::close(fd);
    return;
  }
  if (!S_ISREG(status.st_mode)) {
    ec = boost::system::error_code(EBADF, boost::system::system_category());
    ::close(fd);
    return;
  }
  m_fd = fd;
  m_size = static_cast<std::uint64_t>(status.st_size);
  m_modified = status.st_mtim.tv_sec;
  m_range.reset();
  if (range) {
    std::uint64_t const end = m_size == 0 ? 0 : m_size - 1;
    ByteRange clipped{std::min(range->first, end), std::min(range->last, end)};
    bool const whole = clipped.first == 0 && clipped.last == end;
    if (clipped.last >= clipped.first && !whole && range->first <= end) {
      if (::lseek(m_fd, static_cast<off_t>(clipped.first), SEEK_SET) < 0) {
        ec = Errno();
        close();
        return;
      }
      m_range = clipped;
    }
  }
  ec = {};
}

int HttpResponseFileBody::ResponseHeader(HTTPHeaders& fields) const {
  int status = 200;
  if (m_range) {
    status = 206;
    fields.Add(UTF8Ref("Content-Range"), UTF8Ref("bytes " + std::to_string(m_range->first) + "-" +
                                                  std::to_string(m_range->last) + "/" + std::to_string(m_size)));
  }
  char length[24];
  auto const written = std::to_chars(length, length + sizeof length, BodyLength());
  fields.Add(HTTPHeaders::ContentLength, UTF8Ref(std::string_view(length, std::size_t(written.ptr - length))));
  // HTTP's own date form ending in "GMT" (RFC 9110) rather than the agent's "+0000" text, on
  // purpose: a peer's or scanner's HTTP client compares it in that form. The text of the last
  // file's time is kept: files asked for again and again are mostly the same few.
  thread_local CGIUtility::HttpDateText modified;
  fields.Add(UTF8Ref("Last-Modified"), UTF8Ref(modified.Of(m_modified)));
  return status;
}

}  // namespace zn
