#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/x509.h>
#include <sys/stat.h>

#include "../FileTestFolder.h"
#include "Crypto/Base/OpenSSLFailures.h"
#include "Files/Containers/CredentialFiles.h"
#include "TestCertificates.h"

namespace {

bool SameCredentials(EncryptionCredentials const& a, EncryptionCredentials const& b) {
  return X509_cmp(a.Certificate(), b.Certificate()) == 0 && EVP_PKEY_eq(a.PrivateKey(), b.PrivateKey()) == 1;
}

class CredentialFilesTest : public zln_test::FileTestFolder {
 protected:
  EncryptionCredentials const m_credentials = zln_test::MakeTestCredentials("agent", 77);
};

TEST_F(CredentialFilesTest, AreWrittenPrivatelyAndReadBack) {
  ::chmod(m_folder.c_str(), 0700);
  WriteEncryptionCredentials(m_credentials, Location("credentials.pem"));
  EXPECT_EQ(ModeOf("credentials.pem"), 0600u);
  std::string const text = Content("credentials.pem");
  EXPECT_EQ(text.find("-----BEGIN PRIVATE KEY-----"), 0u);
  EXPECT_LT(text.find("-----END PRIVATE KEY-----"), text.find("-----BEGIN CERTIFICATE-----"));
  EXPECT_TRUE(SameCredentials(ReadEncryptionCredentials(Location("credentials.pem")), m_credentials));
  // Replacing an existing file goes through a fresh name too, and leaves nothing beside it.
  WriteEncryptionCredentials(m_credentials, Location("credentials.pem"));
  EXPECT_EQ(
      std::distance(std::filesystem::directory_iterator(m_folder), std::filesystem::directory_iterator()), 1);
}

TEST_F(CredentialFilesTest, AreNotWrittenWhereOthersCanLook) {
  ::chmod(m_folder.c_str(), 0755);
  EXPECT_THROW(WriteEncryptionCredentials(m_credentials, Location("credentials.pem")),
               CredentialsFolderNotPrivate);
  EXPECT_FALSE(Present("credentials.pem"));
}

TEST_F(CredentialFilesTest, DamagedFilesAreRefused) {
  MakeFile("nokey", "-----BEGIN CERTIFICATE-----\nAAAA\n-----END CERTIFICATE-----\n");
  EXPECT_THROW(ReadEncryptionCredentials(Location("nokey")), ReadPrivateKeyFailed);
  MakeFile("long", std::string(kMaximumCredentialsFileLength + 1, 'x'));
  EXPECT_THROW(ReadEncryptionCredentials(Location("long")), CredentialsFileTooLong);
}

TEST_F(CredentialFilesTest, SerialiseAsCertificateThenKey) {
  std::string record;
  StringReceiver collector(record);
  EncryptionCredentials credentials = m_credentials;
  collector.Start();
  DataSerialize(collector, credentials);
  EXPECT_NE(record.find("CERTIFICATE"), std::string::npos);
  EXPECT_LT(record.find("CERTIFICATE"), record.find("PRIVATE KEY"));
  ConstDataReader reader{ConstData(record)};
  EncryptionCredentials back;
  DataSerialize(reader, back);
  EXPECT_TRUE(SameCredentials(back, m_credentials));
}

TEST(GenericEncryptionCredentials, AreSelfSignedRSAOf4096Bits) {
  EncryptionCredentials const c = GenericEncryptionCredentials("relay one"_cd);
  EXPECT_EQ(EVP_PKEY_get_bits(c.PrivateKey()), 4096);
  EXPECT_EQ(X509_NAME_cmp(X509_get_subject_name(c.Certificate()), X509_get_issuer_name(c.Certificate())), 0);
  char name[64];
  X509_NAME_get_text_by_NID(X509_get_subject_name(c.Certificate()), NID_commonName, name, sizeof name);
  EXPECT_STREQ(name, "relay one");
  EXPECT_EQ(X509_verify(c.Certificate(), c.PrivateKey()), 1);
  EXPECT_EQ(X509_get_signature_nid(c.Certificate()), NID_sha256WithRSAEncryption);
  int days = 0;
  int seconds = 0;
  ASN1_TIME_diff(&days, &seconds, X509_get0_notBefore(c.Certificate()), X509_get0_notAfter(c.Certificate()));
  EXPECT_EQ(std::int64_t(days) * 86400 + seconds, 315360000);
  ASN1_INTEGER const* serial = X509_get0_serialNumber(c.Certificate());
  EXPECT_LE(serial->length, 9);
}

}  // namespace
