/*
 * Runs the key helpers through round trips: encrypt and decrypt, write and read PEM, sign and
 * verify. Each is paired with inputs that must be refused, such as a wrong key type, a wrong
 * password or altered data. Most tests share one RSA key, while elliptic-curve keys are made where
 * needed.
 */
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <vector>

#include "Crypto/Keys/Keys.h"
#include "TestCertificates.h"

namespace {

// The key is generated on the first call and kept until the program ends, because generation is
// slow. Callers borrow the pointer and must neither free nor change the key.
EVP_PKEY* RSA2048() {
  static AutoEVP_PKEY const key = CreatePrivateKey(2048);
  return key.Get();
}

TEST(RSAEncryption, LongDataGoesInBlocksAndComesBack) {
  // A 2048-bit key gives 256-byte blocks, and padding leaves less than that for plain text, so 300
  // bytes need two blocks, 512 bytes.
  std::vector<unsigned char> plain(300);
  for (std::size_t i = 0; i < plain.size(); ++i) plain[i] = static_cast<unsigned char>(i * 7);
  std::vector<unsigned char> encrypted;
  RSAEncryptWithPublicKey(ConstData(plain.data(), plain.size()), encrypted, RSA2048());
  ASSERT_EQ(encrypted.size(), 512u);
  std::vector<unsigned char> decrypted;
  RSADecryptWithPrivateKey(ConstData(encrypted.data(), encrypted.size()), decrypted, RSA2048());
  EXPECT_EQ(decrypted, plain);

  std::vector<unsigned char> ignored;
  // 255 bytes do not make up one whole 256-byte block.
  EXPECT_THROW(RSADecryptWithPrivateKey(ConstData(encrypted.data(), 255), ignored, RSA2048()),
               RSA_private_decrypt_failed);
  AutoEVP_PKEY const ec = zln_test::ECKey();
  EXPECT_THROW(RSAEncryptWithPublicKey("x"_cd, ignored, ec.Get()), NotAnRSAPublicKey);
  EXPECT_THROW(RSADecryptWithPrivateKey("x"_cd, ignored, ec.Get()), NotAnRSAPrivateKey);
  // With empty input the key type does not matter: even the EC key refused above raises nothing,
  // and the output is empty.
  RSAEncryptWithPublicKey(ConstData(), ignored, ec.Get());
  EXPECT_TRUE(ignored.empty());
}

TEST(KeySize, OnlyTheSystemsSizesPass) {
  // The check reports only by throwing, so returning at all is the pass.
  CheckEVP_PKEYDefaultSize(RSA2048());
  AutoEVP_PKEY const other = CreatePrivateKey(3072);
  EXPECT_THROW(CheckEVP_PKEYDefaultSize(other.Get()), KeyDefaultSizeFailed);
  EXPECT_THROW(CheckEVP_PKEYDefaultSize(nullptr), KeyDefaultSizeFailed);
}

TEST(PrivateKeyPEM, PasswordProtectedKeyNeedsItsPassword) {
  AutoBIO const bio = NewBIO(BIO_s_mem());
  WritePrivateKey(bio.Get(), RSA2048(), EVP_aes_256_cbc(), UTF8Ref("secret"));
  char* data = nullptr;
  // The pointer leads into the BIO's own memory, so bio has to outlive pem. Reading uses up a BIO,
  // which is why each password below gets a new one over the same text.
  long const length = BIO_get_mem_data(bio.Get(), &data);
  ConstData const pem(data, std::size_t(length));
  AutoBIO const right = NewBIO(pem);
  AutoEVP_PKEY const key = ReadPrivateKey(right.Get(), UTF8Ref("secret"));
  EXPECT_EQ(EVP_PKEY_eq(key.Get(), RSA2048()), 1);
  AutoBIO const wrong = NewBIO(pem);
  EXPECT_THROW(ReadPrivateKey(wrong.Get(), UTF8Ref("other")), ReadPrivateKeyFailed);
  AutoBIO const none = NewBIO(pem);
  EXPECT_THROW(ReadPrivateKey(none.Get(), ConstData()), ReadPrivateKeyFailed);
}

TEST(PublicKeyPEM, WritesAndReadsBack) {
  AutoBIO const bio = NewBIO(BIO_s_mem());
  PEMWritePublicKey(bio.Get(), RSA2048());
  AutoEVP_PKEY const key = PEMReadPublicKey(bio.Get());
  EXPECT_EQ(EVP_PKEY_eq(key.Get(), RSA2048()), 1);
  // The first read consumed the only PEM block, so a second finds nothing.
  EXPECT_THROW(PEMReadPublicKey(bio.Get()), PEMReadPublicKeyFailed);
  AutoEVP_PKEY const copy = DuplicatePrivateKey(RSA2048());
  EXPECT_NE(copy.Get(), RSA2048());
  EXPECT_EQ(EVP_PKEY_eq(copy.Get(), RSA2048()), 1);
}

TEST(SignedHash, SignsVerifiesAndRefusesTooLittleRoom) {
  std::vector<unsigned char> storage(MaximumSignedHashSize(RSA2048()));
  // One byte short of the maximum is refused, and the buffer must stay unfilled rather than hold
  // part of a signature.
  Buffer tooSmall{Data(storage.data(), storage.size() - 1)};
  EXPECT_THROW(MakeSignedHash(tooSmall, "data"_cd, EVP_sha256(), RSA2048()), MakeSignedHashFailed);
  EXPECT_EQ(tooSmall.FilledLength(), 0u);
  Buffer buffer{Data(storage.data(), storage.size())};
  MakeSignedHash(buffer, "data"_cd, EVP_sha256(), RSA2048());
  // An RSA signature is as long as the modulus: 2048 bits, 256 bytes.
  ASSERT_EQ(buffer.FilledLength(), 256u);
  VerifySignedHash("data"_cd, buffer.Filled(), EVP_sha256(), RSA2048());
  EXPECT_THROW(VerifySignedHash("date"_cd, buffer.Filled(), EVP_sha256(), RSA2048()), VerifySignedHashFailed);
}

// A verifier hashes with the digest it is told; an EC signature made over another one fails.
TEST(SignedHash, ECKeysSignWithTheDigestNamed) {
  // The second pair puts SHA-384 on P-256, so the digest cannot simply be derived from the curve.
  for (auto const& [curve, digest] : {std::pair{"P-256", EVP_sha256()}, std::pair{"P-256", EVP_sha384()},
                                      std::pair{"P-384", EVP_sha384()}}) {
    SCOPED_TRACE(curve);
    AutoEVP_PKEY const key(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", curve));
    ASSERT_FALSE(key.IsEmpty());
    std::vector<unsigned char> storage(MaximumSignedHashSize(key.Get()));
    Buffer buffer{Data(storage.data(), storage.size())};
    MakeSignedHash(buffer, "data"_cd, digest, key.Get());
    // An ECDSA signature is DER-encoded and varies in length from run to run, so no exact size is
    // expected.
    ASSERT_GT(buffer.FilledLength(), 0u);
    EXPECT_NO_THROW(VerifySignedHash("data"_cd, buffer.Filled(), digest, key.Get()));
    EXPECT_THROW(VerifySignedHash("date"_cd, buffer.Filled(), digest, key.Get()), VerifySignedHashFailed);
  }
}

}  // namespace
