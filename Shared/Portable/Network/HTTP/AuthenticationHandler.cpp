#include "Network/HTTP/AuthenticationHandler.h"

#include <string>
#include <string_view>

#include "Formats/MIME/TransferEncodings.h"
#include "Strings/Ascii.h"

namespace {

std::string_view View(UStringRef<UTF8> const& text) {
  return std::string_view(reinterpret_cast<char const*>(text.begin()), text.SizeInUnits());
}

bool IsAsciiWhiteSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string_view SkipWhiteSpace(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && IsAsciiWhiteSpace(text[i])) ++i;
  return text.substr(i);
}

bool StartsWithIgnoringCase(std::string_view text, std::string_view word) {
  return text.size() >= word.size() &&
         Ascii::EqualIgnoringCase(ConstData(text.substr(0, word.size())), ConstData(word));
}

// The rest of the current line, up to its first CR or LF.
std::string_view CurrentLine(std::string_view text) { return text.substr(0, text.find_first_of("\r\n")); }

// After the scheme word: the text after "realm=" up to the first comma or the line's end, quotes
// and all; empty when the line does not go on with a realm.
std::string_view RealmAfterScheme(std::string_view rest) {
  std::string_view const line = SkipWhiteSpace(CurrentLine(rest));
  constexpr std::string_view kRealm("realm=");
  if (!StartsWithIgnoringCase(line, kRealm)) return std::string_view();
  std::string_view const value = line.substr(kRealm.size());
  return value.substr(0, value.find(','));
}

bool Equal(CopiedUString<UTF8> const& stored, UStringRef<UTF8> const& value) {
  return View(stored.Ref()) == View(value);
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
  if (Equal(m_proxyUser, proxyUser) && Equal(m_proxyPassword, proxyPassword) &&
      Equal(m_proxyDomain, proxyDomain) && Equal(m_serverUser, serverUser) &&
      Equal(m_serverPassword, serverPassword) && Equal(m_proxyServer, proxyServer) &&
      m_proxyPort == proxyPort && m_encryptedProxyCredentials == encryptedProxyCredentials &&
      m_requireTls13 == requireTls13 && m_orderingMode == orderingMode && Equal(m_bearerToken, bearerToken)) {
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
  std::string pair(View(user));
  pair += ':';
  pair += View(password);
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
  std::string_view rest = View(text);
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
  std::string_view text = View(challenge);
  constexpr std::string_view kBearer("bearer");
  constexpr std::string_view kBasic("basic");
  while (!text.empty()) {
    text = SkipWhiteSpace(text);
    if (text.empty()) break;
    if (StartsWithIgnoringCase(text, kBearer)) {
      m_chosenScheme = CopiedUString<UTF8>(UTF8Ref("bearer"));
      std::string_view const foundRealm = RealmAfterScheme(text.substr(kBearer.size()));
      if (m_bearerToken.empty()) return false;
      AutoUString<UTF8> answer = EncodeBearerAuthorization(m_bearerToken.Ref());
      if (answer.empty()) return false;
      header = CopiedUString<UTF8>(answer.Ref());
      realm = CopiedUString<UTF8>(UTF8Ref(foundRealm));
      return true;
    }
    if (StartsWithIgnoringCase(text, kBasic)) {
      m_basicOffered = true;
      if (!allowBasic || m_encryptedProxyCredentials) {
        text = View(SkipEndOfLine(UTF8Ref(text)));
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
    if (StartsWithIgnoringCase(text, "negotiate") || StartsWithIgnoringCase(text, "ntlm") ||
        StartsWithIgnoringCase(text, "digest")) {
      text = View(SkipEndOfLine(UTF8Ref(text)));
      continue;
    }
    text.remove_prefix(1);
  }
  return false;
}
