#include "Network/HTTP/RequestText.h"

#include <algorithm>

#include "Core/Ascii/AsciiNumerals.h"
#include "Formats/MIME/MessageReader.h"

// The request text is written piece by piece rather than through the message formatter: it goes
// on the wire, so a translation of a format string must never be able to change it.

namespace {

constexpr std::uint16_t DefaultPort(bool useTls) { return useTls ? 443 : 80; }

UStringRef<UTF8> Digits(ConstDataOfCapacity<10> const& digits) {
  return UStringRef<UTF8>(digits.begin(), digits.end());
}

void AppendPortSuffix(CopiedUString<UTF8>& text, std::uint16_t port, bool useTls) {
  if (port == DefaultPort(useTls)) return;
  text += static_cast<unsigned char>(':');
  text += Digits(MakeAsciiDecimalNumeral(port));
}

}  // namespace

void prepareRequestCommand(CopiedUString<UTF8>& request, enumHttpMethod method,
                           HttpRequestTarget const& target) {
  request.erase(0);
  bool const hasBody = method == HttpMethodPOST || method == HttpMethodPUT;
  if (method == HttpMethodGET || hasBody) {
    request += HttpMethodText(method);
    request += static_cast<unsigned char>(' ');
  }
  if (!target.useProxy) {
    request += target.path;
    request += UTF8Ref(" HTTP/1.0\r\nConnection: Keep-Alive\r\n");
  } else if (method == HttpMethodGET && target.isConnect) {
    request.erase(0);
    request += UTF8Ref("CONNECT ");
    request += target.host;
    request += static_cast<unsigned char>(':');
    request += Digits(MakeAsciiDecimalNumeral(target.port));
    request += UTF8Ref(" HTTP/1.0\r\nProxy-Connection: Keep-Alive\r\n");
  } else {
    request += target.useTls ? UTF8Ref("https://") : UTF8Ref("http://");
    request += target.host;
    AppendPortSuffix(request, target.port, target.useTls);
    request += target.path;
    request += UTF8Ref(" HTTP/1.0\r\nProxy-Connection: Keep-Alive\r\n");
  }
  if (hasBody) {
    auto const length = MakeAsciiDecimalNumeral64(target.contentLength);
    request += UTF8Ref("Content-Length: ");
    request += UStringRef<UTF8>(length.begin(), length.end());
    request += UTF8Ref("\r\n");
  }
  request += UTF8Ref("Host: ");
  request += target.host;
  AppendPortSuffix(request, target.port, target.useTls);
  request += UTF8Ref("\r\nAccept: */*\r\n");
  if (!target.authorization.empty()) {
    request += UTF8Ref("Authorization: ");
    request += target.authorization;
    request += UTF8Ref("\r\n");
  }
  if (!target.proxyAuthorization.empty()) {
    request += UTF8Ref("Proxy-Authorization: ");
    request += target.proxyAuthorization;
    request += UTF8Ref("\r\n");
  }
}

AutoUString<UTF8> prepareRequestCommand(enumHttpMethod method, UStringRef<UTF8> const& host,
                                        std::uint16_t port, UStringRef<UTF8> const& path, bool useTls,
                                        bool useProxy, bool isConnect, UStringRef<UTF8> const& authorization,
                                        UStringRef<UTF8> const& proxyAuthorization,
                                        std::uint64_t contentLength) {
  CopiedUString<UTF8> request;
  prepareRequestCommand(request, method,
                        HttpRequestTarget{host, port, path, useTls, useProxy, isConnect, authorization,
                                          proxyAuthorization, contentLength});
  return request.Release();
}

namespace {

// The request line of the handler-driven GET lives in a fixed buffer; what does not fit is cut.
class RequestLineBuffer {
 public:
  static constexpr std::size_t kCapacity = 8192;

  void Append(UStringRef<UTF8> const& piece) {
    std::size_t const n = std::min<std::size_t>(piece.SizeInUnits(), kCapacity - m_size);
    std::copy_n(piece.begin(), n, m_bytes + m_size);
    m_size += n;
  }
  void Append(std::string_view piece) { Append(UTF8Ref(piece)); }
  void Reset() { m_size = 0; }
  AutoUString<UTF8> Text() const { return AutoUString<UTF8>(UTF8(), m_bytes, m_bytes + m_size); }

 private:
  unsigned char m_bytes[kCapacity];
  std::size_t m_size = 0;
};

}  // namespace

AutoUString<UTF8> prepareRequestCommandWithReceiver(bool isPost, UStringRef<UTF8> const& host,
                                                    std::uint16_t port, UStringRef<UTF8> const& path,
                                                    bool useTls, bool useProxy, bool isConnect,
                                                    UStringRef<UTF8> const& authorization,
                                                    UStringRef<UTF8> const& proxyAuthorization,
                                                    std::uint64_t contentLength, MessageReceiver& receiver) {
  RequestLineBuffer line;
  line.Append(isPost ? "POST " : "GET ");
  auto const portDigits = MakeAsciiDecimalNumeral(port);
  if (!useProxy) {
    PutEntireField(receiver, "Connection", UTF8Ref("Keep-Alive"));
    line.Append(path);
    line.Append(" HTTP/1.0\r\n");
  } else if (!isConnect || isPost) {
    line.Append(useTls ? "https://" : "http://");
    line.Append(host);
    if (port != DefaultPort(useTls)) {
      line.Append(":");
      line.Append(Digits(portDigits));
    }
    PutEntireField(receiver, "Proxy-Connection", UTF8Ref("Keep-Alive"));
    line.Append(path);
    line.Append(" HTTP/1.0\r\n");
  } else {
    line.Reset();
    line.Append("CONNECT ");
    line.Append(host);
    line.Append(":");
    line.Append(Digits(portDigits));
    line.Append(" HTTP/1.0\r\n");
    PutEntireField(receiver, "Proxy-Connection", UTF8Ref("Keep-Alive"));
  }
  if (isPost) {
    auto const length = MakeAsciiDecimalNumeral64(contentLength);
    PutEntireField(receiver, "Content-Length", UStringRef<UTF8>(length.begin(), length.end()));
  }
  PutEntireField(receiver, "Host", host);
  PutEntireField(receiver, "Accept", UTF8Ref("*/*"));
  if (!authorization.empty()) PutEntireField(receiver, "Authorization", authorization);
  if (!proxyAuthorization.empty()) PutEntireField(receiver, "Proxy-Authorization", proxyAuthorization);
  return line.Text();
}

std::size_t FindNextLineBreak(std::string_view text) {
  // The first CR or LF decides: an LF ends the line alone, a CR takes a directly following LF
  // with it. Looking for both at once keeps a line-by-line walk linear.
  std::size_t const first = text.find_first_of("\r\n");
  if (first == std::string_view::npos) return kLineBreakNotFound;
  if (text[first] == '\n') return first;
  return first + 1 < text.size() && text[first + 1] == '\n' ? first + 1 : first;
}

std::string SubstituteHeaderNames(std::string_view text, std::string_view oldName, std::string_view newName) {
  std::string result;
  for (std::size_t end = FindNextLineBreak(text); end != kLineBreakNotFound; end = FindNextLineBreak(text)) {
    std::string_view const line = text.substr(0, end + 1);
    text.remove_prefix(end + 1);
    if (line.size() > oldName.size() && line.substr(0, oldName.size()) == oldName) {
      result += newName;
      result += line.substr(oldName.size());
    } else {
      result += line;
    }
  }
  return result;
}
