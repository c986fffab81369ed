#pragma once
// The bodies the scanner sends to the upload and delete endpoints, read from JSON. Every member
// is required; a missing one throws NoSuchJSONValue with its name, one of another type
// JSONValueFieldTypeMismatch, and text that is not one JSON object fails in the parser or as a
// type mismatch. Members beyond these are ignored.

#include <cstddef>
#include <string>
#include <string_view>
#include <system_error>

#include <boost/system/error_code.hpp>

#include "Core/StringFamily/UStringRef.h"

namespace zn {

// The largest body the scanner endpoints read: four short members fit many times over.
inline constexpr std::size_t kMaxScannerBodyBytes = 64 * 1024;

struct ScannerUploadRequest {
  std::string path;
  std::string fileset;
  bool transient = false;
  std::string app;
};

struct ScannerDeleteRequest {
  std::string hash;
};

ScannerUploadRequest JSONDeserializeUploadRequest(UStringRef<UTF8> const& text);
ScannerDeleteRequest JSONDeserializeDeleteRequest(UStringRef<UTF8> const& text);

// One file-name component: not empty, no "/", "\" or NUL, and neither "." nor "..".
bool IsSingleNameComponent(std::string_view name);

// The announced body length: the Content-Length text as a decimal number. Unknown when it is
// empty or holds anything but digits; TooLarge past the limit (however many digits).
enum class BodyLength { Known, Unknown, TooLarge };
BodyLength ParseContentLength(std::string_view text, std::size_t limit, std::size_t& length);

enum class JsonDeserializeError { ok = 0, parse_error = 1 };

class JsonDeserializeCategory : public boost::system::error_category {
 public:
  char const* name() const noexcept override { return "zn::JsonDeserialize"; }
  std::string message(int value) const override;
};

JsonDeserializeCategory const& GetJsonDeserializeCategory();
boost::system::error_code make_error_code(JsonDeserializeError value);

}  // namespace zn

namespace boost::system {
template <>
struct is_error_code_enum<zn::JsonDeserializeError> : std::true_type {};
}  // namespace boost::system
