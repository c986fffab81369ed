#include "Client/Reports/ReportManager/ReportAgentServices.h"

#include <gtest/gtest.h>

#include "tests/Client/Reports/ReportFixture.h"

namespace report_agent_services_test {
namespace {

TEST(ReportEncryptionModes, TheSettingsCodesGiveTheirModes) {
  EXPECT_EQ(ReportEncryptionModeOf(0), ReportEncryptionMode::Required);
  EXPECT_EQ(ReportEncryptionModeOf(1), ReportEncryptionMode::Optional);
  EXPECT_EQ(ReportEncryptionModeOf(2), ReportEncryptionMode::None);
  EXPECT_EQ(ReportEncryptionModeOf(7), ReportEncryptionMode::None);
}

class AgentSettings : public zln_test::ReportFolder {};

TEST_F(AgentSettings, TheSequenceNumberAndTheFullReportMarkerLiveInTheGlobalOptions) {
  AgentReportSettings settings;
  EXPECT_EQ(settings.GetReportSequenceNumber(), 1u);
  settings.SetReportSequenceNumber(9);
  EXPECT_EQ(settings.GetReportSequenceNumber(), 9u);
  EXPECT_FALSE(settings.GetFullReportNeeded());
  settings.SetFullReportNeeded(true);
  EXPECT_TRUE(settings.GetFullReportNeeded());
  settings.SetFullReportNeeded(false);
  EXPECT_FALSE(settings.GetFullReportNeeded());
  EXPECT_EQ(settings.MinimumInterval(), 60u);
  EXPECT_EQ(settings.ResistFailureInterval(), 600u);
  // The option table gives "optional" when nothing is set.
  EXPECT_EQ(settings.EncryptionMode(), ReportEncryptionMode::Optional);
  EXPECT_EQ(settings.CarbonCopyFolder(), "");
  EXPECT_NE(settings.ReportSequenceDataPath().find("/ReportSequenceData"), std::string::npos);
}

}  // namespace
}  // namespace report_agent_services_test

#include "Crypto/Digests/AllowableHashAlgorithms.h"

namespace report_agent_services_test {
namespace {

TEST_F(AgentSettings, TheCredentialsGiveTheSignatureDigestsWeakestFirstAndNoCertificateWithoutAMasthead) {
  AgentReportCredentials credentials;
  AllowableHashAlgorithms::The().SetAlgorithms({"sha256"}, {"sha512", "sha384", "sha256"}, false);
  EXPECT_EQ(credentials.SignatureAlgorithms(), (std::vector<std::string>{"sha256", "sha384", "sha512"}));
  AllowableHashAlgorithms::The().ResetAllowableHashAlgorithms();
  x509_st* certificate = nullptr;
  try {
    certificate = credentials.LoadEncryptionCertificate();
  } catch (std::exception const&) {
  }
  EXPECT_EQ(certificate, nullptr);
  EXPECT_FALSE(credentials.HaveAuthenticationCertificate());
}

}  // namespace
}  // namespace report_agent_services_test
