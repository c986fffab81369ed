// Text encrypted under a key and IV derived from three texts, and the failures of decryption.

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <string>
#include <vector>

#include "Client/Settings/DerivedKeys/SystemDerivedKeyEncryptor.h"
#include "Files/Containers/SymmetricCipher.h"
#include "Formats/MIME/TransferEncodings.h"

namespace system_derived_key_encryptor_test {

// The Base64 cipher text of the plain bytes under the encryptor's derived key and IV.
std::string EncryptPlain(std::string const& plain, std::string_view salt, std::string_view keyBase,
                         std::string_view ivBase) {
  SymmetricKeyAndIV const keys = SystemDerivedKeyEncryptor::DeriveKeyAndIV(salt, keyBase, ivBase);
  std::vector<unsigned char> const cipher = Encrypt(ConstData(std::string_view(plain)), keys);
  return Base64Encode(ConstData(cipher.data(), cipher.data() + cipher.size()));
}

TEST(SystemDerivedKeyEncryptor, EncryptsWithFreshRandomTextAndDecryptsBack) {
  SystemDerivedKeyEncryptor const encryptor("salt", "key base", "iv base");
  for (std::string const& value : std::vector<std::string>{"", "secret", "caf\xC3\xA9 \xE2\x82\xAC", std::string(5000, 'x')}) {
    std::string const first = encryptor.EncryptUString(value);
    std::string const second = encryptor.EncryptUString(value);
    EXPECT_NE(first, second);
    EXPECT_EQ(encryptor.DecryptUString(first), value);
    EXPECT_EQ(encryptor.DecryptUString(second), value);
  }
  // The decoder skips what is not Base64, so line breaks do not matter.
  std::string const encrypted = encryptor.EncryptUString("wrapped");
  EXPECT_EQ(encryptor.DecryptUString(encrypted.substr(0, 10) + "\r\n" + encrypted.substr(10)), "wrapped");
}

TEST(SystemDerivedKeyEncryptor, DecryptionRefusesWhatThisFormatAndKeyDidNotMake) {
  struct Case {
    std::string plain;
    char const* failure;
  };
  std::string const prefix(SystemDerivedKeyEncryptor::kPlainTextPrefix);
  std::vector<Case> const cases{{"", "NoPrefixInDecryptedString"},
                                {"ZLN", "NoPrefixInDecryptedString"},
                                {prefix, "DecryptedStringHasNoSaltAndPrefix"},
                                {prefix + "12345678901", "DecryptedStringHasNoSaltAndPrefix"},
                                {"XXXX123456789012value", "PlainTextPrefixDoesNotMatch"},
                                {prefix + "123456789012", ""},
                                {prefix + "123456789012value", "value"}};
  SystemDerivedKeyEncryptor const encryptor("s", "k", "i");
  for (Case const& c : cases) {
    std::string const text = EncryptPlain(c.plain, "s", "k", "i");
    std::string outcome;
    try {
      outcome = encryptor.DecryptUString(text);
    } catch (NoPrefixInDecryptedString const&) {
      outcome = "NoPrefixInDecryptedString";
    } catch (DecryptedStringHasNoSaltAndPrefix const&) {
      outcome = "DecryptedStringHasNoSaltAndPrefix";
    } catch (PlainTextPrefixDoesNotMatch const&) {
      outcome = "PlainTextPrefixDoesNotMatch";
    }
    EXPECT_EQ(outcome, c.failure) << c.plain;
  }
  // Another key: the padding does not check out (or, rarely, the prefix does not).
  SystemDerivedKeyEncryptor const other("s", "k2", "i");
  EXPECT_THROW(other.DecryptUString(encryptor.EncryptUString("value")), OpenSSLError);
}

TEST(SystemDerivedKeyEncryptor, TheKeyAndIVAreDigestsOfBaseAndSalt) {
  // Each part of the derivation matters: a change in any text gives another key or IV.
  SymmetricKeyAndIV const keys = SystemDerivedKeyEncryptor::DeriveKeyAndIV("salt", "key", "iv");
  EXPECT_EQ(keys.Key().size(), 32u);
  EXPECT_EQ(keys.IV().size(), 16u);
  EXPECT_EQ(keys.Cipher(), EVP_aes_256_cbc());
  EXPECT_NE(SystemDerivedKeyEncryptor::DeriveKeyAndIV("salt2", "key", "iv").Key(), keys.Key());
  EXPECT_NE(SystemDerivedKeyEncryptor::DeriveKeyAndIV("salt2", "key", "iv").IV(), keys.IV());
  EXPECT_NE(SystemDerivedKeyEncryptor::DeriveKeyAndIV("salt", "key2", "iv").Key(), keys.Key());
  EXPECT_EQ(SystemDerivedKeyEncryptor::DeriveKeyAndIV("salt", "key2", "iv").IV(), keys.IV());
  EXPECT_NE(SystemDerivedKeyEncryptor::DeriveKeyAndIV("salt", "key", "iv2").IV(), keys.IV());
  EXPECT_EQ(SystemDerivedKeyEncryptor::DeriveKeyAndIV("salt", "key", "iv2").Key(), keys.Key());
}

TEST(SystemDerivedKeyEncryptor, ThisPlatformHasNoTextsOfItsOwn) {
  EXPECT_THROW(SystemDerivedKeyEncryptor(), NoPlatformDefinition);
  EXPECT_THROW(SystemDerivedKeyEncryptor("salt"), NoPlatformDefinition);
  EXPECT_THROW(SystemDerivedKeyEncryptor::The(), NoPlatformDefinition);
  SystemDerivedKeyEncryptor const encryptor("salt", "key", "iv");
  EXPECT_THROW(encryptor.GetSalt(), NoPlatformDefinition);
  EXPECT_THROW(encryptor.GetKeyBase(), NoPlatformDefinition);
  EXPECT_THROW(encryptor.GetIVBase(), NoPlatformDefinition);
}

}  // namespace system_derived_key_encryptor_test
