/*
 * Digests made by the receiver, from memory, in pieces and from files, are compared with those
 * OpenSSL computes in a single call. One receiver can be used again and again: calling it with an
 * algorithm selects the digest, then come the start, the data, the end and the reading of the
 * value. The file tests work on a temporary file that their fixture creates and removes.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "Crypto/Digests/OpenSSLHashReceiver.h"
#include "Files/FileLocation.h"
#include "tests/TestRoot.h"

namespace {

// The digest straight from OpenSSL, to compare the receiver with.
std::string Reference(std::string const& data, EVP_MD const* md) {
  // The buffer has room for the longest digest OpenSSL offers, and the length it reports cuts the
  // result to the real size.
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned length = 0;
  EVP_Digest(data.data(), data.size(), out, &length, md, nullptr);
  return std::string(reinterpret_cast<char*>(out), length);
}

std::string Bytes(OpenSSLHashValue const& value) {
  return std::string(reinterpret_cast<char const*>(value.Bytes().begin()), value.Length());
}

TEST(OpenSSLHashReceiverTest, MatchesOpenSSL) {
  EXPECT_EQ(HashData(""_cd, 672).AsHexString(),
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  std::string const text(10000, 'q');
  for (std::int32_t nid : {4, 64, 675, 672, 673, 674}) {
    OpenSSLHashValue const value = HashData(ConstData(text), nid);
    EXPECT_EQ(Bytes(value), Reference(text, GetEVP_MD(nid))) << nid;
    EXPECT_EQ(value.GetAlgorithm(), nid);
  }
}

// The empty piece in the middle must not alter the digest. Reading the value twice gives the same
// result, so reading does not use it up, and the second run, with another algorithm, must carry
// nothing over from the first.
TEST(OpenSSLHashReceiverTest, PiecesRestartsAndRepeatedReads) {
  OpenSSLHashReceiver receiver;
  receiver(64).Start();
  receiver << "12345"_cd
           << ""_cd
           << "6789"_cd;
  receiver.ReceiveEnd();
  OpenSSLHashValue const first = receiver.Value();
  EXPECT_EQ(Bytes(first), Reference("123456789", Sha1()));
  EXPECT_TRUE(receiver.Value() == first);
  EXPECT_NE(receiver.Bio(), nullptr);

  StartReceiveAndEnd(receiver(Sha256()), "abc"_cd);
  EXPECT_EQ(Bytes(receiver.Value()), Reference("abc", Sha256()));
}

// An algorithm without a digest, whether given by number or as a null pointer, is reported when
// the receiver starts. Before any start, a receiver has a value of length 0 rather than an error.
TEST(OpenSSLHashReceiverTest, NoDigestFailsAtStart) {
  EXPECT_THROW(HashData("x"_cd, 670), NewDigestBIOFailed);
  OpenSSLHashReceiver receiver;
  EXPECT_EQ(receiver(Sha1()).Value().Length(), 0u);
  StartReceiveAndEnd(receiver(Sha1()), "a"_cd);
  EXPECT_THROW(receiver(nullptr).Start(), NewDigestBIOFailed);
  EXPECT_NE(receiver.Bio(), nullptr);  // the previous chain stays
}

// mkstemp creates the file empty, and the first check of the test uses it like that, before
// anything is written.
class HashFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string patternPath = zln_test::TestRootPattern("zln-hashfile-XXXXXX");
    char* const pattern = patternPath.data();
    int const fd = ::mkstemp(pattern);
    ASSERT_GE(fd, 0);
    ::close(fd);
    path = pattern;
  }
  void TearDown() override { ::unlink(path.c_str()); }
  // Replaces the whole content. The file is opened without O_CREAT, so it must still be there from
  // SetUp.
  void Write(std::string const& text) {
    int const fd = ::open(path.c_str(), O_WRONLY | O_TRUNC);
    ASSERT_EQ(::write(fd, text.data(), text.size()), ssize_t(text.size()));
    ::close(fd);
  }
  FileLocation Location() const { return FileLocation(UTF8Ref(path)); }
  std::string path;
};

TEST_F(HashFileTest, WholeFileAndRanges) {
  EXPECT_EQ(Bytes(HashFile(Location(), Sha256())), Reference("", Sha256()));
  std::string text;
  // The numbers 0 to 2999 give 10 + 180 + 2700 + 8000 = 10890 characters, enough for the ranges
  // below. The text hardly repeats, so a wrong offset changes the digest.
  for (int i = 0; i < 3000; ++i) text += std::to_string(i);
  Write(text);
  EXPECT_EQ(Bytes(HashFile(Location(), Sha256())), Reference(text, Sha256()));
  EXPECT_EQ(Bytes(HashFile(Location(), Sha1(), 5000)), Reference(text.substr(5000), Sha1()));
  // The last argument is an end position, not a length: 100 to 9000 covers 8900 bytes. Equal
  // positions give the digest of no data, and an end one past the file's size is an error.
  EXPECT_EQ(Bytes(HashFile(Location(), Sha1(), 100, 9000)), Reference(text.substr(100, 8900), Sha1()));
  EXPECT_EQ(Bytes(HashFile(Location(), Sha1(), 77, 77)), Reference("", Sha1()));
  EXPECT_ANY_THROW(HashFile(Location(), Sha1(), 0, text.size() + 1));
}

}  // namespace
