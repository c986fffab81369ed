/*
 * Writes stored client settings into a setting store, runs the configuration loader over them and
 * compares the result with what each table row expects. A row travels from the instantiation at
 * the end through LoadCase into the one parameterised test, so a new rule needs just a new row.
 */
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <ostream>
#include <string>

#include "Client/HttpServer/ClientHTTPServerConfigurationLoader.h"
#include "tests/Client/Settings/Preferences/SettingStoreFolder.h"

namespace {

// The stored map is the input, keyed by setting name; the fields after it are the values expected
// in the loaded configuration.
struct LoadCase {
  char const* name;
  std::map<std::string, std::string> stored;
  bool servePeers;
  std::uint32_t maxConnections;
  std::int64_t readSeconds;
  bool keepAlive;
  std::string bindList;
};
void PrintTo(LoadCase const& c, std::ostream* os) { *os << c.name; }

class ConfigurationLoad : public zln_test::SettingStoreFolder<::testing::TestWithParam<LoadCase>> {};

TEST_P(ConfigurationLoad, ReadsTheClientSettingsWithTheirBounds) {
  auto store = Open();
  MacintoshPlatform::ZLNSubsectionSettings client(*store, UTF8Ref("Client"));
  for (auto const& [name, value] : GetParam().stored) {
    store->Set(UTF8Ref("Client"), UTF8Ref(name), UTF8Ref(value), Instant(1'000'000));
  }
  zn::HTTPServerConfiguration configuration;
  // Starts as true so that the later check for false proves that the loader writes the field.
  configuration.DetectTls = true;
  ClientHTTPServerConfigurationLoader::LoadImplementation(configuration, client);
  EXPECT_EQ(configuration.ServePeers, GetParam().servePeers);
  EXPECT_EQ(configuration.MaxConnections, GetParam().maxConnections);
  EXPECT_EQ(configuration.ReadTimeOut, std::chrono::seconds(GetParam().readSeconds));
  EXPECT_EQ(configuration.UseKeepAlive, GetParam().keepAlive);
  EXPECT_EQ(configuration.BindAddressList, GetParam().bindList);
  EXPECT_FALSE(configuration.DetectTls);
  // These two values are expected in every row, whatever the row stores.
  EXPECT_EQ(configuration.IoThreadCount, 1u);
  EXPECT_EQ(configuration.KeepAliveTimeOut, std::chrono::seconds(900));
}

// A limit of 3 stored with 5 file downloads loads as 10, and 500 is cut to 128. Sharing alone
// turns peer serving on, while sharing with the passive setting leaves it off.
INSTANTIATE_TEST_SUITE_P(
    Settings, ConfigurationLoad,
    ::testing::Values(
        LoadCase{"defaults", {}, false, 20, 60, true, ""},
        LoadCase{"limit_from_downloads",
                 {{"_ZLNClient_HTTPServer_MaxConnections", "3"}, {"_ZLNClient_Kintra_MaxActiveFileDownloads", "5"}},
                 false, 10, 60, true, ""},
        LoadCase{"limit_bounded", {{"_ZLNClient_HTTPServer_MaxConnections", "500"}}, false, 128, 60, true, ""},
        LoadCase{"peers", {{"_ZLNClient_Kintra_Enabled", "1"}}, true, 20, 60, true, ""},
        LoadCase{"passive_peer", {{"_ZLNClient_Kintra_Enabled", "1"}, {"_ZLNClient_Kintra_IsPassive", "1"}}, false, 20,
                 60, true, ""},
        LoadCase{"read_and_keep_alive",
                 {{"_ZLNClient_HTTPServer_ReadTimeOut", "7"}, {"_ZLNClient_HTTPServer_UseKeepAlive", "0"},
                  {"_ZLNClient_HTTPServer_BindAddressList", "127.0.0.1;::1"}},
                 false, 20, 7, false, "127.0.0.1;::1"}));

}  // namespace
