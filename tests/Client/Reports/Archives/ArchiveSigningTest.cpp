#include <gtest/gtest.h>

#include "Client/Downloads/ArchiveStream/ReadArchive.h"
#include "Client/Reports/Archives/ArchiveBuild.h"
#include "Client/Reports/Archives/ArchiveManager.h"
#include "Crypto/PKCS7/PKCS7Envelope.h"
#include "tests/Client/Reports/Archives/ArchiveTestFixture.h"
#include "tests/OpenSSLTool.h"
#include "tests/Shared/Portable/Files/Containers/TestCertificates.h"

namespace archive_signing_test {

using namespace archive_manager_test;

class ArchiveSigning : public ArchiveFixture {
 protected:
  static void SetUpTestSuite() {
    s_signer = zln_test::MakeTestCredentials("archive signer", 41);
    s_recipient = zln_test::MakeTestCredentials("deployment", 42, true);
  }
  void SetUp() override {
    ArchiveFixture::SetUp();
    InstallPKCS7EnvelopeService();
    WriteAll(tree / "s/a", "alpha");
    FileSet("s", (tree / "s").string());
  }
  void TearDown() override {
    InstallEnvelopeService(nullptr);
    ArchiveFixture::TearDown();
  }
  void Build() {
    ArchiveFolders const folders(Global());
    ArchiveBuilder(folders, server, [](ArchiveState) {}).BuildArchive(42, {"sha256"});
  }
  std::string ToolVerified(std::string const& file) {
    WriteAll(fs::path(m_root) / "signer.pem", zln_test::CredentialsPEM(s_signer));
    return zln_test::RunOpenSSL({"smime", "-verify", "-purpose", "any", "-CAfile", m_root + "/signer.pem", "-in", file},
                                m_root + "/verified.txt")
        .value_or("refused");
  }

  static inline EncryptionCredentials s_signer;
  static inline EncryptionCredentials s_recipient;
};

TEST_F(ArchiveSigning, SignedIndexVerifiesAndStillServesAsTheBaseline) {
  server.authentication = true;
  server.certificate = s_signer.Certificate();
  server.key = s_signer.PrivateKey();
  Build();
  std::string const index = ReadAll(Next() / "Index.txt");
  EXPECT_NE(index.find("multipart/signed"), std::string::npos);
  std::string const verified = ToolVerified((Next() / "Index.txt").string());
  EXPECT_EQ(verified.rfind("MIME-Version: 1.0\r\nContent-Type: multipart/x-directory2", 0), 0u) << verified;
  EXPECT_NE(verified.find("HASHINFO: sha256," + Sha256Hex("alpha") + "\r\n"), std::string::npos);
  // Without the gate, unsigned.
  server.authentication = false;
  Build();
  EXPECT_EQ(ReadAll(Next() / "Index.txt").rfind("MIME-Version: 1.0\r\n", 0), 0u);
  // The signed index read back as the baseline: nothing changed, so only the index is sent.
  server.authentication = true;
  Build();
  fs::remove(Next() / "Archive.dat");
  ArchiveManager(Global(), server, upload).Resolve();
  Build();
  EXPECT_EQ(Names(Next()), (std::vector<std::string>{"Archive.dat", "Index.txt"}));
}

TEST_F(ArchiveSigning, EncryptedDataFileIsSealedForTheSiteCertificate) {
  server.encryptionMode = "optional";
  server.encryption = true;
  Build();
  EXPECT_EQ(ReadAll(Next() / "Archive.dat").substr(0, 7), "##SC001");
  EXPECT_EQ(server.clientLog,
            std::vector<std::string>{"Encryption: optional encryption with no certificate; archive transit in the clear"});
  server.encryptionCertificate = s_recipient.Certificate();
  Build();
  Build();
  EXPECT_EQ(ReadAll(Next() / "Archive.dat").substr(0, 7), "##SE001");
  EXPECT_EQ(server.clientLog.back(), "Encryption: archive transit is encrypted");
  EXPECT_EQ(server.clientLog.size(), 2u);
}

}  // namespace archive_signing_test
