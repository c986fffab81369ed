/*
 * Compares SymmetricCipher and the Encrypt and Decrypt functions with direct OpenSSL calls, and
 * checks the reading and writing of a small length-prefixed record. A SymmetricKeyAndIV carries
 * the cipher, key and IV together, so the same object can drive the tested code and BareEncrypt.
 * Encryption is tried both in one call and as a receiver fed in pieces, and the results must agree
 * byte for byte.
 */
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <string>

#include "Files/Containers/SymmetricCipher.h"
#include "Files/Containers/ZelnorTTLRecord.h"

namespace {

// The same encryption done with OpenSSL's one-shot calls, for an independent check.
std::vector<unsigned char> BareEncrypt(ConstData data, SymmetricKeyAndIV const& k) {
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  // CBC padding adds at most one 16-byte block, so 64 spare bytes are ample.
  std::vector<unsigned char> out(data.size() + 64);
  int n = 0;
  int m = 0;
  // EXPECT is used because the ASSERT macros return without a value and do not compile in a
  // function that returns one.
  EXPECT_EQ(EVP_EncryptInit_ex(ctx, k.Cipher(), nullptr, k.Key().data(), k.IV().data()), 1);
  EXPECT_EQ(EVP_EncryptUpdate(ctx, out.data(), &n, data.begin(), int(data.size())), 1);
  // The final block goes right behind the n bytes already written; n + m is then the true length.
  EXPECT_EQ(EVP_EncryptFinal_ex(ctx, out.data() + n, &m), 1);
  EVP_CIPHER_CTX_free(ctx);
  out.resize(std::size_t(n + m));
  return out;
}

TEST(SymmetricCipher, EncryptsAsOpenSSLDoesAndDecryptsBack) {
  SymmetricKeyAndIV const key(EVP_aes_256_cbc());
  EXPECT_EQ(key.Key().size(), 32u);
  EXPECT_EQ(key.IV().size(), 16u);
  // The sizes lie around the 16-byte block. Padding is added even to whole blocks: 15 bytes give
  // 16, 16 give 32, and 5000 give 313 blocks or 5008 bytes.
  for (std::size_t n : {0u, 1u, 15u, 16u, 17u, 5000u}) {
    std::string const plain(n, 'p');
    std::vector<unsigned char> const cipher = Encrypt(ConstData(plain), key);
    EXPECT_EQ(cipher, BareEncrypt(ConstData(plain), key)) << n;
    EXPECT_EQ(cipher.size(), (n / 16 + 1) * 16) << n;
    std::vector<unsigned char> const back = Decrypt(ConstData(cipher.data(), cipher.size()), key);
    EXPECT_EQ(std::string(back.begin(), back.end()), plain) << n;
  }
}

TEST(SymmetricCipher, EachKeyIsNew) {
  SymmetricKeyAndIV const a(EVP_aes_128_cbc());
  SymmetricKeyAndIV const b(EVP_aes_128_cbc());
  EXPECT_EQ(a.Key().size(), 16u);
  EXPECT_NE(a.Key(), b.Key());
  EXPECT_NE(a.IV(), b.IV());
}

TEST(SymmetricCipher, AWrongKeyOrCutCiphertextFailsAtTheEnd) {
  SymmetricKeyAndIV const key(EVP_aes_256_cbc());
  std::vector<unsigned char> const cipher = Encrypt("secret text of some length"_cd, key);
  // The 26 characters encrypt to 32 bytes. With 31 the last block is incomplete, so finishing the
  // decryption fails.
  EXPECT_ANY_THROW(Decrypt(ConstData(cipher.data(), cipher.size() - 1), key));
  std::vector<unsigned char> wrongKey = key.Key();
  wrongKey[0] ^= 1;
  SymmetricKeyAndIV const wrong(EVP_aes_256_cbc(), wrongKey, key.IV());
  // A wrong key yields damaged padding except, rarely, by chance; the last byte decides.
  try {
    std::vector<unsigned char> const garbage = Decrypt(ConstData(cipher.data(), cipher.size()), wrong);
    EXPECT_NE(std::string(garbage.begin(), garbage.end()), "secret text of some length");
  } catch (OpenSSLError const&) {
  }
  // AES-256 needs 32 key bytes. Construction accepts the 8 given here, and the mismatch is
  // reported when encryption sets up the cipher.
  SymmetricKeyAndIV const shortKey(EVP_aes_256_cbc(), std::vector<unsigned char>(8), key.IV());
  EXPECT_THROW(Encrypt("x"_cd, shortKey), SetCipherFailed);
}

TEST(SymmetricCipher, StreamsInPiecesAsAReceiver) {
  SymmetricKeyAndIV const key(EVP_aes_256_cbc());
  std::string plain(3000, '\0');
  // As 7 is odd, the values run through all 256 bytes, zero included, before repeating.
  for (std::size_t i = 0; i < plain.size(); ++i) plain[i] = char(i * 7);
  std::string out;
  StringReceiver collector(out);
  SymmetricCipher cipher;
  cipher(collector, key.Cipher(), key.Key(), key.IV(), SymmetricCipher::kEncrypt).Start();
  // Pieces of 77 bytes end inside cipher blocks, so the cipher must carry the remainder over. The
  // last piece starts at 2926 and asks for bytes up to 3003, relying on Middle to stop at 3000.
  for (std::size_t at = 0; at < plain.size(); at += 77) cipher.Receive(ConstData(plain).Middle(at, at + 77));
  cipher.ReceiveEnd();
  std::vector<unsigned char> const expected = BareEncrypt(ConstData(plain), key);
  EXPECT_EQ(out, std::string(expected.begin(), expected.end()));
}

TEST(ZelnorTTLRecord, ReadsTheValueByte) {
  // The first byte, 11, counts what follows it: ten characters of "ZelnorTTL=" and one value byte.
  std::string const bytes = std::string("\x0BZelnorTTL=") + char(0x3C) + "rest";
  DNSZelnorTTLRecordData record;
  ConstData const after = ConstData(bytes) >> record;
  EXPECT_EQ(record.value, 60);
  EXPECT_EQ(after.AsStringView(), "rest");
  EXPECT_TRUE(StartsWithZelnorTTLRecord(ConstData(bytes)));
  // In turn: the value byte is missing, the length byte is 10, a letter has the wrong case, and
  // the input is empty. The check and the extraction must agree on each.
  for (std::string const& bad : {std::string("\x0BZelnorTTL="), std::string("\x0AZelnorTTL=<"),
                                 std::string("\x0BZelnorTTl=<"), std::string()}) {
    EXPECT_FALSE(StartsWithZelnorTTLRecord(ConstData(bad))) << bad;
    EXPECT_THROW(ConstData(bad) >> record, BadDNSZelnorTTLRecordData) << bad;
  }
}

TEST(ZelnorTTLRecord, NeedsTwelveBytesOfRoom) {
  unsigned char room[12];
  DNSZelnorTTLRecordData const record{200};
  // The result is the room left over, here none: 1 + 10 + 1 bytes are used. 200 is stored as the
  // single byte 0xC8.
  EXPECT_EQ((Data(room, 12) << record).size(), 0u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(room), 12), std::string("\x0BZelnorTTL=\xC8", 12));
  EXPECT_THROW(Data(room, 11) << record, DNSZelnorTTLRecordDataTooLong);
}

}  // namespace
