#pragma once
// An options record for an HTTP request that carries its proxy as one text, with the proxy's
// credentials folded in, and the server's host text.

#include <cstdint>

#include "Core/Interruption.h"
#include "Core/StringFamily/OwnedUString.h"
#include "Core/Time.h"
#include "Network/URL/URL.h"

// Where the proxy settings come from; an empty server means no proxy.
class ProxyInfo {
 public:
  virtual ~ProxyInfo();
  virtual UStringRef<UTF8> ProxyServer() const = 0;
  virtual std::uint32_t ProxyPort() const = 0;
  virtual UStringRef<UTF8> ProxyUser() const = 0;
  virtual CopiedUString<UTF8> ProxyPassword() const = 0;
  virtual UStringRef<UTF8> ProxyDomain() const = 0;
  virtual UStringRef<UTF8> ProxyExceptions() const = 0;
  virtual bool ProxySecure() const = 0;
};

// Told how far a transfer has come.
class ProgressReceiver {
 public:
  virtual ~ProgressReceiver();
  virtual void ReceiveProgress(std::uint64_t done, std::uint64_t total);
};

// "{user}:{pass}@{server}", the user and password percent-encoded with the unreserved set, so
// that the only unescaped "@" is the one before the server; a server text with a scheme ("://")
// keeps the scheme in front.
CopiedUString<UTF8> ProxyString(UStringRef<UTF8> const& user, UStringRef<UTF8> const& password,
                                UStringRef<UTF8> const& server);

class HTTPRequestOptions {
 public:
  // Host and port, with the credentials when both user and password are given; the two further
  // texts and the flag are copied. An empty proxy server changes nothing.
  HTTPRequestOptions& SetProxy(ProxyInfo const& info);
  // The URL's host as written (brackets kept) and ":port" when it names one; the whole text for
  // a URL without an authority.
  HTTPRequestOptions& SetHTTPServerHostFromURL(URL const& url);

  static TimeInterval const NoTimeout;
  static Interruptor const uninterruptor;
  static ProgressReceiver unprogressReceiver;

  CopiedUString<UTF8> serverHost;
  CopiedUString<UTF8> proxy;
  bool proxySecure = false;
  CopiedUString<UTF8> proxyDomain;
  CopiedUString<UTF8> proxyExceptions;
};
