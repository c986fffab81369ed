#include <gtest/gtest.h>

#include <string>

#include "Network/HostSelection/TunnelURL.h"

namespace {

struct TunnelCase {
  char const* label;
  char const* url;
  char const* expected;
};
void PrintTo(TunnelCase const& c, std::ostream* os) { *os << c.label; }

class TransformURLForTunnelTest : public testing::TestWithParam<TunnelCase> {};

TEST_P(TransformURLForTunnelTest, RewritesPlainHTTPOnTheSourcePort) {
  AutoUString<UTF8> const result = TransformURLForTunnel(UTF8Ref(GetParam().url), 8080, 443);
  EXPECT_EQ(std::string(ConstData(result.Ref()).AsStringView()), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TransformURLForTunnelTest,
    testing::Values(TunnelCase{"sourcePort", "http://relay:8080/cgi-bin/x?a=1",
                               "https://relay:443/cgi-bin/x?a=1"},
                    TunnelCase{"schemeCase", "HTTP://relay:8080/", "https://relay:443/"},
                    TunnelCase{"https", "https://relay:8080/", "https://relay:8080/"},
                    TunnelCase{"otherPort", "http://relay:52311/", "http://relay:52311/"},
                    TunnelCase{"noPort", "http://relay/", "http://relay/"},
                    TunnelCase{"badPort", "http://relay:80x/", "http://relay:80x/"},
                    TunnelCase{"notASCII", "http://r\xC3\xA9lay:8080/", "http://r\xC3\xA9lay:8080/"},
                    TunnelCase{"ipv6", "http://[::1]:8080/", "https://[::1]:443/"}),
    [](auto const& info) { return std::string(info.param.label); });

}  // namespace
