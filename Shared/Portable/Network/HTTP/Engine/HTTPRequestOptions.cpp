#include "Network/HTTP/Engine/HTTPRequestOptions.h"

#include <string>
#include <string_view>

#include "Core/Streams/DataReceiver.h"
#include "Network/URL/URLEncoding.h"
#include "Network/URL/URLInfo.h"
#include "Strings/Transcoder.h"

namespace {

std::string Encoded(UStringRef<UTF8> const& text) {
  URLEncoder encoder(URLEncoder::Unreserved());
  AutoUString<UTF8> const encoded = ApplyFilter(text, encoder);
  return std::string(AsStringView(encoded.Ref()));
}

}  // namespace

ProxyInfo::~ProxyInfo() = default;
ProgressReceiver::~ProgressReceiver() = default;
void ProgressReceiver::ReceiveProgress(std::uint64_t, std::uint64_t) {}

TimeInterval const HTTPRequestOptions::NoTimeout{0};
Interruptor const HTTPRequestOptions::uninterruptor{};
ProgressReceiver HTTPRequestOptions::unprogressReceiver{};

CopiedUString<UTF8> ProxyString(UStringRef<UTF8> const& user, UStringRef<UTF8> const& password,
                                UStringRef<UTF8> const& server) {
  std::string const credentials = Encoded(user) + ":" + Encoded(password) + "@";
  std::string_view const text = AsStringView(server);
  std::size_t const mark = text.find("://");
  std::string result;
  if (mark != std::string_view::npos) {
    result = std::string(text.substr(0, mark + 3)) + credentials + std::string(text.substr(mark + 3));
  } else {
    result = credentials + std::string(text);
  }
  return CopiedUString<UTF8>(UTF8Ref(result));
}

HTTPRequestOptions& HTTPRequestOptions::SetProxy(ProxyInfo const& info) {
  if (info.ProxyServer().empty()) return *this;
  std::string const server =
      std::string(AsStringView(info.ProxyServer())) + ":" + std::to_string(info.ProxyPort());
  CopiedUString<UTF8> const password = info.ProxyPassword();
  if (!info.ProxyUser().empty() && !password.empty()) {
    proxy = ProxyString(info.ProxyUser(), password.Ref(), UTF8Ref(server));
  } else {
    proxy = CopiedUString<UTF8>(UTF8Ref(server));
  }
  proxySecure = info.ProxySecure();
  proxyDomain = CopiedUString<UTF8>(info.ProxyDomain());
  proxyExceptions = CopiedUString<UTF8>(info.ProxyExceptions());
  return *this;
}

HTTPRequestOptions& HTTPRequestOptions::SetHTTPServerHostFromURL(URL const& url) {
  URLInfo const info(url.UText());
  if (!info.HasAuthority()) {
    serverHost = CopiedUString<UTF8>(url.UText());
    return *this;
  }
  std::string host(AsStringView(info.UHost()));
  if (info.HasPort()) {
    URLEncodedData const authority = info.Authority();
    std::string_view const text = AsStringView(authority.UText());
    host += ':';
    host.append(text.substr(text.rfind(':') + 1));
  }
  serverHost = CopiedUString<UTF8>(UTF8Ref(host));
  return *this;
}
