// Choosing the FIPS mode from the setting and the action-site masthead, and initialising the
// library in it. One program of its own: the library is initialised once per process, so the
// refreshes run in order within one test. This system's library has no FIPS provider and the
// executable's folder holds no "fipsmodule.cnf", so every FIPS request fails.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "Client/InspectorContexts/FipsMode/FipsModeConfiguration.h"
#include "Client/Settings/Sections/ClientSettingValues.h"
#include "Client/Settings/Storage/StoragePath.h"
#include "Client/Sites/Masthead/MastheadHeaderSet.h"
#include "Crypto/Signatures/SignedMessageReader.h"
#include "Platform/Settings/SettingStore.h"
#include "tests/Client/Settings/Preferences/SettingStoreFolder.h"
#include "tests/Client/Sites/Masthead/MastheadTestSupport.h"

namespace fips_mode_configuration_test {

constexpr char kSetting[] = "_ZLNClient_Cryptography_FipsMode";
constexpr char kStrict[] = "x-zln-require-fips-140-3-strict-cryptography: 1";
constexpr char kApproved[] = "x-zln-require-fips-140-3-approved-cryptography: 1";
constexpr char kFips[] = "x-zln-require-fips-cryptography: 1";

std::vector<std::string> g_log;
void Capture(char const* text) { g_log.push_back(text); }

bool Logged(std::string const& text) {
  for (std::string const& line : g_log)
    if (line == text) return true;
  return false;
}

class FipsMode : public zln_test::SettingStoreFolder<> {
 protected:
  void SetUp() override {
    zln_test::SettingStoreFolder<>::SetUp();
    m_store = Open();
    MacintoshPlatform::InstallZLNSettingStore(m_store.get());
    std::filesystem::create_directories(m_root + "/agent");
    ::unsetenv("ZLN_LIBPATH");
    StoragePath::SetExecutableLocation(FileLocation(UTF8Ref(m_root + "/agent/ZLNAgent")));
    g_log.clear();
  }
  void TearDown() override {
    MacintoshPlatform::InstallZLNSettingStore(nullptr);
    m_store.reset();
    zln_test::SettingStoreFolder<>::TearDown();
  }

  static void Set(std::string const& value) { ASSERT_TRUE(MacintoshPlatform::SetSettingValueString(kSetting, value)); }

  // An unsigned masthead entity with the header lines: the FIPS choice reads its headers only.
  FileLocation Masthead(std::vector<std::string> headers, std::string const& name = "actionsite.afxm") const {
    headers.insert(headers.begin(), "x-corvane-site-name: Action Site");
    std::ofstream(m_root + "/" + name, std::ios::binary) << masthead_test::RelatedEntity(headers, {});
    return FileLocation(UTF8Ref(m_root + "/" + name));
  }
  FileLocation Missing() const { return FileLocation(UTF8Ref(m_root + "/absent.afxm")); }

  std::unique_ptr<MacintoshPlatform::CFPreferenceSettingStore> m_store;
};

struct SourceCase {
  char const* setting;  // null: absent
  bool mastheadRequires;
  FipsModeSource source;
};
void PrintTo(SourceCase const& c, std::ostream* out) {
  *out << (c.setting ? c.setting : "(absent)") << (c.mastheadRequires ? " with FIPS masthead" : "");
}

class FipsSource : public zln_test::SettingStoreFolder<::testing::TestWithParam<SourceCase>> {};

TEST_P(FipsSource, ComesFromTheSettingThenTheMasthead) {
  auto const store = Open();
  MacintoshPlatform::InstallZLNSettingStore(store.get());
  if (GetParam().setting) ASSERT_TRUE(MacintoshPlatform::SetSettingValueString(kSetting, GetParam().setting));
  EXPECT_EQ(ClientFipsModeConfiguration(GetParam().mastheadRequires), GetParam().source);
  MacintoshPlatform::InstallZLNSettingStore(nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Settings, FipsSource,
    ::testing::Values(SourceCase{nullptr, false, kFipsDisabledByDefault}, SourceCase{nullptr, true, kFipsEnabledByMasthead},
                      SourceCase{"required", false, kFipsEnabledBySetting},
                      SourceCase{"REQUIRED", true, kFipsEnabledBySetting}, SourceCase{"ReQuired", false, kFipsEnabledBySetting},
                      SourceCase{"none", true, kFipsDisabledBySetting}, SourceCase{"none", false, kFipsDisabledBySetting},
                      SourceCase{"yes", true, kFipsEnabledByMasthead}, SourceCase{"yes", false, kFipsDisabledByDefault},
                      SourceCase{"", true, kFipsEnabledByMasthead}, SourceCase{"required ", false, kFipsDisabledByDefault}));

TEST_F(FipsMode, TheMastheadsStrongestHeaderSelectsTheConfiguration) {
  struct Case {
    std::vector<std::string> headers;
    FIPSConfiguration configuration;
  };
  std::vector<Case> const cases{{{}, kFIPSOff},
                                {{kFips}, kFIPS140_2},
                                {{kApproved}, kFIPS140_3},
                                {{kFips, kApproved}, kFIPS140_3},
                                {{kStrict}, kFIPSStrict},
                                {{kFips, kStrict, kApproved}, kFIPSStrict},
                                {{"x-zln-require-fips-cryptography: 0"}, kFIPSOff}};
  for (Case const& c : cases) {
    FileLocation const file = Masthead(c.headers);
    EXPECT_EQ(GetFIPSConfigurationFromMasthead(file), c.configuration) << c.headers.size();
    EXPECT_EQ(MastheadRequiresFIPSCryptography(file), c.configuration != kFIPSOff);
    EXPECT_EQ(ClientFipsModeConfiguration(file), c.configuration != kFIPSOff ? kFipsEnabledByMasthead
                                                                            : kFipsDisabledByDefault);
    EXPECT_EQ(GetClientRequiredFIPSConfiguration(file), c.configuration);
  }
  // Without a masthead file nothing is required; the setting decides over any masthead.
  EXPECT_EQ(ClientFipsModeConfiguration(Missing()), kFipsDisabledByDefault);
  EXPECT_EQ(GetClientRequiredFIPSConfiguration(Missing()), kFIPSOff);
  Set("none");
  EXPECT_EQ(GetClientRequiredFIPSConfiguration(Masthead({kStrict})), kFIPSOff);
  Set("Required");
  EXPECT_EQ(GetClientRequiredFIPSConfiguration(Missing()), kFIPS140_3);
  EXPECT_EQ(GetClientRequiredFIPSConfiguration(Masthead({kStrict})), kFIPS140_3);
}

TEST_F(FipsMode, RefreshesRunFromFailedRequiredFipsToARestartRequest) {
  EvalFipsContext const context;
  InspectorFipsData data;

  // Required by the setting, with no masthead: no "fipsmodule.cnf", so the refresh fails and
  // the library stays uninitialised.
  Set("REQUIRED");
  EXPECT_EQ(ClientFipsModeConfiguration(Missing()), kFipsEnabledBySetting);
  EXPECT_FALSE(RefreshFipsModeFromConfiguration(Missing(), Capture, 0xFFFF));
  EXPECT_FALSE(IsOpenSSLInitialized());
  EXPECT_TRUE(Logged("FIPS mode enabled by setting."));
  ASSERT_EQ(g_log.size(), 2u);
  std::string const module = m_root + "/agent/fipsmodule.cnf";
  EXPECT_EQ(g_log[1], "FIPS configuration altering error: FIPS config file not found at expected location: " + module +
                          "\nFIPS mode cannot be set without a valid fipsmodule.cnf file."
                          "\nFIPS module cannot be initialized without a valid fipsmodule.cnf file in the expected "
                          "location, or if the file cannot be modified successfully.");
  EXPECT_TRUE(GetDesiredFipsMode());
  EXPECT_EQ(GetWinningFIPSConfiguration(), kFIPS140_3);
  context.GetFipsData(data);
  EXPECT_EQ(data.fipsFailureMessage, g_log[1]);
  EXPECT_TRUE(data.desiredFipsMode);
  EXPECT_EQ(data.winningConfiguration, 2u);
  EXPECT_FALSE(data.fipsEnabled);
  EXPECT_EQ(data.libraryVersion, "");

  // Only the strict masthead header, and a setting that counts as absent: optional FIPS, which
  // fails the same way; the refresh succeeds and the library runs without FIPS.
  Set("yes");
  g_log.clear();
  FileLocation const strict = Masthead({kStrict});
  EXPECT_EQ(ClientFipsModeConfiguration(strict), kFipsEnabledByMasthead);
  EXPECT_TRUE(RefreshFipsModeFromConfiguration(strict, Capture, 1));
  ASSERT_EQ(g_log.size(), 1u);
  EXPECT_EQ(g_log[0].rfind("FIPS configuration altering error: ", 0), 0u);
  std::string const optional =
      "\nSince FIPS mode is optional according to the masthead setting, the module will continue to run with FIPS "
      "mode disabled.";
  ASSERT_GT(g_log[0].size(), optional.size());
  EXPECT_EQ(g_log[0].substr(g_log[0].size() - optional.size()), optional);
  EXPECT_TRUE(IsOpenSSLInitialized());
  EXPECT_FALSE(CurrentFIPSMode());
  EXPECT_EQ(GetWinningFIPSConfiguration(), kFIPSStrict);
  EXPECT_TRUE(GetDesiredFipsMode());
  EXPECT_FALSE(IsInDesiredFipsMode());
  context.GetFipsData(data);
  EXPECT_EQ(data.fipsFailureMessage, g_log[0]);
  EXPECT_EQ(data.winningConfiguration, 3u);
  EXPECT_EQ(data.libraryVersion, CurrentOpenSSLVersion());
  EXPECT_FALSE(data.reportEncryptionKnown);

  // Signatures verify in the library the agent went on with; a signed masthead's headers are
  // read without its signature being checked.
  {
    masthead_test::Hierarchy const hierarchy;
    masthead_test::Signer const signer = hierarchy.MakeSigner("ActionSite Registrar: Test", 3);
    std::string const entity = masthead_test::RelatedEntity({"x-corvane-site-name: Signed", kApproved}, {});
    std::string const message = masthead_test::Sign(entity, signer);
    masthead_test::TrustingPolicy policy;
    policy.AddTrustedCertificate(hierarchy.Root());
    SignatureSet set;
    VerifySignature(ConstData(std::string_view(message)), LineReceiver::Ignore(), set, policy);
    EXPECT_EQ(set.AuthorizedSignerCount(), 1u);
    std::ofstream(m_root + "/signed.afxm", std::ios::binary) << message;
    EXPECT_EQ(GetFIPSConfigurationFromMasthead(FileLocation(UTF8Ref(m_root + "/signed.afxm"))), kFIPS140_3);
  }

  // "none" with a FIPS masthead: nothing to do; the context keeps the previous outcome.
  Set("none");
  g_log.clear();
  EXPECT_EQ(ClientFipsModeConfiguration(strict), kFipsDisabledBySetting);
  EXPECT_TRUE(RefreshFipsModeFromConfiguration(strict, Capture, 2));
  EXPECT_EQ(g_log, std::vector<std::string>{"Cryptographic module already initialized."});
  EXPECT_EQ(GetWinningFIPSConfiguration(), kFIPSStrict);
  EXPECT_TRUE(GetDesiredFipsMode());

  // The setting now asks for FIPS, and the module's configuration exists: it is rewritten and a
  // restart is requested.
  std::ofstream(module) << "[fips_sect]\nactivate = 0\nsecurity-checks = 0\nmodule-mac = 00\n";
  Set("required");
  g_log.clear();
  EXPECT_TRUE(RefreshFipsModeFromConfiguration(strict, Capture, 3));
  EXPECT_EQ(g_log, (std::vector<std::string>{"FIPS mode enabled by setting.",
                                             "Cryptographic module FIPS mode toggled or changed: restart required.",
                                             "Using library " + CurrentOpenSSLVersion()}));
  EXPECT_EQ(GetWinningFIPSConfiguration(), kFIPS140_3);
  EXPECT_TRUE(GetDesiredFipsMode());
  context.GetFipsData(data);
  EXPECT_EQ(data.fipsFailureMessage, "");

  // Without a log function nothing is written, whatever the verbosity.
  g_log.clear();
  EXPECT_TRUE(RefreshFipsModeFromConfiguration(strict, nullptr, 0xFFFF));
  EXPECT_TRUE(g_log.empty());

  SetEncryptReportContext(true, false, "report key missing");
  context.GetFipsData(data);
  EXPECT_TRUE(data.reportEncryptionKnown);
  EXPECT_TRUE(data.encryptReport);
  EXPECT_FALSE(data.desiredEncryptReport);
  EXPECT_EQ(data.reportEncryptionFailureMessage, "report key missing");
}

}  // namespace fips_mode_configuration_test
