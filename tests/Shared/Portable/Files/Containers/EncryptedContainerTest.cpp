#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "../FileTestFolder.h"
#include "Crypto/PKCS7/PKCS7Envelope.h"
#include "Files/Containers/EncryptedContainer.h"
#include "Files/FileErrors.h"
#include "TestCertificates.h"

namespace {

using namespace std::string_literals;

// A stand-in for the PKCS#7 envelope: "ENV", the recipients' serial numbers (one byte each),
// ";", the content with every byte inverted, "END". It matches credentials by serial number in
// the order of its entries, as the real envelope does by issuer and serial number.
class EnvelopeDouble : public EnvelopeService {
 public:
  class Encryptor : public DataReceiver {
   public:
    using DataReceiver::Receive;
    Encryptor(DataReceiver& output, stack_st_X509* recipients) : m_output(output), m_recipients(recipients) {}
    void Start() override {
      std::string head = "ENV";
      for (int i = 0; i < sk_X509_num(m_recipients); ++i)
        head += char(ASN1_INTEGER_get(X509_get_serialNumber(sk_X509_value(m_recipients, i))));
      m_output.Receive(ConstData(head + ";"));
    }
    void Receive(ConstData data) override {
      std::string inverted(data.AsStringView());
      for (char& c : inverted) c = char(~c);
      m_output.Receive(ConstData(inverted));
    }
    void ReceiveEnd() override { m_output.Receive("END"_cd); }

   private:
    DataReceiver& m_output;
    stack_st_X509* m_recipients;
  };

  class Decryptor : public DataReader {
   public:
    Decryptor(std::string content, long serial) : m_content(std::move(content)), serialUsed(serial) {}
    void Reset() override { m_at = 0; }
    bool Finished() const override { return m_at == m_content.size(); }
    void operator>>(Buffer& buffer) override {
      while (!buffer.Full() && m_at < m_content.size())
        buffer << static_cast<unsigned char>(~m_content[m_at++]);
    }

   private:
    std::string m_content;
    std::size_t m_at = 0;

   public:
    long serialUsed;
  };

  std::unique_ptr<DataReceiver> MakeEncryptor(DataReceiver& output, stack_st_X509* recipients,
                                              evp_cipher_st const* cipher) override {
    EXPECT_EQ(cipher, EVP_aes_256_cbc());
    return std::make_unique<Encryptor>(output, recipients);
  }

  std::unique_ptr<DataReader> MakeDecryptor(std::vector<EncryptionCredentials> const& credentials,
                                            DataReader& source) override {
    std::string const all = ReadReader(source);
    if (all.substr(0, 3) != "ENV" || all.size() < 7 || all.substr(all.size() - 3) != "END")
      throw FormatError();
    std::size_t const semicolon = all.find(';');
    for (char serial : all.substr(3, semicolon - 3))
      for (EncryptionCredentials const& c : credentials)
        if (ASN1_INTEGER_get(X509_get_serialNumber(c.Certificate())) == serial) {
          lastSerial = serial;
          return std::make_unique<Decryptor>(all.substr(semicolon + 1, all.size() - semicolon - 4), serial);
        }
    throw NoMatchingRecipient();
  }

  bool HasAllRecipients(stack_st_X509*, ConstData) override {
    ++recipientQuestions;
    return false;
  }
  int recipientQuestions = 0;

  long lastSerial = 0;
};

class EncryptedContainerTest : public ::testing::Test {
 protected:
  void SetUp() override { InstallEnvelopeService(&m_envelope); }
  void TearDown() override { InstallEnvelopeService(nullptr); }

  std::string Seal(EncryptionCredentials const& recipient, std::string const& payload) {
    std::string out;
    StringReceiver collector(out);
    EncryptedFileWriter writer;
    StartReceiveAndEnd(writer(collector, recipient.Certificate(), EVP_aes_256_cbc()), ConstData(payload));
    return out;
  }

  EnvelopeDouble m_envelope;
  EncryptionCredentials const m_first = zln_test::MakeTestCredentials("first", 1);
  EncryptionCredentials const m_second = zln_test::MakeTestCredentials("second", 2);
};

TEST_F(EncryptedContainerTest, TheSignatureIsFollowedByTheEnvelope) {
  std::string const sealed = Seal(m_second, "payload");
  EXPECT_EQ(sealed.substr(0, 8), "##SE001\0"s);
  EXPECT_EQ(sealed.substr(8, 5), "ENV\x02;");
  ConstDataReader source{ConstData(sealed)};
  EncryptedFileReader reader;
  EXPECT_EQ(ReadReader(reader({m_first, m_second}, source)), "payload");
  EXPECT_EQ(m_envelope.lastSerial, 2);
}

TEST_F(EncryptedContainerTest, NoMatchingCredentialIsRefused) {
  std::string const sealed = Seal(m_second, "payload");
  ConstDataReader source{ConstData(sealed)};
  EncryptedFileReader reader;
  EXPECT_THROW(reader({m_first}, source), NoMatchingRecipient);
}

TEST_F(EncryptedContainerTest, AnotherSignatureIsAFormatError) {
  for (std::string const& bad : {"##SC001\0ENV\x01;END"s, "##SE001"s}) {
    ConstDataReader source{ConstData(bad)};
    EncryptedFileReader reader;
    if (bad.size() < 8)
      EXPECT_THROW(reader({m_first}, source), NoMoreData);
    else
      EXPECT_THROW(reader({m_first}, source), FormatError);
  }
}

TEST_F(EncryptedContainerTest, AnEmptyStackHasAllRecipientsWithoutAsking) {
  AutoX509Stack none(sk_X509_new_null());
  EXPECT_TRUE(EncryptedTextHasAllRecipients(none.Get(), "anything"_cd));
  EXPECT_EQ(m_envelope.recipientQuestions, 0);
  AutoX509Stack one(sk_X509_new_null());
  sk_X509_push(one.Get(), X509_dup(m_first.Certificate()));
  EXPECT_FALSE(EncryptedTextHasAllRecipients(one.Get(), "anything"_cd));
  EXPECT_EQ(m_envelope.recipientQuestions, 1);
}

// The container over the real envelope, checked against the openssl tool.
class SealedContainer : public zln_test::FileTestFolder {
 protected:
  static void SetUpTestSuite() {
    s_recipient = zln_test::MakeTestCredentials("recipient", 21, true);
    s_other = zln_test::MakeTestCredentials("other", 22, true);
  }
  void SetUp() override {
    zln_test::FileTestFolder::SetUp();
    InstallPKCS7EnvelopeService();
  }
  void TearDown() override {
    InstallEnvelopeService(nullptr);
    zln_test::FileTestFolder::TearDown();
  }

  static std::string Seal(std::string const& payload) {
    std::string out;
    StringReceiver collector(out);
    EncryptedFileWriter writer;
    StartReceiveAndEnd(writer(collector, s_recipient.Certificate(), EVP_aes_256_cbc()), ConstData(payload));
    return out;
  }

  static inline EncryptionCredentials s_recipient;
  static inline EncryptionCredentials s_other;
};

TEST_F(SealedContainer, OpensAgainFromTheFirstByteAfterReset) {
  std::string const payload(2500, 'p');
  std::string const sealed = Seal(payload);
  EXPECT_EQ(sealed.substr(0, 11), "##SE001\0\x30\x80\x06"s);
  ConstDataReader source{ConstData(sealed)};
  EncryptedFileReader reader;
  DataReader& plain = reader({s_other, s_recipient}, source);
  unsigned char first[100];
  plain >> Data(first, sizeof first);
  plain.Reset();
  EXPECT_EQ(ReadReader(plain), payload);
  plain.Reset();
  EXPECT_EQ(ReadReader(plain), payload);
  source.Reset();
  EXPECT_THROW(reader({s_other}, source), NoMatchingRecipient);
}

TEST_F(SealedContainer, TheToolsOpenTheEnvelopeBehindTheSignature) {
  std::string const payload = "report line\r\n" + std::string(3000, 'r');
  std::string const sealed = Seal(payload);
  std::ofstream(PathOf("sealed.der"), std::ios::binary) << sealed.substr(8);
  std::ofstream(PathOf("recipient.pem")) << zln_test::CredentialsPEM(s_recipient);
  for (std::string const tool : {"cms", "smime"}) {
    std::string const command = "openssl " + tool + " -decrypt -inform DER -in " + PathOf("sealed.der") +
                                " -inkey " + PathOf("recipient.pem") + " -out " + PathOf("plain") +
                                " 2>/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0) << tool;
    EXPECT_EQ(Content("plain"), payload) << tool;
  }

  AutoX509Stack both(sk_X509_new_null());
  sk_X509_push(both.Get(), X509_dup(s_recipient.Certificate()));
  EXPECT_TRUE(EncryptedTextHasAllRecipients(both.Get(), ConstData(sealed).From(8)));
  sk_X509_push(both.Get(), X509_dup(s_other.Certificate()));
  EXPECT_FALSE(EncryptedTextHasAllRecipients(both.Get(), ConstData(sealed).From(8)));
}

TEST(EncryptedContainerWithoutEnvelope, SaysSoInWords) {
  EncryptionCredentials const credentials = zln_test::MakeTestCredentials("alone", 3);
  std::string out;
  StringReceiver collector(out);
  EncryptedFileWriter writer;
  try {
    writer(collector, credentials.Certificate(), EVP_aes_256_cbc());
    FAIL();
  } catch (EnvelopeServiceNotInstalled const& e) {
    EXPECT_NE(std::string(e.what()).find("no PKCS#7 envelope service"), std::string::npos);
  }
}

}  // namespace
