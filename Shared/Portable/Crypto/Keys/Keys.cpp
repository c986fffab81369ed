#include "Crypto/Keys/Keys.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <climits>
#include <cstring>

#include "Core/Owned.h"

namespace {

// OAEP with SHA-1 takes 42 bytes of each block; one byte less must stay free for the check.
constexpr int kOAEPOverhead = 42;

int PasswordCallback(char* out, int size, int, void* userData) {
  ConstData const& password = *static_cast<ConstData const*>(userData);
  if (size < 0 || password.size() > std::uint64_t(size)) return 0;
  if (!password.empty()) std::memcpy(out, password.begin(), password.size());
  return static_cast<int>(password.size());
}

using OwnedPKeyContext = Owned<EVP_PKEY_CTX*, DisposeEVP_PKEY_CTX>;

OwnedPKeyContext OAEPContext(EVP_PKEY* key, bool encrypt) {
  OwnedPKeyContext context(EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr));
  if (!context.Get()) throw OpenSSLError();
  int const init = encrypt ? EVP_PKEY_encrypt_init(context.Get()) : EVP_PKEY_decrypt_init(context.Get());
  if (init <= 0) throw OpenSSLError();
  if (EVP_PKEY_CTX_set_rsa_padding(context.Get(), RSA_PKCS1_OAEP_PADDING) <= 0) throw OpenSSLError();
  return context;
}

bool IsRSA(EVP_PKEY* key) { return key && EVP_PKEY_get_base_id(key) == EVP_PKEY_RSA; }

}  // namespace

int NoPEMPassword(char*, int, int, void*) { return 0; }

AutoEVP_PKEY GetPublicKey(X509* certificate) {
  if (!certificate) return AutoEVP_PKEY();
  ERR_set_mark();
  EVP_PKEY* const key = X509_get_pubkey(certificate);
  ERR_pop_to_mark();
  return AutoEVP_PKEY(key);
}

AutoEVP_PKEY ReadPrivateKey(BIO* bio, ConstData password) {
  EVP_PKEY* const key = PEM_read_bio_PrivateKey(bio, nullptr, PasswordCallback, &password);
  if (key) return AutoEVP_PKEY(key);
  if (ERR_GET_REASON(ERR_peek_error()) == ERR_R_UNSUPPORTED) throw DisabledForFIPSReadFailed();
  throw ReadPrivateKeyFailed();
}

AutoEVP_PKEY ReadPrivateKey(BIO* bio, UStringRef<UTF8> const& password) {
  return ReadPrivateKey(bio, ConstData(password));
}

void WritePrivateKey(BIO* bio, EVP_PKEY* key, EVP_CIPHER const* cipher, UStringRef<UTF8> const& password) {
  ConstData const bytes(password);
  if (bytes.size() > std::uint64_t(INT_MAX)) throw WritePrivateKeyFailed();
  char const* const text = cipher ? bytes.AsChars() : nullptr;
  int const length = cipher ? int(bytes.size()) : 0;
  if (PEM_write_bio_PKCS8PrivateKey(bio, key, cipher, text, length, nullptr, nullptr) != 1) {
    throw WritePrivateKeyFailed();
  }
}

AutoEVP_PKEY CreatePrivateKey(unsigned int bits) {
  EVP_PKEY* const key = EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", static_cast<std::size_t>(bits));
  if (!key) throw CreatePrivateKeyFailed();
  return AutoEVP_PKEY(key);
}

AutoEVP_PKEY PEMReadPublicKey(BIO* bio) {
  EVP_PKEY* const key = PEM_read_bio_PUBKEY(bio, nullptr, NoPEMPassword, nullptr);
  if (!key) throw PEMReadPublicKeyFailed();
  return AutoEVP_PKEY(key);
}

void PEMWritePublicKey(BIO* bio, EVP_PKEY* key) {
  if (!key || PEM_write_bio_PUBKEY(bio, key) != 1) throw PEMWritePublicKeyFailed();
}

AutoEVP_PKEY DuplicatePrivateKey(EVP_PKEY* key) {
  if (!key) return AutoEVP_PKEY();
  unsigned char* der = nullptr;
  int const length = i2d_PrivateKey(key, &der);
  if (length <= 0) throw DuplicatePrivateKey_Failed();
  unsigned char const* cursor = der;
  EVP_PKEY* const copy = d2i_AutoPrivateKey(nullptr, &cursor, length);
  OPENSSL_clear_free(der, std::size_t(length));
  if (!copy) throw DuplicatePrivateKey_Failed();
  return AutoEVP_PKEY(copy);
}

void CheckEVP_PKEYDefaultSize(EVP_PKEY* key) {
  int const bits = key ? EVP_PKEY_get_bits(key) : 0;
  if (bits != 2048 && bits != 4096) throw KeyDefaultSizeFailed();
}

std::uint64_t MaximumSignedHashSize(EVP_PKEY* key) {
  int const size = key ? EVP_PKEY_get_size(key) : 0;
  return size > 0 ? std::uint64_t(size) : 0;
}

void MakeSignedHash(Buffer& buffer, ConstData data, EVP_MD const* digest, EVP_PKEY* key) {
  std::uint64_t const needed = MaximumSignedHashSize(key);
  if (!key || buffer.RoomLength() < needed) throw MakeSignedHashFailed();
  int const type = EVP_PKEY_get_base_id(key);
  if (type == EVP_PKEY_DSA || type == EVP_PKEY_EC) digest = EVP_sha1();
  AutoEVP_MD_CTX context;
  unsigned int length = 0;
  if (EVP_SignInit_ex(context.Get(), digest, nullptr) != 1 ||
      EVP_SignUpdate(context.Get(), data.begin(), data.size()) != 1 ||
      EVP_SignFinal(context.Get(), buffer.Cursor(), &length, key) != 1) {
    throw MakeSignedHashFailed();
  }
  buffer.Advance(length);
}

void VerifySignedHash(ConstData data, ConstData signature, EVP_MD const* digest, EVP_PKEY* key) {
  if (!key || signature.size() > std::uint64_t(UINT_MAX)) throw VerifySignedHashFailed();
  AutoEVP_MD_CTX context;
  if (EVP_VerifyInit_ex(context.Get(), digest, nullptr) != 1 ||
      EVP_VerifyUpdate(context.Get(), data.begin(), data.size()) != 1 ||
      EVP_VerifyFinal(context.Get(), signature.begin(), static_cast<unsigned int>(signature.size()), key) !=
          1) {
    throw VerifySignedHashFailed();
  }
}

void RSAEncryptWithPublicKey(ConstData data, std::vector<unsigned char>& out, EVP_PKEY* key) {
  while (!data.empty()) {
    if (!IsRSA(key)) throw NotAnRSAPublicKey();
    std::uint64_t const blockSize = MaximumSignedHashSize(key);
    if (blockSize <= std::uint64_t(kOAEPOverhead)) throw RSAEncryptInputTooLong();
    ConstData const chunk = data.First(blockSize - kOAEPOverhead);
    data = data.From(chunk.size());
    if (chunk.size() + (kOAEPOverhead - 1) >= blockSize) throw RSAEncryptInputTooLong();
    ExpandableBuffer<512> block;
    block.EnsureRoom(blockSize);
    if (block.RoomLength() < blockSize) throw RSAEncryptOutputTooShort();
    OwnedPKeyContext const context = OAEPContext(key, true);
    std::size_t length = block.RoomLength();
    if (EVP_PKEY_encrypt(context.Get(), block.Cursor(), &length, chunk.begin(), chunk.size()) <= 0) {
      throw RSA_public_encrypt_failed();
    }
    out.insert(out.end(), block.Cursor(), block.Cursor() + length);
  }
}

void RSADecryptWithPrivateKey(ConstData data, std::vector<unsigned char>& out, EVP_PKEY* key) {
  while (!data.empty()) {
    if (!IsRSA(key)) throw NotAnRSAPrivateKey();
    std::uint64_t const blockSize = MaximumSignedHashSize(key);
    ConstData const piece = data.First(blockSize);
    data = data.From(piece.size());
    ExpandableBuffer<512> block;
    block.EnsureRoom(blockSize);
    if (block.RoomLength() < blockSize) throw RSADecryptOutputTooShort();
    OwnedPKeyContext const context = OAEPContext(key, false);
    std::size_t length = block.RoomLength();
    if (EVP_PKEY_decrypt(context.Get(), block.Cursor(), &length, piece.begin(), piece.size()) <= 0) {
      throw RSA_private_decrypt_failed();
    }
    out.insert(out.end(), block.Cursor(), block.Cursor() + length);
    OPENSSL_cleanse(block.Cursor(), length);
  }
}
