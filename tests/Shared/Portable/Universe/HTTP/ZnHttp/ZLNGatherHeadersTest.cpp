// The gather request fields: the hyphen form when it has a value, the underscore form
// otherwise, names in any letter case.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "Universe/HTTP/ZnHttp/HttpRequest.h"
#include "Universe/HTTP/ZnHttp/ZLNGatherHeaders.h"
#include "tests/UStringText.h"

namespace gather_headers_test {

using zln_test::Text;

ZLNGatherHeaders Gather(std::vector<std::pair<std::string, std::string>> const& fields) {
  zn::HttpRequest request;
  for (auto const& [name, value] : fields) request.headers.Add(UTF8Ref(name), UTF8Ref(value));
  return ZLNGatherHeaders(request);
}

TEST(ZLNGatherHeaders, AnEmptyHyphenValueFallsBackToTheUnderscoreForm) {
  auto const gathered = Gather({{"x-zelnor-client-site-version", ""}, {"x_zelnor_client_site_version", "12"}});
  EXPECT_EQ(Text(gathered.clientSiteVersion.Ref()), "12");
}

TEST(ZLNGatherHeaders, TheHyphenFormWinsWhenItHasAValue) {
  auto const gathered = Gather({{"x_zelnor_client_site_version", "7"}, {"x-zelnor-client-site-version", "5"}});
  EXPECT_EQ(Text(gathered.clientSiteVersion.Ref()), "5");
}

TEST(ZLNGatherHeaders, NamesMatchInAnyCaseForEveryField) {
  auto const gathered = Gather({{"X-ZELNOR-DIRECTORY", "d"},
                                {"X_Zelnor_Client_Site_Many_Version", "1.2.3"},
                                {"x-zelnor-child-site-version", "c"},
                                {"x_zelnor_client_valid", "v"},
                                {"X-Zelnor-Last-Server-Date", "Sat, 19 Dec 2026 10:00:00 +0000"},
                                {"user-agent", "Zelnor agent 1"},
                                {"User-Agent", "second"}});
  EXPECT_EQ(Text(gathered.directory.Ref()), "d");
  EXPECT_EQ(Text(gathered.clientSiteManyVersion.Ref()), "1.2.3");
  EXPECT_EQ(Text(gathered.childSiteVersion.Ref()), "c");
  EXPECT_EQ(Text(gathered.clientValid.Ref()), "v");
  EXPECT_EQ(Text(gathered.lastServerDate.Ref()), "Sat, 19 Dec 2026 10:00:00 +0000");
  EXPECT_EQ(Text(gathered.userAgent.Ref()), "Zelnor agent 1");
  EXPECT_TRUE(gathered.clientSiteVersion.empty());
}

TEST(ZLNGatherHeaders, NoFieldsGiveEmptyTexts) {
  auto const gathered = Gather({{"Host", "a"}, {"x_zelnor_user_agent", "u"}});
  for (auto const* text : {&gathered.clientSiteVersion, &gathered.clientSiteManyVersion, &gathered.childSiteVersion,
                           &gathered.clientValid, &gathered.directory, &gathered.userAgent, &gathered.lastServerDate}) {
    EXPECT_TRUE(text->empty());
  }
  zn::HttpRequest request;
  request.headers.Add(UTF8Ref("a_b"), UTF8Ref(""));
  EXPECT_TRUE(ZLNGatherHeaders::GetHeader(request, UTF8Ref("a-b"), UTF8Ref("a_b")).empty());
}

}  // namespace gather_headers_test
