// What the older serving path reads from a request's fields: the "Range" value, the throttle
// and dynamic-throttle fields and "X-Forwarded-For". A range that is taken starts with "bytes=",
// never ends before it starts and reads back the same from its own text; the throttle figures
// a connection applies never exceed the server's share, the percentage never exceeds 100 and a
// dynamic minimum never exceeds its maximum.
//
// Input: the "Range" value up to the first line feed, then one value per line for the fields
// below in order, then two bytes that choose the server's share.

#include <limits>
#include <map>
#include <string>
#include <string_view>

#include "Core/Ascii/AsciiNumerals.h"
#include "Universe/HTTP/Legacy/WritingHTTPConnectionPool.h"
#include "Universe/HTTP/ZnHttp/HTTPPlugIn.h"
#include "Universe/HTTP/ZnHttp/Server/HTTPServerConfiguration.h"
#include "fuzz/FuzzInput.h"

namespace {

constexpr char const* kFields[] = {"x-zln-download-bytespersecond", "x-zln-download-throttlegroup",
                                   "x-zln-dynamic-enabled",         "x-zln-dynamic-maxbytespersecond",
                                   "x-zln-dynamic-minbytespersecond", "x-zln-dynamic-percentage",
                                   "X-Forwarded-For"};

std::string_view NextLine(std::string_view& rest) {
  std::size_t const end = rest.find('\n');
  std::string_view const line = rest.substr(0, end);
  rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
  return line;
}

void CheckRange(std::string_view value) {
  std::optional<LegacyByteRange> range;
  try {
    range = ParseLegacyRange(value);
  } catch (InvalidRange const&) {
    return;
  } catch (NotANumeral const&) {
    return;
  } catch (NumeralTooLarge const&) {
    return;
  }
  if (!range) return;
  fuzz::Check(value.substr(0, 6) == "bytes=", "a range taken from a value without \"bytes=\"");
  fuzz::Check(range->first <= range->last, "a range that ends before it starts");
  std::string again = "bytes=" + std::to_string(range->first) + "-";
  if (range->last != std::numeric_limits<std::uint64_t>::max()) again += std::to_string(range->last);
  fuzz::Check(ParseLegacyRange(again) == range, "a range does not read back from its own text");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(unsigned char const* data, std::size_t size) {
  if (fuzz::OverCap(size, 4096)) return 0;
  std::string_view rest(reinterpret_cast<char const*>(data), size);
  CheckRange(NextLine(rest));

  HTTPHeaders headers;
  for (char const* name : kFields) {
    if (rest.empty()) break;
    std::string_view const value = NextLine(rest);
    headers.Add(UTF8Ref(name), UStringRef<UTF8>(reinterpret_cast<unsigned char const*>(value.data()),
                                                 reinterpret_cast<unsigned char const*>(value.data()) + value.size()));
  }
  std::uint64_t const share = rest.size() >= 2 ? (static_cast<unsigned char>(rest[0]) << 8 | static_cast<unsigned char>(rest[1])) : 0;

  IPAddressUnified const client = IPAddressUnified::IPv4(192, 0, 2, 7);
  HTTPThrottleSettings const settings = LoadThrottleSettings(headers, client);
  fuzz::Check(settings.dynamic.percentage <= 100, "a percentage above 100");
  fuzz::Check(ForwardedOrClientAddress(headers, client).IsValid(), "no address for the request");

  zn::HTTPServerConfiguration configuration;
  configuration.SendBackChannel = true;
  auto request = std::make_shared<HTTPRequestParameters>();
  request->headers = headers;
  request->clientAddress = client;
  fuzz::Check(request->GetForwardedOrClientIPAddress().IsValid(), "no forwarded address for the request");
  auto reader = std::make_unique<AsyncHTTPResponseReader>(HTTPResponse(200, UTF8Ref("")), ConstData());
  WritingHTTPConnection connection(request, std::move(reader), configuration, settings, false);
  std::map<std::string, std::uint64_t> groups;
  if (!settings.throttleGroup.empty()) groups[settings.throttleGroup] = 1 + share % 5;
  connection.UpdateBandwidthThrottling(0, 0, 0, share, groups);
  if (share != 0) {
    fuzz::Check(connection.BandwidthLimit() != 0 && connection.BandwidthLimit() <= share, "a limit beyond the server's share");
    fuzz::Check(connection.DynamicMaximum() != 0 && connection.DynamicMaximum() <= share,
                "a dynamic maximum beyond the server's share");
  }
  if (connection.DynamicMaximum() != 0) {
    fuzz::Check(connection.DynamicMinimum() <= connection.DynamicMaximum(), "a dynamic minimum above its maximum");
  }
  fuzz::Check(connection.TargetLoad() > 0 && connection.TargetLoad() <= 1, "a target load outside (0, 1]");
  return 0;
}
