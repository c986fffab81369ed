#pragma once
// Text encrypted under a key and IV derived from three texts (a salt, a key base and an IV
// base): AES-256-CBC over a fixed four-character prefix, the Base64 text of nine fresh random
// bytes and the value, written as Base64. The key and IV are derived at construction and kept
// only in memory.
//
// Whoever holds the three texts can decrypt: where they come from public data, this hides a
// value from a casual reader and no more, so a decrypted value is never logged.

#include <memory>
#include <string>
#include <string_view>

#include "Core/Exceptions/Exceptions.h"
#include "Crypto/Base/OpenSSLError.h"

class SymmetricKeyAndIV;

// This platform has no machine-derived texts to key from.
class NoPlatformDefinition : public DebuggableException {};
// The decrypted bytes are shorter than the prefix.
class NoPrefixInDecryptedString : public OpenSSLError {};
// The decrypted bytes are shorter than the prefix and the random text.
class DecryptedStringHasNoSaltAndPrefix : public OpenSSLError {};
// The decrypted bytes do not begin with the prefix: another key, or not this format.
class PlainTextPrefixDoesNotMatch : public OpenSSLError {};

class SystemDerivedKeyEncryptor {
 public:
  static constexpr std::string_view kPlainTextPrefix = "ZLNv";
  // The Base64 text of the nine random bytes that follow the prefix.
  static constexpr std::size_t kRandomTextLength = 12;

  // The process-wide encryptor over the platform's texts; NoPlatformDefinition here.
  static SystemDerivedKeyEncryptor& The();
  // Both ask the getters for the texts they lack, so both throw NoPlatformDefinition here.
  SystemDerivedKeyEncryptor();
  explicit SystemDerivedKeyEncryptor(std::string_view salt);
  SystemDerivedKeyEncryptor(std::string_view salt, std::string_view keyBase, std::string_view ivBase);
  SystemDerivedKeyEncryptor(SystemDerivedKeyEncryptor const&) = delete;
  SystemDerivedKeyEncryptor& operator=(SystemDerivedKeyEncryptor const&) = delete;
  virtual ~SystemDerivedKeyEncryptor();

  // The Base64 text of the cipher text; a new random text each time.
  virtual std::string EncryptUString(std::string_view text) const;
  // Base64 decoding skips bytes outside its alphabet. Throws the cipher's OpenSSLError (a
  // wrong key shows as bad padding), NoPrefixInDecryptedString,
  // DecryptedStringHasNoSaltAndPrefix and PlainTextPrefixDoesNotMatch.
  virtual std::string DecryptUString(std::string_view text) const;
  virtual std::string GetSalt() const;
  virtual std::string GetKeyBase() const;
  virtual std::string GetIVBase() const;

  // The first 32 bytes of SHA-512 over the key base and salt, and the first 16 over the IV
  // base and salt, for AES-256-CBC.
  static SymmetricKeyAndIV DeriveKeyAndIV(std::string_view salt, std::string_view keyBase, std::string_view ivBase);

 protected:
  struct Deferred {};
  // For a derived encryptor that finds its texts before it can key: SetKeys must follow.
  explicit SystemDerivedKeyEncryptor(Deferred);
  void SetKeys(std::string_view salt, std::string_view keyBase, std::string_view ivBase);

 private:
  std::unique_ptr<SymmetricKeyAndIV> m_keys;
  std::string m_ivBase;
};
