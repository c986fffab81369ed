// What a peer's file request names: the "Range" value and the request path. A range that is
// taken reads back the same from its own text; a path never leads above the file root, never
// keeps a "..", "." or empty component, a backslash or a NUL byte.

#include <string>
#include <string_view>

#include "Files/FileErrors.h"
#include "Universe/HTTP/FileServing/FileRequest.h"
#include "fuzz/FuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput(unsigned char const* data, std::size_t size) {
  std::string_view const input(reinterpret_cast<char const*>(data), size);

  if (std::optional<zn::ByteRange> const range = zn::ParseByteRange(input)) {
    fuzz::Check(input.size() > 6 && input[5] == '=', "a range from a value without \"bytes=\"");
    std::string const again = "bytes=" + std::to_string(range->first) + "-" + std::to_string(range->last);
    fuzz::Check(zn::ParseByteRange(again) == range, "a range does not read back from its own text");
  }

  static std::string const kRoot = "/srv/root";
  FileLocation const root(UTF8Ref(kRoot));
  for (char const* encoding : {"utf-8", "windows-1252"}) {
    try {
      FileLocation const made = zn::FileRequestLocation(root, input, encoding);
      UStringRef<UTF8> const text = made.Path();
      std::string const path(reinterpret_cast<char const*>(text.begin()), text.SizeInUnits());
      fuzz::Check(path.compare(0, kRoot.size(), kRoot) == 0 && (path.size() == kRoot.size() || path[kRoot.size()] == '/'),
                  "a request path leads out of the root");
      fuzz::Check(path.find('\\') == std::string::npos && path.find('\0') == std::string::npos,
                  "a backslash or NUL byte stays in a location");
      std::string_view rest = std::string_view(path).substr(kRoot.size());
      while (!rest.empty()) {
        rest.remove_prefix(1);
        std::string_view const part = rest.substr(0, rest.find('/'));
        fuzz::Check(!part.empty() && part != "." && part != "..", "an empty, \".\" or \"..\" component stays");
        rest.remove_prefix(part.size());
      }
    } catch (IllegalFileName const&) {
    } catch (std::exception const&) {
      // A bad escape or bytes the encoding cannot read: the request is answered 400.
    }
  }
  return 0;
}
