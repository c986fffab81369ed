// Values encrypted for one deployment: keys derived from the action-site masthead, checked
// against the openssl tool, the "+ZLN+" form, and the process-wide encryptor.

#include <gtest/gtest.h>
#include <openssl/x509.h>
#include <stdlib.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "Client/Sites/MastheadEncryption/MastheadDerivedKeysEncryptor.h"
#include "Crypto/Signatures/SignatureExceptions.h"
#include "Crypto/Signing/PKCS7Signer.h"
#include "Files/Containers/SymmetricCipher.h"
#include "Formats/MIME/TransferEncodings.h"
#include "tests/Client/Sites/MastheadEncryption/KeyingSigner.h"
#include "tests/Client/Sites/MastheadLoading/MastheadFiles.h"
#include "tests/OpenSSLTool.h"

namespace masthead_derived_keys_encryptor_test {

constexpr char kGather[] = "http://relay.example:52311/cgi-bin/zngather/actionsite";
constexpr char kRegistration[] = "https://relay.example:52311/cgi-bin/znenterprise/clientregister.exe";

using masthead_keying::EncryptingSignerServices;
using masthead_keying::Keying;

masthead_test::Signer const& OtherKeying() {
  static masthead_test::Signer const signer = masthead_files::MakeSigner(
      std::string(MastheadDerivedKeysEncryptor::kEncryptionCertificateIssuerName),
      {"Other Owner", {"Server:relay.example"}, "Acme"}, 31);
  return signer;
}

masthead_test::Signer const& Action() {
  static masthead_test::Signer const signer = masthead_files::ActionSigner();
  return signer;
}

std::vector<std::string> Headers() {
  return masthead_files::Headers(kGather, {std::string("x-corvane-site-registration-url: ") + kRegistration});
}

// The masthead signed by each signer in turn.
std::string SignedBy(std::vector<masthead_test::Signer const*> const& signers) {
  return masthead_test::SignedByEach(masthead_test::RelatedEntity(Headers(), {}), signers);
}

std::string Hex(std::string const& bytes, std::size_t count) {
  static char const digits[] = "0123456789abcdef";
  std::string hex;
  for (std::size_t i = 0; i < count; ++i) {
    hex += digits[static_cast<unsigned char>(bytes[i]) >> 4];
    hex += digits[static_cast<unsigned char>(bytes[i]) & 15];
  }
  return hex;
}

class MastheadDerivedKeys : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "MastheadKeysTest.XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    m_folder = pattern;
    m_installed.emplace();
  }
  void TearDown() override {
    m_installed.reset();
    std::error_code ignored;
    std::filesystem::remove_all(m_folder, ignored);
  }
  std::string Path(std::string const& name) const { return m_folder + "/" + name; }
  std::string Write(std::string const& name, std::string const& bytes) const {
    std::ofstream(Path(name), std::ios::binary) << bytes;
    return Path(name);
  }
  std::optional<std::string> Tool(std::vector<std::string> arguments, std::string const& input = "") const {
    return zln_test::RunOpenSSL(std::move(arguments), Path("tool-output"), input);
  }
  // The first bytes of SHA-512 over the file, as the openssl tool computes them, in hex.
  std::string DigestPrefix(std::string const& text, std::size_t count) const {
    std::optional<std::string> const digest = Tool({"dgst", "-sha512", "-binary"}, Write("digest-input", text));
    EXPECT_TRUE(digest && digest->size() == 64);
    return digest ? Hex(*digest, count) : "";
  }

  // Installs EncryptingSignerServices for the life of the test.
  struct Installed {
    Installed() { InstallMastheadSignerServices(&services); }
    ~Installed() { InstallMastheadSignerServices(nullptr); }
    EncryptingSignerServices services;
  };

  std::string m_folder;
  std::optional<Installed> m_installed;
};

TEST_F(MastheadDerivedKeys, KeyAndIVAreSha512PrefixesOfTheMastheadsPublicTexts) {
  std::string const masthead = SignedBy({&Keying()});
  MastheadDerivedKeysEncryptor encryptor(masthead);

  std::optional<std::string> const salt = Tool({"base64", "-A"}, Write("registration", kRegistration));
  std::optional<std::string> const ivBase = Tool({"base64", "-A"}, Write("gather", kGather));
  std::optional<std::string> const publicKey =
      Tool({"x509", "-pubkey", "-noout"}, Write("owner.pem", zln_test::PEMText(Keying().certificate.Get())));
  ASSERT_TRUE(salt && ivBase && publicKey);
  std::optional<std::string> const keyBase = Tool({"base64", "-A"}, Write("public.pem", *publicKey));
  ASSERT_TRUE(keyBase);
  EXPECT_EQ(encryptor.GetSalt(masthead), *salt);
  EXPECT_EQ(encryptor.GetIVBase(masthead), *ivBase);
  EXPECT_EQ(encryptor.GetKeyBase(masthead), *keyBase);
  EXPECT_EQ(MastheadDerivedKeysEncryptor::kEncryptionCertificateIssuerName.size(), 35u);

  std::string const key = DigestPrefix(*keyBase + *salt, 32);
  std::string const iv = DigestPrefix(*ivBase + *salt, 16);

  // Ours, opened by the tool.
  std::string const encrypted = encryptor.EncryptUString("secret value");
  ASSERT_EQ(encrypted.rfind("+ZLN+", 0), 0u);
  std::optional<std::string> const plain =
      Tool({"enc", "-d", "-aes-256-cbc", "-base64", "-A", "-K", key, "-iv", iv},
           Write("cipher", encrypted.substr(5)));
  ASSERT_TRUE(plain);
  ASSERT_EQ(plain->size(), 4 + 12 + 12u);
  EXPECT_EQ(plain->substr(0, 4), SystemDerivedKeyEncryptor::kPlainTextPrefix);
  EXPECT_EQ(plain->substr(16), "secret value");

  // The tool's, opened by ours; and one whose plain text lacks the prefix.
  std::string const prefix(SystemDerivedKeyEncryptor::kPlainTextPrefix);
  std::optional<std::string> const theirs = Tool({"enc", "-aes-256-cbc", "-base64", "-A", "-K", key, "-iv", iv},
                                                 Write("plain", prefix + "ABCDEFGHIJKLfrom the tool"));
  ASSERT_TRUE(theirs);
  EXPECT_EQ(encryptor.DecryptUString("+ZLN+" + *theirs), "from the tool");
  std::optional<std::string> const foreign = Tool({"enc", "-aes-256-cbc", "-base64", "-A", "-K", key, "-iv", iv},
                                                  Write("plain", "ZZZZABCDEFGHIJKLfrom the tool"));
  ASSERT_TRUE(foreign);
  EXPECT_THROW(encryptor.DecryptUString("+ZLN+" + *foreign), PlainTextPrefixDoesNotMatch);
}

TEST_F(MastheadDerivedKeys, ValuesCarryThePrefixAndDecryptOnlyWithIt) {
  MastheadDerivedKeysEncryptor const encryptor(SignedBy({&Keying()}));
  std::string const first = encryptor.EncryptUString("value");
  std::string const second = encryptor.EncryptUString("value");
  EXPECT_NE(first, second);
  EXPECT_TRUE(MastheadDerivedKeysEncryptor::IsUStringEncrypted(first));
  EXPECT_EQ(encryptor.DecryptUString(first), "value");
  EXPECT_EQ(encryptor.DecryptUString(second), "value");

  EXPECT_THROW(encryptor.DecryptUString(first.substr(5)), NotEncryptedWithMastheadDerivedKeys);
  EXPECT_THROW(encryptor.DecryptUString("+zln+" + first.substr(5)), NotEncryptedWithMastheadDerivedKeys);
  EXPECT_FALSE(MastheadDerivedKeysEncryptor::IsUStringEncrypted("+ZLN"));
  EXPECT_TRUE(MastheadDerivedKeysEncryptor::IsUStringEncrypted("+ZLN+"));

  // Another deployment's owner key opens nothing.
  MastheadDerivedKeysEncryptor const other(SignedBy({&OtherKeying()}));
  EXPECT_THROW(other.DecryptUString(first), OpenSSLError);
}

TEST_F(MastheadDerivedKeys, TheFirstSignerUnderTheEncryptionRegistrarGivesTheKeyBase) {
  std::string const both = SignedBy({&Action(), &OtherKeying(), &Keying()});
  MastheadDerivedKeysEncryptor encryptor(both);
  MastheadDerivedKeysEncryptor alone(SignedBy({&OtherKeying()}));
  EXPECT_EQ(encryptor.GetKeyBase(both), alone.GetKeyBase(both));

  EXPECT_THROW(MastheadDerivedKeysEncryptor(SignedBy({&Action()})), NoOwnerCertificatePublicKey);
  masthead_test::Hierarchy const stranger;
  masthead_test::Signer const unknown = stranger.MakeSigner(
      std::string(MastheadDerivedKeysEncryptor::kEncryptionCertificateIssuerName), 5);
  EXPECT_THROW(MastheadDerivedKeysEncryptor(SignedBy({&unknown})), NoAuthorizedSignature);
}

TEST_F(MastheadDerivedKeys, ThreadsThatMeetTheEncryptorAtOnceShareOneDerivation) {
  std::string const masthead = SignedBy({&Keying()});
  MastheadDerivedKeysEncryptor encryptor(masthead);
  std::string const salt = encryptor.GetSalt(masthead);
  std::atomic<int> mismatches{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&] {
      for (int j = 0; j < 50; ++j) {
        if (encryptor.GetSalt(masthead) != salt) ++mismatches;
        if (encryptor.DecryptUString(encryptor.EncryptUString("v")) != "v") ++mismatches;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(mismatches.load(), 0);
}

// The process-wide encryptor; the only test of this program that makes it.
TEST_F(MastheadDerivedKeys, TheProcessWideEncryptorIsKeptOnlyOnceADerivationSucceeded) {
  std::string const refused = SignedBy({&Action()});
  EXPECT_THROW(MastheadDerivedKeysEncryptor::The(refused), NoOwnerCertificatePublicKey);

  std::string const masthead = SignedBy({&Keying()});
  std::vector<MastheadDerivedKeysEncryptor*> seen(8, nullptr);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < seen.size(); ++i)
    threads.emplace_back([&, i] { seen[i] = &MastheadDerivedKeysEncryptor::The(masthead); });
  for (std::thread& thread : threads) thread.join();
  for (MastheadDerivedKeysEncryptor* one : seen) EXPECT_EQ(one, seen[0]);

  // Later calls keep it, whatever they pass.
  EXPECT_EQ(&MastheadDerivedKeysEncryptor::The(refused), seen[0]);
  std::string const file = Write("actionsite.afxm", SignedBy({&OtherKeying()}));
  EXPECT_EQ(&MastheadDerivedKeysEncryptor::The(FileLocation(UTF8Ref(file))), seen[0]);
  EXPECT_EQ(seen[0]->GetKeyBase(refused), MastheadDerivedKeysEncryptor(masthead).GetKeyBase(masthead));
}

}  // namespace masthead_derived_keys_encryptor_test
