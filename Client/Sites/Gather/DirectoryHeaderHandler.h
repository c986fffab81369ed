#pragma once
// The header handler of a site's directory request: it tells the relay which version of the
// site the agent holds, and takes from the reply the relay's date, the base URL of single
// files and the URLs (and size) of the full-site and difference archives. The engine hands the
// reply's header block over in lower case, so every value arrives in lower case.

#include <cstdint>
#include <string>

#include "Network/HTTP/HeaderHandler.h"

class DirectoryHeaderHandler : public HeaderHandler {
 public:
  // The many-version text is empty when every component is 0.
  DirectoryHeaderHandler(std::uint32_t clientSiteVersion, bool clientValid, LengthCallback progress,
                         UStringRef<UTF8> const& applicationName, std::string clientManyVersion);
  ~DirectoryHeaderHandler() override;

  void ProcessResponseHeader(UStringRef<UTF8> const& headerBlock) override;
  void ProcessRequestHeader(CopiedUString<UTF8>& request) override;

  // The scheme, host and port of the request URL with the path of the value; the value's own
  // scheme, host, port, query and fragment are dropped. Empty for an empty value; a value that
  // is no URL comes back unchanged.
  static std::string MergeHostWithPath(std::string const& requestURL, std::string const& value);

  // A value longer than this is cut: no header the relay sends is near it.
  static constexpr std::size_t kMaxValueLength = 8192;

  std::uint32_t clientSiteVersion;
  bool clientValid;
  std::string clientManyVersion;

  // A header absent from the reply leaves its field as it was.
  std::string directoryDate;
  std::string fileBase;
  std::string diffURL;
  std::string fullSiteURL;
  std::uint64_t fullSiteSize = 0;
};

// The value of the first header of that name (lower case, with its colon) that begins the
// block or follows a CR or LF: spaces and tabs after the name skipped, up to the first NUL, CR
// or LF, at most `maxLength` bytes. False when no line begins with the name.
bool FindDirectoryHeader(std::string_view block, std::string_view name, std::string& value,
                         std::size_t maxLength = DirectoryHeaderHandler::kMaxValueLength);
// The decimal digits at the start of the value; a number beyond 64 bits reads as the largest.
std::uint64_t LeadingDecimal(std::string_view value);
