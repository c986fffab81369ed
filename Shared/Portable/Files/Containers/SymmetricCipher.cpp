/*
 * Runs a byte stream through an OpenSSL cipher BIO that writes into the next receiver. The call
 * operator only stores the settings; Start builds the chain, Receive writes into its front, and
 * ReceiveEnd flushes the last block and drops the chain. Encrypt and Decrypt do the same for bytes
 * in memory, collecting the output in a vector.
 */
#include "Files/Containers/SymmetricCipher.h"

#include <openssl/bio.h>
#include <openssl/evp.h>

#include "Crypto/Base/SecureRandom.h"
#include "Crypto/OpenSSL/OpenSSLInitialization.h"

// A cipher without an initialisation vector reports length 0, which leaves m_iv empty.
SymmetricKeyAndIV::SymmetricKeyAndIV(evp_cipher_st const* cipher)
    : m_cipher(cipher),
      m_key(SecureRandomBytes(std::uint64_t(EVP_CIPHER_get_key_length(cipher)))),
      m_iv(SecureRandomBytes(std::uint64_t(EVP_CIPHER_get_iv_length(cipher)))) {}

SymmetricKeyAndIV::SymmetricKeyAndIV(evp_cipher_st const* cipher, std::vector<unsigned char> key,
                                     std::vector<unsigned char> iv)
    : m_cipher(cipher), m_key(std::move(key)), m_iv(std::move(iv)) {}

SymmetricCipher::~SymmetricCipher() {
  // The key copy should not linger in freed memory.
  OPENSSL_cleanse(m_key.data(), m_key.size());
}

DataReceiver& SymmetricCipher::operator()(DataReceiver& next, evp_cipher_st const* cipher,
                                          std::vector<unsigned char> const& key,
                                          std::vector<unsigned char> const& iv, EncryptOrDecrypt direction) {
  // Wiped before the assignment, which may free the old storage or overwrite only part of it.
  OPENSSL_cleanse(m_key.data(), m_key.size());
  m_next = &next;
  m_cipher = cipher;
  m_key = key;
  m_iv = iv;
  m_decrypt = direction == kDecrypt;
  return *this;
}

void SymmetricCipher::Start() {
  CheckOpenSSLInitialized();
  // OpenSSL takes bare pointers and reads as many bytes as the cipher needs, so shorter vectors
  // would be read past their end. AES-256-CBC needs 32 and 16 bytes.
  if (m_key.size() < std::size_t(EVP_CIPHER_get_key_length(m_cipher)) ||
      m_iv.size() < std::size_t(EVP_CIPHER_get_iv_length(m_cipher)))
    throw SetCipherFailed();
  AutoBIO cipherStage = NewBIO(BIO_f_cipher());
  if (BIO_set_cipher(cipherStage.Get(), m_cipher, m_key.data(), m_iv.empty() ? nullptr : m_iv.data(),
                     m_decrypt ? 0 : 1) != 1)
    throw SetCipherFailed();
  AutoBIODeque chain;
  chain = std::move(cipherStage);
  chain.PushBack(NewWritingBIO(*m_next));
  // The chain is stored and the next receiver started only after the cipher was accepted, so a
  // refusal leaves both as they were.
  m_chain = std::move(chain);
  m_next->Start();
}

void SymmetricCipher::Receive(ConstData data) { m_chain.Front() << data; }

void SymmetricCipher::ReceiveEnd() {
  // Flushing processes the final block, so bad padding can show up as a failed flush. The cipher
  // status tells the two apart: if it is good, the failure came from further down the chain and is
  // passed on unchanged.
  try {
    FlushBIO(m_chain.Front());
  } catch (FlushBIOFailed const&) {
    if (BIO_get_cipher_status(m_chain.Front()) != 1) throw CipherFinalFailed();
    throw;
  }
  if (BIO_get_cipher_status(m_chain.Front()) != 1) throw CipherFinalFailed();
  m_chain = AutoBIODeque();
  m_next->ReceiveEnd();
}

namespace {

class VectorReceiver : public DataReceiver {
 public:
  using DataReceiver::Receive;
  explicit VectorReceiver(std::vector<unsigned char>& target) : m_target(target) {}
  void Start() override { m_target.clear(); }
  void Receive(ConstData data) override { m_target.insert(m_target.end(), data.begin(), data.end()); }
  void ReceiveEnd() override {}

 private:
  std::vector<unsigned char>& m_target;
};

// The result length follows the padding: with AES-256-CBC, 20 bytes encrypt to 32, and 16 bytes
// also to 32, since a full block of padding is added.
std::vector<unsigned char> Run(ConstData data, SymmetricKeyAndIV const& keyAndIV,
                               SymmetricCipher::EncryptOrDecrypt direction) {
  std::vector<unsigned char> result;
  VectorReceiver collector(result);
  SymmetricCipher cipher;
  StartReceiveAndEnd(cipher(collector, keyAndIV.Cipher(), keyAndIV.Key(), keyAndIV.IV(), direction), data);
  return result;
}

}  // namespace

std::vector<unsigned char> Encrypt(ConstData data, SymmetricKeyAndIV const& keyAndIV) {
  return Run(data, keyAndIV, SymmetricCipher::kEncrypt);
}

std::vector<unsigned char> Decrypt(ConstData data, SymmetricKeyAndIV const& keyAndIV) {
  return Run(data, keyAndIV, SymmetricCipher::kDecrypt);
}
