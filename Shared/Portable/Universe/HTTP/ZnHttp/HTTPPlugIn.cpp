#include "Universe/HTTP/ZnHttp/HTTPPlugIn.h"

#include <string_view>

#include "Core/Ascii/Ascii.h"
#include "Core/Logging/LogPort.h"
#include "Network/Address/IPAddressText.h"
#include "Network/URL/URLInfo.h"
#include "Network/URL/URLPath.h"
#include "Platform/ConfigurationKeys.h"

namespace {

std::string_view View(UStringRef<UTF8> const& text) {
  return std::string_view(reinterpret_cast<char const*>(text.begin()), text.SizeInUnits());
}

}  // namespace

HTTPPlugInInterface::~HTTPPlugInInterface() = default;

IPAddressUnified HTTPPlugInInterface::GetForwardedOrClientIPAddress() const {
  return ForwardedOrClientAddress(Headers(), GetClientIPAddress());
}

IPAddressUnified ForwardedOrClientAddress(HTTPHeaders const& fields, IPAddressUnified const& client) {
  std::string_view forwarded = View(fields.ValueOrEmpty(UTF8Ref("X-Forwarded-For")));
  std::size_t const comma = forwarded.find(',');
  if (comma != std::string_view::npos) forwarded = forwarded.substr(0, comma);
  // An empty text would read as 0.0.0.0: without an entry the client's address stands.
  if (!forwarded.empty()) {
    IPAddressUnified const parsed = TryUTextToIPAddress(UTF8Ref(forwarded));
    if (parsed.IsValid()) return parsed;
  }
  return client;
}

HTTPPlugIn::HTTPPlugIn(UStringRef<UTF8> const& path, ThreadingModel model) : m_model(model) {
  m_paths.emplace_back(View(path));
  LoadThreadLimit();
}

HTTPPlugIn::HTTPPlugIn(std::vector<std::string> paths, ThreadingModel model) : m_paths(std::move(paths)), m_model(model) {
  LoadThreadLimit();
}

HTTPPlugIn::~HTTPPlugIn() = default;

void HTTPPlugIn::LoadThreadLimit() {
  std::string const first = FirstPath();
  ConfigurationNumber limit(kConfigurationClient, UTF8Ref("HTTPServer"), UTF8Ref("ThreadLimit"), UTF8Ref(first),
                            kDefaultThreadLimit);
  m_threadLimit = limit.Value();
}

void HTTPPlugIn::AddPath(UStringRef<UTF8> const& path) { m_paths.emplace_back(View(path)); }

std::string HTTPPlugIn::MetricRoute(URLInfo const& url) {
  if (!url.HasPath()) return std::string();
  return PathMatchingTarget(url.Path());
}

bool HTTPPlugIn::TryIncrementThreadCount() {
  auto running = m_running.Acquire();
  unsigned int const n = *running;
  if (n >= m_threadLimit) {
    if (IsLogged("critical")) {
      LogPortStream("critical") << "Server could be busy. " << "The HTTP threads limit of " << m_threadLimit
                                << " for the internal '" << FirstPath() << "' service has been reached. ";
    }
    return false;
  }
  *running = n + 1;
  if (static_cast<std::uint64_t>(n) < static_cast<std::uint64_t>(m_threadLimit) * 90 / 100) return true;
  if (FirstPath() == "api" && IsLogged("critical")) {
    LogPortStream("critical") << "Thread pool is going over 90%. " << "The number of running HTTP threads is "
                              << n + 1 << ". The internal '" << FirstPath() << "' service limit for HTTP threads is "
                              << m_threadLimit << ". ";
  }
  return true;
}

void HTTPPlugIn::DecrementThreadCount() {
  auto running = m_running.Acquire();
  if (*running > 0) --*running;
}

std::string HTTPPlugIn::PathMatchingTarget(URLPath const& path) const {
  std::string_view rest = View(path.UText());
  if (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
  for (std::string const& candidate : m_paths) {
    if (candidate.size() > rest.size()) continue;
    if (Ascii::EqualIgnoringCase(ConstData(rest.substr(0, candidate.size())), ConstData(std::string_view(candidate))))
      return candidate;
  }
  return std::string();
}

std::string HTTPPlugInExceptionText() {
  try {
    throw;
  } catch (DebuggableException const& e) {
    return std::string(View(e.uwhat()));
  } catch (std::exception const& e) {
    return e.what();
  } catch (...) {
    return "No diagnostic message available";
  }
}

bool IsRefererValid(HTTPPlugInInterface const& request) {
  HTTPHeaders const& fields = request.Headers();
  std::string_view const host = View(fields.ValueOrEmpty(UTF8Ref("Host")));
  std::string_view const referer = View(fields.ValueOrEmpty(UTF8Ref("Referer")));
  if (!referer.empty()) return referer.find(host) != std::string_view::npos;
  std::string_view const origin = View(fields.ValueOrEmpty(UTF8Ref("Origin")));
  if (!origin.empty()) return origin.find(host) != std::string_view::npos;
  return true;
}

HTTPResponse RedirectToHttpsResponse(HTTPPlugInInterface const& request) {
  return RedirectToHttpsResponse(request.GetURL(), request.Headers());
}
