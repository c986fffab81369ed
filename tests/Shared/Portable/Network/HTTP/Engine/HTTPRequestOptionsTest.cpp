#include <gtest/gtest.h>

#include <string>

#include "Network/HTTP/Engine/HTTPRequestOptions.h"
#include "tests/UStringText.h"

namespace {

using zln_test::Text;

class FixedProxy : public ProxyInfo {
 public:
  FixedProxy(std::string server, std::string user, std::string password)
      : m_server(std::move(server)), m_user(std::move(user)), m_password(std::move(password)) {}
  UStringRef<UTF8> ProxyServer() const override { return UTF8Ref(m_server); }
  std::uint32_t ProxyPort() const override { return 3128; }
  UStringRef<UTF8> ProxyUser() const override { return UTF8Ref(m_user); }
  CopiedUString<UTF8> ProxyPassword() const override { return CopiedUString<UTF8>(UTF8Ref(m_password)); }
  UStringRef<UTF8> ProxyDomain() const override { return UTF8Ref("d"); }
  UStringRef<UTF8> ProxyExceptions() const override { return UTF8Ref("e"); }
  bool ProxySecure() const override { return true; }

 private:
  std::string m_server, m_user, m_password;
};

TEST(HTTPRequestOptions, ProxyTextsEscapeTheCredentials) {
  EXPECT_EQ(Text(ProxyString(UTF8Ref("a user"), UTF8Ref("p@ss"), UTF8Ref("proxy:3128")).Ref()),
            "a%20user:p%40ss@proxy:3128");
  EXPECT_EQ(Text(ProxyString(UTF8Ref("u"), UTF8Ref("p"), UTF8Ref("http://proxy:3128")).Ref()),
            "http://u:p@proxy:3128");

  HTTPRequestOptions options;
  options.SetProxy(FixedProxy("proxy", "u", ""));
  EXPECT_EQ(Text(options.proxy.Ref()), "proxy:3128");
  EXPECT_TRUE(options.proxySecure);
  options.SetProxy(FixedProxy("proxy", "u", "p"));
  EXPECT_EQ(Text(options.proxy.Ref()), "u:p@proxy:3128");
  options.SetProxy(FixedProxy("", "x", "y"));
  EXPECT_EQ(Text(options.proxy.Ref()), "u:p@proxy:3128");
}

TEST(HTTPRequestOptions, ServerHostKeepsBracketsAndPort) {
  HTTPRequestOptions options;
  EXPECT_EQ(Text(options.SetHTTPServerHostFromURL(URL(UTF8Ref("https://[::1]:8443/x"))).serverHost.Ref()),
            "[::1]:8443");
  EXPECT_EQ(Text(options.SetHTTPServerHostFromURL(URL(UTF8Ref("http://host/x"))).serverHost.Ref()), "host");
  EXPECT_EQ(Text(options.SetHTTPServerHostFromURL(URL(UTF8Ref("relay"))).serverHost.Ref()), "relay");
  EXPECT_EQ(HTTPRequestOptions::NoTimeout.Microseconds(), 0);
}

}  // namespace
