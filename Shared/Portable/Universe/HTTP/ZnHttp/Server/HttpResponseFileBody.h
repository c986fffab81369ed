#pragma once
// The file of a file response: an open descriptor, its size and time, and the part of it that
// is sent. Opening below a root never follows a symbolic link, so a link placed in the served
// folder cannot lead a peer to a file outside it.

#include <cstdint>
#include <ctime>
#include <optional>

#include <boost/system/error_code.hpp>

#include "Universe/HTTP/ZnHttp/HTTPHeaders.h"
#include "Universe/HTTP/ZnHttp/HttpSessionPort.h"

class FileLocation;

namespace zn {

class HttpResponseFileBody {
 public:
  HttpResponseFileBody() = default;
  HttpResponseFileBody(HttpResponseFileBody&& other) noexcept { *this = std::move(other); }
  HttpResponseFileBody& operator=(HttpResponseFileBody&& other) noexcept;
  ~HttpResponseFileBody() { close(); }

  // Opens a regular file; another kind of item gives "bad file descriptor". The range is cut
  // to the file; one that selects nothing or the whole file is dropped.
  void open(FileLocation const& location, std::optional<ByteRange> range, boost::system::error_code& ec);
  // The same for a file below the root, each component opened without following a link (a
  // link gives "too many levels of symbolic links"); the root itself is trusted.
  // rootFolder, when not -1, is the root already open as a folder (it stays open).
  void open_beneath(FileLocation const& root, FileLocation const& location, std::optional<ByteRange> range,
                    boost::system::error_code& ec, int rootFolder = -1);
  void close();

  // 206 with "Content-Range" for a range, else 200; "Content-Length" and "Last-Modified".
  int ResponseHeader(HTTPHeaders& fields) const;

  int native_handle() const { return m_fd; }
  std::uint64_t size() const { return m_size; }
  std::optional<ByteRange> const& range() const { return m_range; }
  // The bytes sent: the range's length or the file size.
  std::uint64_t BodyLength() const { return m_range ? m_range->last - m_range->first + 1 : m_size; }

 private:
  void Adopt(int fd, std::optional<ByteRange> range, boost::system::error_code& ec);

  int m_fd = -1;
  std::uint64_t m_size = 0;
  std::time_t m_modified = 0;
  std::optional<ByteRange> m_range;
};

}  // namespace zn
