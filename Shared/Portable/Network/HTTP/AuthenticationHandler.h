#pragma once
// The credentials and connection preferences every HTTP exchange carries (the proxy and its
// credentials, the server's credentials, a bearer token, the TLS 1.3 requirement, the IP family
// order and the TLS client identity), and the answers to 401 and 407 challenges built from them.
// A handler is not locked: each thread that runs requests uses its own, or the one of the caller
// that waits for the request's worker.

#include <cstdint>

#include "Core/StringFamily/OwnedUString.h"
#include "Core/StringFamily/UStringRef.h"
#include "Network/Address/ResolveHostAddressesOrderingMode.h"
#include "Network/HTTP/ClientAuthenticationCredentials.h"

class AuthenticationHandler {
 public:
  AuthenticationHandler();
  AuthenticationHandler(UStringRef<UTF8> const& proxyUser, UStringRef<UTF8> const& proxyPassword,
                        UStringRef<UTF8> const& proxyDomain, UStringRef<UTF8> const& serverUser,
                        UStringRef<UTF8> const& serverPassword, UStringRef<UTF8> const& proxyServer,
                        std::uint16_t proxyPort, bool encryptedProxyCredentials, bool requireTls13,
                        ResolveHostAddressesOrderingMode orderingMode, UStringRef<UTF8> const& bearerToken);
  ~AuthenticationHandler();

  // Stores the eleven values of the full constructor. A change of any of them drops the cached
  // proxy authorization, which was answered for the old ones; the same values keep it.
  void Set(UStringRef<UTF8> const& proxyUser, UStringRef<UTF8> const& proxyPassword,
           UStringRef<UTF8> const& proxyDomain, UStringRef<UTF8> const& serverUser,
           UStringRef<UTF8> const& serverPassword, UStringRef<UTF8> const& proxyServer,
           std::uint16_t proxyPort, bool encryptedProxyCredentials, bool requireTls13,
           ResolveHostAddressesOrderingMode orderingMode, UStringRef<UTF8> const& bearerToken);

  // Reads the challenge values of a 401 ("www-authenticate:") or 407 ("proxy-authenticate:")
  // reply, one challenge per line, and builds the Authorization (or Proxy-Authorization) value
  // for the retry: Bearer with the token, or Basic with the server's credentials for 401 and the
  // proxy's for 407. True with the value and the realm (taken verbatim up to a comma or the line's
  // end, quotes kept) stored; false when it cannot answer. allowBasic false refuses Basic, as
  // after a first Basic answer that failed. Lines that begin with Negotiate, NTLM or digest are
  // skipped whole. The method and path play no part.
  bool GetAuthorization(UStringRef<UTF8> const& method, UStringRef<UTF8> const& challenge,
                        UStringRef<UTF8> const& path, CopiedUString<UTF8>& header, CopiedUString<UTF8>& realm,
                        bool allowBasic, std::int32_t httpCode);

  // "Basic " and the Base64 of user, colon and password.
  static AutoUString<UTF8> EncodeBasicAuthorization(UStringRef<UTF8> const& user,
                                                    UStringRef<UTF8> const& password);
  // "Bearer " and the token.
  static AutoUString<UTF8> EncodeBearerAuthorization(UStringRef<UTF8> const& token);
  // The rest of the text after the current line and the run of CR and LF that ends it.
  static UStringRef<UTF8> SkipEndOfLine(UStringRef<UTF8> const& text);

  UStringRef<UTF8> ProxyUser() const { return m_proxyUser.Ref(); }
  UStringRef<UTF8> ProxyPassword() const { return m_proxyPassword.Ref(); }
  UStringRef<UTF8> ProxyDomain() const { return m_proxyDomain.Ref(); }
  UStringRef<UTF8> ServerUser() const { return m_serverUser.Ref(); }
  UStringRef<UTF8> ServerPassword() const { return m_serverPassword.Ref(); }
  // Empty for no proxy.
  UStringRef<UTF8> ProxyServer() const { return m_proxyServer.Ref(); }
  std::uint16_t ProxyPort() const { return m_proxyPort; }
  bool EncryptedProxyCredentials() const { return m_encryptedProxyCredentials; }
  // Whether the last challenge read offered Basic; the engines keep the proxy authorization for
  // later requests only then.
  bool BasicOffered() const { return m_basicOffered; }
  bool RequireTls13() const { return m_requireTls13; }
  ResolveHostAddressesOrderingMode OrderingMode() const { return m_orderingMode; }
  // "None", "Not supported", "basic" or "bearer".
  UStringRef<UTF8> ChosenScheme() const { return m_chosenScheme.Ref(); }
  UStringRef<UTF8> BearerToken() const { return m_bearerToken.Ref(); }

  // The engines set the flags of a followed upgrade to https here, so that they stay for later
  // requests with this handler.
  ClientAuthenticationCredentials& Credentials() { return m_credentials; }
  ClientAuthenticationCredentials const& Credentials() const { return m_credentials; }

  // Whether the reply of the last request made with this handler came over TLS from a relay whose
  // certificate chained to the trusted store of the credentials (the request engine sets it at
  // the end of every request; false after any failure, a clear-text reply, an outside site or a
  // relay the agent accepted without that chain). Only such a reply may be trusted for what a
  // party on the path could forge, such as the time to set the machine's clock to.
  bool ReplyFromVerifiedRelay() const { return m_replyFromVerifiedRelay; }
  void SetReplyFromVerifiedRelay(bool verified) { m_replyFromVerifiedRelay = verified; }

  // A Proxy-Authorization value kept from an earlier successful exchange.
  UStringRef<UTF8> CachedProxyAuthorization() const { return m_cachedProxyAuthorization.Ref(); }
  void SetCachedProxyAuthorization(UStringRef<UTF8> const& value) {
    m_cachedProxyAuthorization = CopiedUString<UTF8>(value);
  }
  void ClearCachedProxyAuthorization() { m_cachedProxyAuthorization.clear(); }

 private:
  CopiedUString<UTF8> m_proxyUser;
  CopiedUString<UTF8> m_proxyPassword;
  CopiedUString<UTF8> m_proxyDomain;
  CopiedUString<UTF8> m_serverUser;
  CopiedUString<UTF8> m_serverPassword;
  CopiedUString<UTF8> m_proxyServer;
  std::uint16_t m_proxyPort = 0;
  bool m_encryptedProxyCredentials = false;
  bool m_basicOffered = false;
  bool m_requireTls13 = false;
  bool m_replyFromVerifiedRelay = false;
  ClientAuthenticationCredentials m_credentials;
  ResolveHostAddressesOrderingMode m_orderingMode = IPV4ThenIPV6;
  CopiedUString<UTF8> m_chosenScheme;
  CopiedUString<UTF8> m_bearerToken;
  CopiedUString<UTF8> m_cachedProxyAuthorization;
};
