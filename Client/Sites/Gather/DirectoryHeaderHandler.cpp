/*
 * Adds the site's version state to a directory request and picks the relay's values out of the
 * reply. The request and response hooks each run the base handler first, then do their own part.
 * FindDirectoryHeader scans the raw block without building a header map, LeadingDecimal reads the
 * size without throwing, and MergeHostWithPath moves a reply's URL onto the host that was asked.
 */
#include "Client/Sites/Gather/DirectoryHeaderHandler.h"

#include <limits>
#include <stdexcept>
#include <utility>

#include "Network/URL/URL.h"
#include "Network/URL/URLBuilder.h"
#include "Network/URL/URLInfo.h"
#include "Network/URL/URLPath.h"

namespace {

constexpr std::uint32_t kNoVersion = 4'294'967'295u;

void AppendLine(CopiedUString<UTF8>& request, std::string const& line) { request += UTF8Ref(line + "\r\n"); }

}  // namespace

bool FindDirectoryHeader(std::string_view block, std::string_view name, std::string& value, std::size_t maxLength) {
  if (name.empty()) return false;
  std::size_t from = 0;
  while (true) {
    std::size_t const at = block.find(name, from);
    if (at == std::string_view::npos) return false;
    // A hit in the middle of a line, such as the name quoted inside another header's value, is no
    // header: the search goes on one byte further.
    if (at == 0 || block[at - 1] == '\r' || block[at - 1] == '\n') {
      std::size_t position = at + name.size();
      while (position < block.size() && (block[position] == ' ' || block[position] == '\t')) ++position;
      std::size_t end = position;
      while (end < block.size() && block[end] != '\0' && block[end] != '\r' && block[end] != '\n') ++end;
      value.assign(block.substr(position, std::min(end - position, maxLength)));
      return true;
    }
    from = at + 1;
  }
}

std::uint64_t LeadingDecimal(std::string_view value) {
  std::uint64_t number = 0;
  for (char const c : value) {
    if (c < '0' || c > '9') break;
    unsigned const digit = unsigned(c - '0');
    // Tests before multiplying, so the product cannot wrap. With 1844674407370955161 read so far,
    // a following 5 still fits and gives the largest 64-bit number, while a 6 returns that largest
    // number early.
    if (number > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return std::numeric_limits<std::uint64_t>::max();
    number = number * 10 + digit;
  }
  return number;
}

DirectoryHeaderHandler::DirectoryHeaderHandler(std::uint32_t clientSiteVersion_, bool clientValid_,
                                               LengthCallback progress, UStringRef<UTF8> const& applicationName,
                                               std::string clientManyVersion_)
    : HeaderHandler(std::move(progress), applicationName),
      clientSiteVersion(clientSiteVersion_),
      clientValid(clientValid_),
      clientManyVersion(std::move(clientManyVersion_)) {}

DirectoryHeaderHandler::~DirectoryHeaderHandler() = default;

void DirectoryHeaderHandler::ProcessRequestHeader(CopiedUString<UTF8>& request) {
  HeaderHandler::ProcessRequestHeader(request);
  AppendLine(request, "x_zelnor_directory: signed");
  AppendLine(request, "Pragma: no-cache");
  AppendLine(request, "Cache-Control: no-cache");
  // The largest 32-bit value stands for having no version to report, so the line is left out; 0 is
  // sent like any other version.
  if (clientSiteVersion != kNoVersion)
    AppendLine(request, "x_zelnor_client_site_version: " + std::to_string(clientSiteVersion));
  if (!clientManyVersion.empty()) AppendLine(request, "x_zelnor_client_site_many_version: " + clientManyVersion);
  if (clientValid) AppendLine(request, "x_zelnor_client_valid: true");
}

void DirectoryHeaderHandler::ProcessResponseHeader(UStringRef<UTF8> const& headerBlock) {
  HeaderHandler::ProcessResponseHeader(headerBlock);
  std::string_view const block = AsStringView(headerBlock);
  FindDirectoryHeader(block, "x-zelnor-directory-server-date:", directoryDate);
  FindDirectoryHeader(block, "x-zln-http-local-addr:", fileBase);
  FindDirectoryHeader(block, "x-zlngather-fullsite-url:", fullSiteURL);
  std::string size;
  if (FindDirectoryHeader(block, "x-zlngather-fullsite-size:", size)) fullSiteSize = LeadingDecimal(size);
  FindDirectoryHeader(block, "x-zlngather-diffsite-url:", diffURL);
}

std::string DirectoryHeaderHandler::MergeHostWithPath(std::string const& requestURL, std::string const& value) {
  if (value.empty()) return {};
  try {
    URL const request(UTF8Ref(requestURL));
    URL const header(UTF8Ref(value));
    URLInfo const info(header);
    URLBuilder builder{URLInfo(request)};
    // The builder starts from the request URL, so its query must go, or the request's random query
    // and version digest would cling to the archive URL.
    builder.RemoveQuery().RemoveFragment();
    if (info.HasPath())
      builder.Path(info.Path());
    else
      builder.RemovePath();
    URL const merged = builder.Finish();
    return std::string(AsStringView(merged.UText()));
  } catch (std::exception const&) {
    return value;
  }
}
