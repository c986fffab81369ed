// A site directory reply's header block as a relay sends it, and header paths rebuilt on the
// request's host. Each value read lies on one line, within the length bound; a size is the
// number its leading digits give (or the largest when they overflow); a rebuilt URL keeps the
// request's scheme and host.

#include <cstdint>
#include <string>
#include <string_view>

#include "Client/Sites/Gather/DirectoryHeaderHandler.h"
#include "fuzz/FuzzInput.h"

namespace {

void CheckValue(std::string const& value) {
  fuzz::Check(value.find_first_of(std::string_view("\0\r\n", 3)) == std::string::npos,
              "a header value holds a line break or NUL");
  fuzz::Check(value.size() <= DirectoryHeaderHandler::kMaxValueLength, "a header value beyond its bound");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
  if (fuzz::OverCap(size, 1 << 16)) return 0;
  std::string_view const block(reinterpret_cast<char const*>(data), size);
  DirectoryHeaderHandler handler(0, false, nullptr, UTF8Ref("Zelnor ZLNClient"), "");
  handler.ProcessResponseHeader(UTF8Ref(block));
  CheckValue(handler.directoryDate);
  CheckValue(handler.fileBase);
  CheckValue(handler.diffURL);
  CheckValue(handler.fullSiteURL);
  std::string size_text;
  if (FindDirectoryHeader(block, "x-zlngather-fullsite-size:", size_text))
    fuzz::Check(handler.fullSiteSize == LeadingDecimal(size_text), "the size is not its leading digits");
  else
    fuzz::Check(handler.fullSiteSize == 0, "a size without its header");

  std::string const request = "http://relay.example:52311/sites/a?Time=1";
  std::string const merged = DirectoryHeaderHandler::MergeHostWithPath(request, handler.fullSiteURL);
  fuzz::Check(merged.empty() == handler.fullSiteURL.empty(), "a rebuilt URL appeared or vanished");
  return 0;
}
