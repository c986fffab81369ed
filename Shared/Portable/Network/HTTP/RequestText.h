#pragma once
// The agent's HTTP client speaks HTTP/1.0 with keep-alive. These builders write the exact request
// line and the fixed request headers that both client engines send; after them the engines add
// the header handler's lines and the empty line.
//
//   direct:       GET /a HTTP/1.0, Connection: Keep-Alive, [Content-Length], Host, Accept: */*
//   via a proxy:  GET http://h:8080/a HTTP/1.0, Proxy-Connection: Keep-Alive, ...
//   tunnel:       CONNECT h:443 HTTP/1.0, Proxy-Connection: Keep-Alive, Host, Accept: */*
// followed by Authorization and Proxy-Authorization when they are not empty. The port is written
// after the host only when it is not the scheme's default (443 with TLS, 80 without); the tunnel
// line always carries it.

#include <cstdint>
#include <string>
#include <string_view>

#include "Core/StringFamily/OwnedUString.h"
#include "Core/StringFamily/UStringRef.h"
#include "Network/HTTP/HttpRequestRecords.h"

class MessageReceiver;

struct HttpRequestTarget {
  UStringRef<UTF8> host;  // a name, or an address without brackets
  std::uint16_t port = 80;
  UStringRef<UTF8> path;  // written unchanged
  bool useTls = false;
  bool useProxy = false;
  bool isConnect = false;
  UStringRef<UTF8> authorization;       // empty for none
  UStringRef<UTF8> proxyAuthorization;  // empty for none
  std::uint64_t contentLength = 0;
};

// The request text for the request engine, ending after the last fixed header (without the empty
// line). Content-Length is written for POST and PUT, also when it is 0. Through a proxy a GET with
// the CONNECT flag becomes the tunnel request.
AutoUString<UTF8> prepareRequestCommand(enumHttpMethod method, UStringRef<UTF8> const& host,
                                        std::uint16_t port, UStringRef<UTF8> const& path, bool useTls,
                                        bool useProxy, bool isConnect, UStringRef<UTF8> const& authorization,
                                        UStringRef<UTF8> const& proxyAuthorization,
                                        std::uint64_t contentLength);
// The same into a string the caller reuses; it is emptied first.
void prepareRequestCommand(CopiedUString<UTF8>& request, enumHttpMethod method,
                           HttpRequestTarget const& target);

// For the handler-driven GET: returns the request line (ending in CR LF, never longer than 8192
// bytes: every piece is cut to the room left) and hands the fixed headers to the receiver as
// whole fields, in the order they are sent. The Host field carries no port.
AutoUString<UTF8> prepareRequestCommandWithReceiver(bool isPost, UStringRef<UTF8> const& host,
                                                    std::uint16_t port, UStringRef<UTF8> const& path,
                                                    bool useTls, bool useProxy, bool isConnect,
                                                    UStringRef<UTF8> const& authorization,
                                                    UStringRef<UTF8> const& proxyAuthorization,
                                                    std::uint64_t contentLength, MessageReceiver& receiver);

inline constexpr std::size_t kLineBreakNotFound = ~std::size_t(0);

// The index of the last character of the first line break (CR LF, a lone CR or a lone LF), or
// kLineBreakNotFound.
std::size_t FindNextLineBreak(std::string_view text);

// The complete lines of the text, each keeping its line break, with the old name replaced by the
// new one on lines that are longer than it and begin with it (bytes compared exactly). Text after
// the last line break is dropped.
std::string SubstituteHeaderNames(std::string_view text, std::string_view oldName, std::string_view newName);
