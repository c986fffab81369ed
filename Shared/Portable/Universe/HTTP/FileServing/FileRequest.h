#pragma once
// What a file request names: the file below the file root that its path leads to, and the
// byte range its "Range" field asks for.

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string_view>

#include "Files/FileLocation.h"
#include "Universe/HTTP/ZnHttp/HttpSessionPort.h"

namespace zn {

// A single range "bytes=F-L" ("bytes" in any case, both numbers decimal and within 64 bits).
// Anything else gives none, so the whole file is sent: an open end ("bytes=100-"), a list, a
// suffix ("bytes=-N", which names the file's last bytes and is never read as a first part).
std::optional<ByteRange> ParseByteRange(std::string_view value);

// A request path that holds a NUL byte, as it stands or decoded ("%00").
class NulInRequestPath : public std::invalid_argument {
 public:
  NulInRequestPath();
};

// The location below the root that the request path names: percent escapes decoded and read
// in the text encoding when the path holds a "%", split at "/" and "\", "." and empty parts
// dropped, ".." never rising above the root. Throws NulInRequestPath for a path that holds a NUL
// byte, IllegalFileName for a name no file can have, another exception for a bad escape or
// undecodable bytes.
FileLocation FileRequestLocation(FileLocation const& root, std::string_view path, char const* encoding);

}  // namespace zn
