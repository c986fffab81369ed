#pragma once
// A receiver that encrypts or decrypts a stream with a symmetric cipher, and the random key and
// initialisation vector that a cipher needs. The cipher is OpenSSL's (for example
// EVP_aes_256_cbc()); block ciphers use OpenSSL's default padding.

#include <vector>

#include "Core/Streams/DataReceiver.h"
#include "Crypto/Base/OpenSSLFailures.h"
#include "Crypto/OpenSSL/OpenSSLOwners.h"

struct evp_cipher_st;

// OpenSSL refused the cipher, the key or the initialisation vector.
class SetCipherFailed : public OpenSSLError {};
// Decryption ended with damaged padding (a wrong key, damaged or cut ciphertext).
class CipherFinalFailed : public OpenSSLError {};

class SymmetricKeyAndIV {
 public:
  // Random bytes of the cipher's key and initialisation-vector lengths from the secure generator.
  explicit SymmetricKeyAndIV(evp_cipher_st const* cipher);
  // A key and initialisation vector of the caller's; their lengths must be the cipher's.
  SymmetricKeyAndIV(evp_cipher_st const* cipher, std::vector<unsigned char> key,
                    std::vector<unsigned char> iv);

  evp_cipher_st const* Cipher() const { return m_cipher; }
  std::vector<unsigned char> const& Key() const { return m_key; }
  std::vector<unsigned char> const& IV() const { return m_iv; }

 private:
  evp_cipher_st const* m_cipher;
  std::vector<unsigned char> m_key;
  std::vector<unsigned char> m_iv;
};

class SymmetricCipher : public DataReceiver {
 public:
  enum EncryptOrDecrypt : bool { kEncrypt = false, kDecrypt = true };

  using DataReceiver::Receive;
  SymmetricCipher() = default;
  SymmetricCipher(SymmetricCipher const&) = delete;
  SymmetricCipher& operator=(SymmetricCipher const&) = delete;
  ~SymmetricCipher() override;

  // Key and initialisation vector shorter than the cipher's lengths throw SetCipherFailed at
  // Start.
  DataReceiver& operator()(DataReceiver& next, evp_cipher_st const* cipher,
                           std::vector<unsigned char> const& key, std::vector<unsigned char> const& iv,
                           EncryptOrDecrypt direction);

  // Builds the cipher chain in front of the next receiver and starts that.
  void Start() override;
  void Receive(ConstData data) override;
  // Finishes the last block (adding or checking and removing the padding), then ends the next
  // receiver.
  void ReceiveEnd() override;

 private:
  DataReceiver* m_next = nullptr;
  evp_cipher_st const* m_cipher = nullptr;
  std::vector<unsigned char> m_key;
  std::vector<unsigned char> m_iv;
  AutoBIODeque m_chain;
  bool m_decrypt = false;
};

std::vector<unsigned char> Encrypt(ConstData data, SymmetricKeyAndIV const& keyAndIV);
std::vector<unsigned char> Decrypt(ConstData data, SymmetricKeyAndIV const& keyAndIV);
