#include "Network/HTTP/AuthenticationHandler.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "Formats/MIME/TransferEncodings.h"
#include "Strings/StringOperations.h"

namespace {

// The rest of the current line, up to its first CR or LF.
std::string_view CurrentLine(std::string_view text) { return text.substr(0, text.find_first_of("\r\n")); }

// After the scheme word: the text after "realm=" up to the first comma or the line's end, quotes
// and all; empty when the line does not go on with a realm.
std::string_view RealmAfterScheme(std::string_view rest) {
  std::string_view const line = AsStringView(TrimLeadingAsciiWhitespace(UTF8Ref(CurrentLine(rest))));
  constexpr std::string_view kRealm("realm=");
  if (!StartsWithIgnoringCase(UTF8Ref(line), UTF8Ref(kRealm))) return std::string_view();
  std::string_view const value = line.substr(kRealm.size());
  return value.substr(0, value.find(','));
}

}  // namespace

AuthenticationHandler::AuthenticationHandler() : m_chosenScheme(UTF8Ref("None")) {}

AuthenticationHandler::AuthenticationHandler(
    UStringRef<UTF8> const& proxyUser, UStringRef<UTF8> const& proxyPassword,
    UStringRef<UTF8> const& proxyDomain, UStringRef<UTF8> const& serverUser,
    UStringRef<UTF8> const& serverPassword, UStringRef<UTF8> const& proxyServer, std::uint16_t proxyPort,
    bool encryptedProxyCredentials, bool requireTls13, ResolveHostAddressesOrderingMode orderingMode,
    UStringRef<UTF8> const& bearerToken)
    : m_proxyUser(proxyUser),
      m_proxyPassword(proxyPassword),
      m_proxyDomain(proxyDomain),
      m_serverUser(serverUser),
      m_serverPassword(serverPassword),
      m_proxyServer(proxyServer),
      m_proxyPort(proxyPort),
      m_encryptedProxyCredentials(encryptedProxyCredentials),
      m_requireTls13(requireTls13),
      m_orderingMode(orderingMode),
      m_chosenScheme(UTF8Ref("None")),
      m_bearerToken(bearerToken) {}

AuthenticationHandler::~AuthenticationHandler() = default;

void AuthenticationHandler::Set(UStringRef<UTF8> const& proxyUser, UStringRef<UTF8> const& proxyPassword,
                                UStringRef<UTF8> const& proxyDomain, UStringRef<UTF8> const& serverUser,
                                UStringRef<UTF8> const& serverPassword, UStringRef<UTF8> const& proxyServer,
                                std::uint16_t proxyPort, bool encryptedProxyCredentials, bool requireTls13,
                                ResolveHostAddressesOrderingMode orderingMode,
                                UStringRef<UTF8> const& bearerToken) {
  if (m_proxyUser.Ref() == proxyUser && m_proxyPassword.Ref() == proxyPassword &&
      m_proxyDomain.Ref() == proxyDomain && m_serverUser.Ref() == serverUser &&
      m_serverPassword.Ref() == serverPassword && m_proxyServer.Ref() == proxyServer &&
      m_proxyPort == proxyPort && m_encryptedProxyCredentials == encryptedProxyCredentials &&
      m_requireTls13 == requireTls13 && m_orderingMode == orderingMode &&
      m_bearerToken.Ref() == bearerToken) {
    return;
  }
  m_cachedProxyAuthorization.clear();
  m_proxyUser = CopiedUString<UTF8>(proxyUser);
  m_proxyPassword = CopiedUString<UTF8>(proxyPassword);
  m_proxyDomain = CopiedUString<UTF8>(proxyDomain);
  m_serverUser = CopiedUString<UTF8>(serverUser);
  m_serverPassword = CopiedUString<UTF8>(serverPassword);
  m_proxyServer = CopiedUString<UTF8>(proxyServer);
  m_proxyPort = proxyPort;
  m_encryptedProxyCredentials = encryptedProxyCredentials;
  m_requireTls13 = requireTls13;
  m_orderingMode = orderingMode;
  m_bearerToken = CopiedUString<UTF8>(bearerToken);
}

AutoUString<UTF8> AuthenticationHandler::EncodeBasicAuthorization(UStringRef<UTF8> const& user,
                                                                  UStringRef<UTF8> const& password) {
  std::string pair(AsStringView(user));
  pair += ':';
  pair += AsStringView(password);
  std::string const encoded = Base64Encode(ConstData(std::string_view(pair)));
  AutoUString<UTF8> header(UTF8(), 0, 6 + encoded.size());
  header += UTF8Ref("Basic ");
  header += UTF8Ref(encoded);
  return header;
}

AutoUString<UTF8> AuthenticationHandler::EncodeBearerAuthorization(UStringRef<UTF8> const& token) {
  AutoUString<UTF8> header(UTF8(), 0, 7 + token.SizeInUnits());
  header += UTF8Ref("Bearer ");
  header += token;
  return header;
}

UStringRef<UTF8> AuthenticationHandler::SkipEndOfLine(UStringRef<UTF8> const& text) {
  std::string_view rest = AsStringView(text);
  std::size_t const end = rest.find_first_of("\r\n");
  if (end == std::string_view::npos) return UStringRef<UTF8>(text.end(), text.end());
  rest.remove_prefix(end);
  rest.remove_prefix(std::min(rest.find_first_not_of("\r\n"), rest.size()));
  return UTF8Ref(rest);
}

bool AuthenticationHandler::GetAuthorization(UStringRef<UTF8> const&, UStringRef<UTF8> const& challenge,
                                             UStringRef<UTF8> const&, CopiedUString<UTF8>& header,
                                             CopiedUString<UTF8>& realm, bool allowBasic,
                                             std::int32_t httpCode) {
  m_chosenScheme = CopiedUString<UTF8>(UTF8Ref("Not supported"));
  m_basicOffered = false;
  std::string_view text = AsStringView(challenge);
  constexpr std::string_view kBearer("bearer");
  constexpr std::string_view kBasic("basic");
  while (!text.empty()) {
    text = AsStringView(TrimLeadingAsciiWhitespace(UTF8Ref(text)));
    if (text.empty()) break;
    if (StartsWithIgnoringCase(UTF8Ref(text), UTF8Ref(kBearer))) {
      m_chosenScheme = CopiedUString<UTF8>(UTF8Ref("bearer"));
      std::string_view const foundRealm = RealmAfterScheme(text.substr(kBearer.size()));
      if (m_bearerToken.empty()) return false;
      AutoUString<UTF8> answer = EncodeBearerAuthorization(m_bearerToken.Ref());
      if (answer.empty()) return false;
      header = CopiedUString<UTF8>(answer.Ref());
      realm = CopiedUString<UTF8>(UTF8Ref(foundRealm));
      return true;
    }
    if (StartsWithIgnoringCase(UTF8Ref(text), UTF8Ref(kBasic))) {
      m_basicOffered = true;
      if (!allowBasic || m_encryptedProxyCredentials) {
        text = AsStringView(SkipEndOfLine(UTF8Ref(text)));
        continue;
      }
      m_chosenScheme = CopiedUString<UTF8>(UTF8Ref("basic"));
      std::string_view const foundRealm = RealmAfterScheme(text.substr(kBasic.size()));
      bool const forProxy = httpCode == 407;
      UStringRef<UTF8> const user = forProxy ? m_proxyUser.Ref() : m_serverUser.Ref();
      UStringRef<UTF8> const password = forProxy ? m_proxyPassword.Ref() : m_serverPassword.Ref();
      if (user.empty() || password.empty()) return false;
      AutoUString<UTF8> answer = EncodeBasicAuthorization(user, password);
      if (answer.empty()) return false;
      header = CopiedUString<UTF8>(answer.Ref());
      realm = CopiedUString<UTF8>(UTF8Ref(foundRealm));
      return true;
    }
    UStringRef<UTF8> const scheme = UTF8Ref(text);
    if (StartsWithIgnoringCase(scheme, UTF8Ref("negotiate")) ||
        StartsWithIgnoringCase(scheme, UTF8Ref("ntlm")) ||
        StartsWithIgnoringCase(scheme, UTF8Ref("digest"))) {
      text = AsStringView(SkipEndOfLine(UTF8Ref(text)));
      continue;
    }
    text.remove_prefix(1);
  }
  return false;
}
