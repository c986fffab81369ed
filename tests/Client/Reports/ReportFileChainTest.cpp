/*
 * Writes reports with each combination of signing and encryption and takes the file apart again,
 * layer by layer, until the plain text is left. WriteReport fills a ReportFile and returns the
 * bytes on disk, while the fixture's copy receiver collects the same report unprotected in m_copy.
 * The helpers then open, uncompress and verify the file, with the project's readers and with the
 * openssl tool, and the result must equal that copy. The envelope service has to be installed
 * before a report is written, which SetUp does.
 */
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <string>

#include "Client/Reports/ReportFile.h"
#include "Core/Streams/LineReceiver.h"
#include "Crypto/PKCS7/PKCS7Envelope.h"
#include "Crypto/Signatures/PKCS7SignaturePolicy.h"
#include "Crypto/Signatures/SignatureSet.h"
#include "Crypto/Signatures/SignedMessageReader.h"
#include "Files/Containers/EncryptedContainer.h"
#include "Files/Containers/FileContainers.h"
#include "tests/Client/Reports/ReportFixture.h"
#include "tests/OpenSSLTool.h"
#include "tests/Shared/Portable/Crypto/Signing/VerifiedContent.h"
#include "tests/Shared/Portable/Files/Containers/TestCertificates.h"

namespace report_file_chain_test {

namespace {

using namespace std::string_literals;

struct ChainCase {
  char const* name;
  bool sign;
  bool encrypt;
};

void PrintTo(ChainCase const& c, std::ostream* out) { *out << c.name; }

class ReportChain : public zln_test::ReportFolder, public ::testing::WithParamInterface<ChainCase> {
 protected:
  // One signer and one recipient serve the whole suite; they are static because this runs before a
  // fixture object exists.
  static void SetUpTestSuite() {
    s_signer = zln_test::MakeTestCredentials("report signer", 31);
    s_recipient = zln_test::MakeTestCredentials("deployment", 32, true);
  }
  void SetUp() override {
    ReportFolder::SetUp();
    InstallPKCS7EnvelopeService();
  }
  void TearDown() override {
    // The installed service outlives the fixture object, so it is taken away here and does not
    // reach tests that run later in the process.
    InstallEnvelopeService(nullptr);
    ReportFolder::TearDown();
  }

  std::string WriteReport(ChainCase const& c) {
    // Null pointers switch a layer off: no recipient means no encryption, no signer certificate
    // and key means no signature.
    ReportFile report(m_epoch, 1, 2, kDate, true, c.encrypt ? s_recipient.Certificate() : nullptr,
                      c.sign ? s_signer.Certificate() : nullptr, c.sign ? s_signer.PrivateKey() : nullptr,
                      m_copyReceiver, "sha256");
    report.AddFileHeader();
    report.AddCorvaneStateAbsolute(11, true);
    // Enough text to pass the buffer several times.
    for (int i = 0; i < 400; ++i) report.AddFastQuestionAnswer(std::uint64_t(i), "", "a value of the report"_cd);
    report.ReportEnd();
    // The report object is still alive here, so ReportEnd itself must have completed the file;
    // nothing may be left for the destructor.
    return ReadFile(Data("__report"));
  }

  // The content of the signed message as the system's reader verifies it, lines ended by CR LF.
  static std::string Verified(std::string const& message) {
    zln_test::TrustingPolicy policy;
    policy.AddTrustedCertificate(s_signer.Certificate());
    return zln_test::VerifiedContent(message, policy);
  }

  std::string ToolVerified(std::string const& message) {
    WriteFile(m_root + "/signed.txt", message);
    WriteFile(m_root + "/signer.pem", zln_test::CredentialsPEM(s_signer));
    // The signer's own certificate is the only trust given to the tool, and "-purpose any" keeps
    // it from being refused for its intended use.
    std::optional<std::string> const content = zln_test::RunOpenSSL(
        {"smime", "-verify", "-purpose", "any", "-CAfile", m_root + "/signer.pem", "-in", m_root + "/signed.txt"},
        m_root + "/verified.txt");
    // A refusal becomes a text that cannot equal a report, so it fails the comparison instead of
    // reading an empty optional.
    return content.value_or("refused");
  }

  // Opens the encrypted container with the project's readers: the compressed container inside.
  static std::string Opened(std::string const& sealed) {
    ConstDataReader source{ConstData(sealed)};
    EncryptedFileReader reader;
    // The returned reader draws from the local source, so everything is read before the function
    // returns.
    return ReadReader(reader({s_recipient}, source));
  }
  static std::string Uncompressed(std::string const& container) {
    ConstDataReader source{ConstData(container)};
    CompressedFileReader reader(source);
    return ReadReader(reader);
  }

  static inline EncryptionCredentials s_signer;
  static inline EncryptionCredentials s_recipient;
};

TEST_P(ReportChain, TheFileHoldsTheChainTheCertificatesAllowAndTheCopyThePlainText) {
  ChainCase const c = GetParam();
  std::string const file = WriteReport(c);
  std::string const plain = m_copy;
  ASSERT_EQ(plain.rfind("ResultsMessageVersion: 1.4\r\n", 0), 0u);
  EXPECT_NE(plain.find("\r\n\r\n=11\r\n0: a value of the report\r\n"), std::string::npos);
  // The loop's last id is 399; the line of equals signs after it closes the report.
  std::string const tail = "\r\n399: a value of the report\r\n===\r\n";
  EXPECT_EQ(plain.substr(plain.size() - tail.size()), tail);

  // Holds what remains once encryption and compression are removed; without encryption that is the
  // file itself, since only encrypted reports are compressed.
  std::string signedOrPlain = file;
  if (c.encrypt) {
    // The eighth byte is a zero. The s suffix keeps it, where a plain literal would end after
    // seven characters.
    ASSERT_EQ(file.substr(0, 8), "##SE001\0"s);
    std::string const inner = Opened(file);
    ASSERT_EQ(inner.substr(0, 8), "##SC001\0"s);
    signedOrPlain = Uncompressed(inner);
    // The openssl tool opens the envelope after the container's head.
    WriteFile(m_root + "/envelope.der", file.substr(8));
    WriteFile(m_root + "/recipient.pem", zln_test::CredentialsPEM(s_recipient));
    std::optional<std::string> const tool =
        zln_test::RunOpenSSL({"cms", "-decrypt", "-inform", "DER", "-in", m_root + "/envelope.der", "-inkey",
                              m_root + "/recipient.pem"},
                             m_root + "/opened");
    ASSERT_TRUE(tool.has_value());
    // The tool must yield the compressed container to the byte, head included: compression comes
    // first and encryption goes around it.
    EXPECT_EQ(*tool, inner);
  }
  if (c.sign) {
    ASSERT_EQ(signedOrPlain.rfind("MIME-Version: 1.0\r\nContent-Type: multipart/signed;", 0), 0u) << signedOrPlain;
    // Exact equality also covers the CR LF line ends, which both verifiers have to preserve.
    EXPECT_EQ(Verified(signedOrPlain), plain);
    EXPECT_EQ(ToolVerified(signedOrPlain), plain);
  } else {
    EXPECT_EQ(signedOrPlain, plain);
  }
}

INSTANTIATE_TEST_SUITE_P(Certificates, ReportChain,
                         ::testing::Values(ChainCase{"signed and encrypted", true, true},
                                           ChainCase{"signed", true, false}, ChainCase{"encrypted", false, true},
                                           ChainCase{"plain", false, false}));

// This test has no parameter although the fixture is a parameterized one, so GetParam must not be
// called here.
TEST_F(ReportChain, ACertificateWithoutItsKeyDoesNotSign) {
  ReportFile report(m_epoch, 1, 2, kDate, true, nullptr, s_signer.Certificate(), nullptr, m_copyReceiver, "sha256");
  report.AddFileHeader();
  report.AddCorvaneStateAbsolute(11, true);
  report.ReportEnd();
  // With neither signature nor encryption the file is the plain copy, byte for byte; the missing
  // key does not stop the report.
  EXPECT_EQ(ReadFile(Data("__report")), m_copy);
  EXPECT_EQ(m_copy.rfind("ResultsMessageVersion: 1.4", 0), 0u);
}

}  // namespace

}  // namespace report_file_chain_test
