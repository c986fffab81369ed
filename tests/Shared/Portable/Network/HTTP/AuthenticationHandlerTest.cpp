/*
 * Feeds challenge texts to AuthenticationHandler and compares the header it would send, the realm
 * it read, the scheme it settled on and whether Basic was offered. Handler builds an object with a
 * fixed set of proxy and server credentials; Ask passes it a challenge and gathers what came back.
 * The status code chooses the credentials: 407 takes the proxy's pair, 401 the server's. The
 * remaining tests cover the encoders, the line skipper and when a cached proxy answer survives a
 * call of Set.
 */
#include <gtest/gtest.h>

#include <string>

#include "Network/HTTP/AuthenticationHandler.h"
#include "tests/UStringText.h"

namespace authentication_handler_test {

namespace {

using zln_test::Text;

// Base64 of "pu:pp" and "su:sp".
constexpr char kProxyBasic[] = "Basic cHU6cHA=";
constexpr char kServerBasic[] = "Basic c3U6c3A=";

// The proxy and server pairs differ, so the encoded header shows which pair was used. An empty
// proxyPassword leaves the server's password in place, and an empty token leaves Bearer with
// nothing to send.
AuthenticationHandler Handler(char const* proxyPassword = "pp", bool encrypted = false,
                              char const* token = "") {
  return AuthenticationHandler(UTF8Ref("pu"), UTF8Ref(proxyPassword), UTF8Ref("dom"), UTF8Ref("su"),
                               UTF8Ref("sp"), UTF8Ref("proxy"), 3128, encrypted, false, IPV4ThenIPV6,
                               UTF8Ref(token));
}

struct Answer {
  bool answered;
  std::string header;
  std::string realm;
};

// Both outputs start as "untouched", so a test can tell a refusal that wrote nothing from an
// answer that wrote an empty string.
Answer Ask(AuthenticationHandler& handler, char const* challenge, std::int32_t code, bool allowBasic = true) {
  CopiedUString<UTF8> header(UTF8Ref("untouched"));
  CopiedUString<UTF8> realm(UTF8Ref("untouched"));
  bool const answered = handler.GetAuthorization(UTF8Ref("GET"), UTF8Ref(challenge), UTF8Ref("/"), header,
                                                 realm, allowBasic, code);
  return Answer{answered, Text(header.Ref()), Text(realm.Ref())};
}

TEST(AuthenticationHandler, StartsWithNoScheme) {
  AuthenticationHandler handler;
  EXPECT_EQ(Text(handler.ChosenScheme()), "None");
  EXPECT_FALSE(handler.BasicOffered());
  EXPECT_TRUE(handler.ProxyServer().empty());
  EXPECT_EQ(Text(Handler().ChosenScheme()), "None");
}

TEST(AuthenticationHandler, AnswersBasicWithTheCredentialsOfTheCode) {
  AuthenticationHandler handler = Handler();
  // The realm keeps its quotes and the blank inside them and ends before the comma, so charset=x
  // is not part of it.
  Answer const proxy = Ask(handler, "Basic realm=\"corp proxy\", charset=x", 407);
  EXPECT_TRUE(proxy.answered);
  EXPECT_EQ(proxy.header, kProxyBasic);
  EXPECT_EQ(proxy.realm, "\"corp proxy\"");
  EXPECT_EQ(Text(handler.ChosenScheme()), "basic");
  EXPECT_TRUE(handler.BasicOffered());

  // The same handler now meets a 401 and must switch to the server's pair. The scheme word matches
  // in any case, and a challenge without a realm sets the realm to empty instead of leaving
  // "untouched".
  Answer const server = Ask(handler, "BASIC", 401);
  EXPECT_TRUE(server.answered);
  EXPECT_EQ(server.header, kServerBasic);
  EXPECT_EQ(server.realm, "");
}

TEST(AuthenticationHandler, RefusesBasicWithoutAPasswordButNotesTheOffer) {
  AuthenticationHandler handler = Handler("");
  // The scheme stays "basic" here although nothing is sent. That differs from Basic being
  // disallowed by allowBasic or by encryption, which the table in the next test expects as "Not
  // supported".
  Answer const answer = Ask(handler, "Basic realm=\"p\"", 407);
  EXPECT_FALSE(answer.answered);
  EXPECT_EQ(answer.header, "untouched");
  EXPECT_TRUE(handler.BasicOffered());
  EXPECT_EQ(Text(handler.ChosenScheme()), "basic");
}

TEST(AuthenticationHandler, ReadsOneChallengePerLine) {
  // Rows with answered false expect the header to stay "untouched". A Bearer challenge without a
  // token still reports "bearer", while a disallowed Basic reports "Not supported" but is noted as
  // offered.
  struct Case {
    char const* challenge;
    bool allowBasic;
    bool encrypted;
    char const* token;
    bool answered;
    char const* header;
    char const* scheme;
    bool basicOffered;
  };
  Case const cases[] = {
      {"NTLM\r\nBasic realm=r\r\n", true, false, "", true, kServerBasic, "basic", true},
      // A line that begins with a scheme we do not speak is skipped whole, Basic after a comma too.
      {"Negotiate, Basic realm=r", true, false, "", false, "untouched", "Not supported", false},
      {"Digest realm=\"a\", basic", true, false, "", false, "untouched", "Not supported", false},
      // Inside a line that begins with an unknown word, a later scheme word is taken.
      {"Unknown x=basic", true, false, "", true, kServerBasic, "basic", true},
      {"Basic realm=r", false, false, "", false, "untouched", "Not supported", true},
      {"Basic realm=r", true, true, "", false, "untouched", "Not supported", true},
      {"Basic realm=r\nBearer realm=api", false, false, "tok", true, "Bearer tok", "bearer", true},
      {"Bearer realm=api", true, false, "tok", true, "Bearer tok", "bearer", false},
      {"Bearer realm=api", true, false, "", false, "untouched", "bearer", false},
      {"", true, false, "tok", false, "untouched", "Not supported", false},
      {" \r\n\t ", true, false, "tok", false, "untouched", "Not supported", false},
  };
  for (Case const& c : cases) {
    // The chosen scheme and the Basic offer are kept in the handler after a call, so a new one per
    // row keeps an earlier row from showing through.
    AuthenticationHandler handler = Handler("pp", c.encrypted, c.token);
    Answer const answer = Ask(handler, c.challenge, 401, c.allowBasic);
    EXPECT_EQ(answer.answered, c.answered) << c.challenge;
    EXPECT_EQ(answer.header, c.header) << c.challenge;
    EXPECT_EQ(Text(handler.ChosenScheme()), c.scheme) << c.challenge;
    EXPECT_EQ(handler.BasicOffered(), c.basicOffered) << c.challenge;
  }
}

TEST(AuthenticationHandler, BearerTakesItsRealmUpToAComma) {
  AuthenticationHandler handler = Handler("pp", false, "tok");
  // Extra blanks after the scheme and an upper case REALM are accepted; the value stops before the
  // comma, giving "api" and not "api, scope=x".
  Answer const answer = Ask(handler, "bearer   REALM=api, scope=x", 401);
  EXPECT_EQ(answer.realm, "api");
}

TEST(AuthenticationHandler, EncodesTheAnswers) {
  EXPECT_EQ(
      Text(AuthenticationHandler::EncodeBasicAuthorization(UTF8Ref("Aladdin"), UTF8Ref("open sesame")).Ref()),
      "Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==");
  EXPECT_EQ(Text(AuthenticationHandler::EncodeBearerAuthorization(UTF8Ref("{t}")).Ref()), "Bearer {t}");
  // The rest of the line goes together with the whole run of line ends after it, so the empty line
  // is skipped too. Text without a line end leaves nothing.
  EXPECT_EQ(Text(AuthenticationHandler::SkipEndOfLine(UTF8Ref("a b\r\n\r\nc\n"))), "c\n");
  EXPECT_EQ(Text(AuthenticationHandler::SkipEndOfLine(UTF8Ref("no end"))), "");
}

TEST(AuthenticationHandler, SetKeepsTheCachedProxyAnswerOnlyWhenNothingChanged) {
  AuthenticationHandler handler = Handler();
  handler.SetCachedProxyAuthorization(UTF8Ref(kProxyBasic));
  // These values repeat the ones Handler was built with, so the cached answer must survive.
  handler.Set(UTF8Ref("pu"), UTF8Ref("pp"), UTF8Ref("dom"), UTF8Ref("su"), UTF8Ref("sp"), UTF8Ref("proxy"),
              3128, false, false, IPV4ThenIPV6, UTF8Ref(""));
  EXPECT_EQ(Text(handler.CachedProxyAuthorization()), kProxyBasic);

  // Only the server's password differs, yet the cached proxy answer is dropped as well: a change
  // outside the proxy credentials is enough.
  handler.Set(UTF8Ref("pu"), UTF8Ref("pp"), UTF8Ref("dom"), UTF8Ref("su"), UTF8Ref("changed"),
              UTF8Ref("proxy"), 3128, false, false, IPV4ThenIPV6, UTF8Ref(""));
  EXPECT_TRUE(handler.CachedProxyAuthorization().empty());
  EXPECT_EQ(Text(handler.ServerPassword()), "changed");

  // The Set above emptied the cache, so it is filled again; otherwise the next emptiness check
  // would pass without proving anything. This time the credentials stay and the TLS 1.3 and
  // address order settings change.
  handler.SetCachedProxyAuthorization(UTF8Ref(kProxyBasic));
  handler.Set(UTF8Ref("pu"), UTF8Ref("pp"), UTF8Ref("dom"), UTF8Ref("su"), UTF8Ref("changed"),
              UTF8Ref("proxy"), 3128, false, true, OnlyIPV4, UTF8Ref(""));
  EXPECT_TRUE(handler.CachedProxyAuthorization().empty());
  EXPECT_TRUE(handler.RequireTls13());
  EXPECT_EQ(handler.OrderingMode(), OnlyIPV4);
}

}  // namespace

}  // namespace authentication_handler_test
