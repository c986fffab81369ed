#include "Client/Settings/DerivedKeys/SystemDerivedKeyEncryptor.h"

#include <openssl/evp.h>

#include <vector>

#include "Crypto/Base/SecureRandom.h"
#include "Crypto/Digests/OpenSSLHashReceiver.h"
#include "Files/Containers/SymmetricCipher.h"
#include "Formats/MIME/TransferEncodings.h"

namespace {

constexpr std::size_t kKeyLength = 32;
constexpr std::size_t kIVLength = 16;
constexpr std::size_t kRandomBytes = 9;

std::vector<unsigned char> DigestPrefix(std::string_view base, std::string_view salt, std::size_t length) {
  std::string joined(base);
  joined += salt;
  OpenSSLHashValue const digest = HashData(ConstData(std::string_view(joined)), Sha512());
  ConstData const bytes = digest.Bytes();
  return std::vector<unsigned char>(bytes.begin(), bytes.begin() + length);
}

}  // namespace

SymmetricKeyAndIV SystemDerivedKeyEncryptor::DeriveKeyAndIV(std::string_view salt, std::string_view keyBase,
                                                          std::string_view ivBase) {
  return SymmetricKeyAndIV(EVP_aes_256_cbc(), DigestPrefix(keyBase, salt, kKeyLength),
                           DigestPrefix(ivBase, salt, kIVLength));
}

SystemDerivedKeyEncryptor& SystemDerivedKeyEncryptor::The() {
  static SystemDerivedKeyEncryptor encryptor;
  return encryptor;
}

SystemDerivedKeyEncryptor::SystemDerivedKeyEncryptor() { SetKeys(GetSalt(), GetKeyBase(), GetIVBase()); }

SystemDerivedKeyEncryptor::SystemDerivedKeyEncryptor(std::string_view salt) {
  SetKeys(salt, GetKeyBase(), GetIVBase());
}

SystemDerivedKeyEncryptor::SystemDerivedKeyEncryptor(std::string_view salt, std::string_view keyBase,
                                                     std::string_view ivBase) {
  SetKeys(salt, keyBase, ivBase);
}

SystemDerivedKeyEncryptor::SystemDerivedKeyEncryptor(Deferred) {}

SystemDerivedKeyEncryptor::~SystemDerivedKeyEncryptor() = default;

void SystemDerivedKeyEncryptor::SetKeys(std::string_view salt, std::string_view keyBase, std::string_view ivBase) {
  m_keys = std::make_unique<SymmetricKeyAndIV>(DeriveKeyAndIV(salt, keyBase, ivBase));
  m_ivBase = ivBase;
}

std::string SystemDerivedKeyEncryptor::GetSalt() const { throw NoPlatformDefinition(); }
std::string SystemDerivedKeyEncryptor::GetKeyBase() const { throw NoPlatformDefinition(); }
std::string SystemDerivedKeyEncryptor::GetIVBase() const { throw NoPlatformDefinition(); }

std::string SystemDerivedKeyEncryptor::EncryptUString(std::string_view text) const {
  std::vector<unsigned char> const random = SecureRandomBytes(kRandomBytes);
  std::string plain(kPlainTextPrefix);
  plain += Base64Encode(ConstData(random.data(), random.data() + random.size()));
  plain += text;
  std::vector<unsigned char> const cipher = Encrypt(ConstData(std::string_view(plain)), *m_keys);
  return Base64Encode(ConstData(cipher.data(), cipher.data() + cipher.size()));
}

std::string SystemDerivedKeyEncryptor::DecryptUString(std::string_view text) const {
  std::vector<unsigned char> const cipher = Base64Decode(ConstData(text));
  std::vector<unsigned char> const plain = Decrypt(ConstData(cipher.data(), cipher.data() + cipher.size()), *m_keys);
  std::size_t const prefixLength = kPlainTextPrefix.size();
  if (plain.size() < prefixLength) throw NoPrefixInDecryptedString();
  if (plain.size() < prefixLength + kRandomTextLength) throw DecryptedStringHasNoSaltAndPrefix();
  if (std::string_view(reinterpret_cast<char const*>(plain.data()), prefixLength) != kPlainTextPrefix)
    throw PlainTextPrefixDoesNotMatch();
  return std::string(plain.begin() + std::ptrdiff_t(prefixLength + kRandomTextLength), plain.end());
}
