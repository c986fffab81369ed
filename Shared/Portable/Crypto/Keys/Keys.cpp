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
  // The digest named is the one a verifier reads from the signer information and hashes with,
  // for DSA and EC keys as much as for RSA ones: signing with any other cannot verify.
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

namespace {

// One direction of the block-wise OAEP transformation. Each piece is checked, transformed in a
// key-sized working block and appended; the block is wiped afterwards, as it may hold plaintext.
template <typename Direction>
void TransformInBlocks(ConstData data, std::vector<unsigned char>& out, EVP_PKEY* key, Direction direction) {
  while (!data.empty()) {
    direction.CheckKey(key);
    std::uint64_t const blockSize = MaximumSignedHashSize(key);
    ConstData const piece = data.First(direction.PieceSize(blockSize));
    data = data.From(piece.size());
    direction.CheckPiece(piece, blockSize);
    ExpandableBuffer<512> block;
    block.EnsureRoom(blockSize);
    if (block.RoomLength() < blockSize) direction.ThrowOutputTooShort();
    OwnedPKeyContext const context = OAEPContext(key, Direction::kEncrypt);
    std::size_t length = block.RoomLength();
    direction.Transform(context.Get(), block.Cursor(), &length, piece);
    out.insert(out.end(), block.Cursor(), block.Cursor() + length);
    OPENSSL_cleanse(block.Cursor(), length);
  }
}

struct Encryption {
  static constexpr bool kEncrypt = true;
  void CheckKey(EVP_PKEY* key) const {
    if (!IsRSA(key)) throw NotAnRSAPublicKey();
  }
  std::uint64_t PieceSize(std::uint64_t blockSize) const {
    if (blockSize <= std::uint64_t(kOAEPOverhead)) throw RSAEncryptInputTooLong();
    return blockSize - kOAEPOverhead;
  }
  void CheckPiece(ConstData piece, std::uint64_t blockSize) const {
    if (piece.size() + (kOAEPOverhead - 1) >= blockSize) throw RSAEncryptInputTooLong();
  }
  [[noreturn]] void ThrowOutputTooShort() const { throw RSAEncryptOutputTooShort(); }
  void Transform(EVP_PKEY_CTX* context, unsigned char* out, std::size_t* length, ConstData piece) const {
    if (EVP_PKEY_encrypt(context, out, length, piece.begin(), piece.size()) <= 0)
      throw RSA_public_encrypt_failed();
  }
};

struct Decryption {
  static constexpr bool kEncrypt = false;
  void CheckKey(EVP_PKEY* key) const {
    if (!IsRSA(key)) throw NotAnRSAPrivateKey();
  }
  std::uint64_t PieceSize(std::uint64_t blockSize) const { return blockSize; }
  void CheckPiece(ConstData, std::uint64_t) const {}
  [[noreturn]] void ThrowOutputTooShort() const { throw RSADecryptOutputTooShort(); }
  void Transform(EVP_PKEY_CTX* context, unsigned char* out, std::size_t* length, ConstData piece) const {
    if (EVP_PKEY_decrypt(context, out, length, piece.begin(), piece.size()) <= 0)
      throw RSA_private_decrypt_failed();
  }
};

}  // namespace

void RSAEncryptWithPublicKey(ConstData data, std::vector<unsigned char>& out, EVP_PKEY* key) {
  TransformInBlocks(data, out, key, Encryption());
}

void RSADecryptWithPrivateKey(ConstData data, std::vector<unsigned char>& out, EVP_PKEY* key) {
  TransformInBlocks(data, out, key, Decryption());
}
