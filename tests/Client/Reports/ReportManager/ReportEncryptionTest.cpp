#include <gtest/gtest.h>
#include <openssl/err.h>

#include <string>

#include "Core/Streams/LineReceiver.h"
#include "Crypto/Base/OpenSSLError.h"
#include "Crypto/PKCS7/PKCS7Envelope.h"
#include "Crypto/Signatures/PKCS7SignaturePolicy.h"
#include "Crypto/Signatures/SignatureSet.h"
#include "Crypto/Signatures/SignedMessageReader.h"
#include "Files/Containers/EncryptedContainer.h"
#include "Files/Containers/FileContainers.h"
#include "tests/Client/Reports/ReportManager/ReportManagerFixture.h"
#include "tests/OpenSSLTool.h"
#include "tests/Shared/Portable/Crypto/Signing/VerifiedContent.h"
#include "tests/Shared/Portable/Files/Containers/TestCertificates.h"

namespace report_encryption_test {
namespace {

using namespace std::string_literals;

class EncryptedReports : public zln_test::Reporting {
 protected:
  static void SetUpTestSuite() {
    s_signer = zln_test::MakeTestCredentials("report signer", 41);
    s_recipient = zln_test::MakeTestCredentials("deployment", 42, true);
  }
  void SetUp() override {
    Reporting::SetUp();
    InstallPKCS7EnvelopeService();
    m_credentials.signer = s_signer.Certificate();
    m_credentials.key = s_signer.PrivateKey();
  }
  void TearDown() override {
    InstallEnvelopeService(nullptr);
    Reporting::TearDown();
  }

  // The plain text of a posted report: the envelope opened with the project's readers, the
  // container uncompressed, the signature checked by the project's reader and the openssl tool.
  std::string Opened(std::string const& posted) {
    EXPECT_EQ(posted.substr(0, 8), "##SE001\0"s);
    ConstDataReader sealed{ConstData(posted)};
    EncryptedFileReader reader;
    std::string const inner = ReadReader(reader({s_recipient}, sealed));
    ConstDataReader compressed{ConstData(inner)};
    CompressedFileReader uncompress(compressed);
    std::string const signedText = ReadReader(uncompress);
    zln_test::TrustingPolicy policy;
    policy.AddTrustedCertificate(s_signer.Certificate());
    std::string const verified = zln_test::VerifiedContent(signedText, policy);
    WriteFile(m_root + "/signed.txt", signedText);
    WriteFile(m_root + "/signer.pem", zln_test::CredentialsPEM(s_signer));
    std::optional<std::string> const tool = zln_test::RunOpenSSL(
        {"smime", "-verify", "-purpose", "any", "-CAfile", m_root + "/signer.pem", "-in", m_root + "/signed.txt"},
        m_root + "/verified.txt");
    EXPECT_EQ(tool.value_or("refused"), verified);
    return verified;
  }

  static inline EncryptionCredentials s_signer;
  static inline EncryptionCredentials s_recipient;
};

TEST_F(EncryptedReports, AnEncryptedReportOpensToItsCarbonCopyAndItsPostedFileIsKeptOnce) {
  m_settings.mode = ReportEncryptionMode::Required;
  m_credentials.encryption = s_recipient.Certificate();
  m_settings.copyFolder = Data("copies");
  m_settings.encryptedFolder = Data("sealed");
  m_settings.sequence = 3;
  m_content.lines = {{12, true}};
  ASSERT_TRUE(m_manager->SendChanges());
  std::string const posted = LastBody();
  std::string const plain = Opened(posted);
  EXPECT_NE(plain.find("\r\n+12\r\n"), std::string::npos) << plain;
  EXPECT_EQ(ReadFile(Data("copies/00000003.txt")), plain);
  EXPECT_EQ(ReadFile(Data("sealed/00000003.enc")), posted);
  EXPECT_EQ(m_log.Count("C Encrypted Report posted successfully"), 1);
  EXPECT_EQ(m_log.Count("C Encryption: reports encrypted"), 1);
  ASSERT_FALSE(m_credentials.contexts.empty());
  EXPECT_TRUE(m_credentials.contexts.back().encrypt);

  // The same number again (a restored sequence): the sealed copy stays as it was.
  m_settings.sequence = 3;
  m_content.lines = {{13, true}};
  m_clock.Advance(61);
  ASSERT_TRUE(m_manager->SendChanges());
  EXPECT_EQ(ReadFile(Data("sealed/00000003.enc")), posted);
  EXPECT_NE(LastBody(), posted);
  EXPECT_EQ(m_log.Count("C Encryption: reports encrypted"), 1);
}

TEST_F(EncryptedReports, AnOpenSSLFailureWithOptionalEncryptionSendsTheNextReportInTheClear) {
  m_settings.mode = ReportEncryptionMode::Optional;
  m_credentials.encryption = s_recipient.Certificate();
  m_settings.sequence = 3;
  m_content.lines = {{12, true}};
  m_content.fail = [] {
    ERR_put_error(ERR_LIB_EVP, 0, ERR_R_MALLOC_FAILURE, __FILE__, __LINE__);
    throw OpenSSLError();
  };
  Instant const before = m_manager->LastReportTime();
  EXPECT_FALSE(m_manager->SendChanges());
  EXPECT_TRUE(m_poster.bodies.empty());
  EXPECT_TRUE(m_manager->SendInTheClearOneTime());
  EXPECT_EQ(m_manager->LastReportTime(), before);
  ASSERT_FALSE(m_credentials.contexts.empty());
  EXPECT_FALSE(m_credentials.contexts.back().encrypt);
  EXPECT_EQ(m_credentials.contexts.back().failure.rfind("Openssl error while building report: ", 0), 0u);

  m_content.fail = nullptr;
  ASSERT_TRUE(m_manager->SendChanges());
  EXPECT_NE(LastBody().substr(0, 8), "##SE001\0"s);
  EXPECT_FALSE(m_manager->SendInTheClearOneTime());
  EXPECT_EQ(m_log.Count("C Report posted successfully"), 1);
}

TEST_F(EncryptedReports, AnOpenSSLFailureWithRequiredEncryptionWaitsTheMinimumInterval) {
  m_settings.mode = ReportEncryptionMode::Required;
  m_credentials.encryption = s_recipient.Certificate();
  m_content.lines = {{12, true}};
  m_content.fail = [] { throw OpenSSLError(); };
  m_manager->ForceReport();
  EXPECT_FALSE(m_manager->SendChanges());
  EXPECT_FALSE(m_manager->SendInTheClearOneTime());
  EXPECT_FALSE(m_manager->ForcePending());
  EXPECT_EQ(m_manager->LastReportTime(), zln_test::kStart);
  // Not a failed post.
  EXPECT_EQ(m_manager->LastReportFailureTime(), Instant::Never());
}

}  // namespace
}  // namespace report_encryption_test
