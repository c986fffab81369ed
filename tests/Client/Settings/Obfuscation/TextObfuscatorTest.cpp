#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <string_view>

#include "Client/Settings/Obfuscation/ClientObfSettingMapping.h"
#include "Client/Settings/Obfuscation/TextObfuscator.h"

namespace {

struct Case {
  std::string plain;
  std::string obfuscated;
};
void PrintTo(Case const& c, std::ostream* out) { *out << '"' << c.plain << '"'; }

class ObfuscationRoundTrip : public ::testing::TestWithParam<Case> {};

TEST_P(ObfuscationRoundTrip, ObfuscatesToMarkedBase64AndBack) {
  EXPECT_EQ(textobfuscator::Obfuscate(GetParam().plain), GetParam().obfuscated);
  EXPECT_TRUE(textobfuscator::IsObfuscated(GetParam().obfuscated));
  EXPECT_EQ(textobfuscator::Unobfuscate(GetParam().obfuscated), GetParam().plain);
}

INSTANTIATE_TEST_SUITE_P(Values, ObfuscationRoundTrip,
                         ::testing::Values(Case{"", "{obf}"}, Case{"s", "{obf}cw=="}, Case{"se", "{obf}c2U="},
                                           Case{"secret", "{obf}c2VjcmV0"},
                                           Case{"p\xC3\xA4ss{obf}", "{obf}cMOkc3N7b2JmfQ=="}));

TEST(TextObfuscator, NeverObfuscatesTwiceAndLeavesPlainTextAlone) {
  EXPECT_EQ(textobfuscator::Obfuscate("{obf}c2VjcmV0"), "{obf}c2VjcmV0");
  EXPECT_EQ(textobfuscator::Unobfuscate("secret"), "secret");
  // Only a leading marker counts, for both directions alike.
  EXPECT_FALSE(textobfuscator::IsObfuscated("pass{obf}word"));
  EXPECT_EQ(textobfuscator::Unobfuscate(textobfuscator::Obfuscate("pass{obf}word")), "pass{obf}word");
}

TEST(TextObfuscator, DecodingSkipsCharactersOutsideTheAlphabet) {
  EXPECT_EQ(textobfuscator::Unobfuscate("{obf}c2Vj\ncm*V0"), "secret");
}

TEST(TextObfuscator, HasNothingToUpgradeOnThisPlatform) {
  EXPECT_EQ(textobfuscator::CheckAndUpgradeObfuscation("{obf}cw=="), "");
  EXPECT_EQ(textobfuscator::CheckAndReencryptPassword("x"), "");
  EXPECT_EQ(textobfuscator::LegacyUnobfuscate("{obf}cw=="), "{obf}cw==");
}

TEST(ClientObfSettingMapping, NamesTheProtectedSettingsExactly) {
  ClientObfSettingMapping const& mapping = ClientObfSettingMapping::The();
  EXPECT_TRUE(mapping.DoesRequireObfuscation("_ZLNClient_Comm_ProxyPass"));
  EXPECT_FALSE(mapping.DoesRequireObfuscation("_zlnclient_comm_proxypass"));
  EXPECT_EQ(mapping.GetObfKeyName("_Zudazedazi Zozavi_ClientRegister_ProxyPass"), "Proxy_Password");
  EXPECT_EQ(mapping.GetObfKeyName("EmailServerAccessToken"), "EmailServerAccessToken");
  EXPECT_EQ(mapping.GetObfKeyName("_ZLNClient_Log_Days"), "");
  EXPECT_FALSE(mapping.DoesRequireObfuscation("_ZLNClient_Log_Days"));
}

TEST(ClientObfSettingMapping, HoldsEveryProtectedSettingWithItsKeyName) {
  struct Row {
    char const* name;
    char const* key;
  };
  static constexpr Row kRows[] = {
      {"_ZLNServer_Database_Password", "ZLNServer_Database_Password"},
      {"_Zudazedazi Zozavi_ClientRegister_ProxyPass", "Proxy_Password"},
      {"_ZLNRelay_Comm_KeyExchangePassword", "ZLNRelay_Comm_KeyExchangePassword"},
      {"_ZLNRelay_Comm_ClientCertUpdatePassword", "ZLNRelay_Comm_ClientCertUpdatePassword"},
      {"_ZLNClient_Comm_ProxyPass", "ZLNClient_Comm_ProxyPass"},
      {"_ZLNRelay_Diagnostics_Password", "ZLNRelay_Diagnostics_Password"},
      {"_ZLNClient_SecureRegistration", "_ZLNClient_SecureRegistration"},
      {"EmailServerPassword", "EmailServerPassword"},
      {"EmailServerClientID", "EmailServerClientID"},
      {"EmailServerTenantID", "EmailServerTenantID"},
      {"EmailServerClientSecret", "EmailServerClientSecret"},
      {"EmailServerAccessToken", "EmailServerAccessToken"},
      {"EmailServerRefreshToken", "EmailServerRefreshToken"},
      {"EmailServerTokenAuthorizationURI", "EmailServerTokenAuthorizationURI"},
  };
  ClientObfSettingMapping const& mapping = ClientObfSettingMapping::The();
  for (Row const& row : kRows) {
    EXPECT_TRUE(mapping.DoesRequireObfuscation(row.name)) << row.name;
    EXPECT_EQ(mapping.GetObfKeyName(row.name), row.key) << row.name;
    // Only the exact name is protected.
    std::string const longer = std::string(row.name) + "2";
    EXPECT_FALSE(mapping.DoesRequireObfuscation(longer)) << longer;
    EXPECT_FALSE(mapping.DoesRequireObfuscation(std::string_view(row.name).substr(1))) << row.name;
  }
}

}  // namespace
