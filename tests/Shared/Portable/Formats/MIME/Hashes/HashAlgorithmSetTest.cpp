/*
 * Checks the path from algorithm names in a header value to finished digests.
 * HashAlgorithmReceiver reads the names into a HashAlgorithmSet of numeric ids, a HashSet
 * configured with such a set feeds one pass of data to a digest per id, and HashFile does the same
 * with the contents of a file. The name cases show which id belongs to which name, such as 64 for
 * sha1 and 672 for SHA-256. Both the receiver and the HashSet are used again after an earlier
 * set-up, which must leave nothing behind.
 */
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "Crypto/Digests/OpenSSLHashReceiver.h"
#include "Crypto/Digests/OpenSSLHashValue.h"
#include "Files/FileErrors.h"
#include "Files/FileLocation.h"
#include "Formats/MIME/Hashes/HashAlgorithmSet.h"
#include "tests/TestRoot.h"

namespace {

// Copied into a std::set so that the comparison does not depend on the order in which the members
// are iterated.
std::set<std::int32_t> Members(HashAlgorithmSet const& set) { return {set.begin(), set.end()}; }

struct MicalgCase {
  char const* value;
  std::set<std::int32_t> expected;
};
// GoogleTest finds this by argument type and prints it for a failing case; the quotes make the
// empty value visible.
void PrintTo(MicalgCase const& c, std::ostream* os) { *os << '"' << c.value << '"'; }

class MicalgValues : public ::testing::TestWithParam<MicalgCase> {};

TEST_P(MicalgValues, NameTheKnownAlgorithms) {
  HashAlgorithmSet set(4);  // Start must clear what an earlier header left
  HashAlgorithmReceiver receiver;
  std::string const value = GetParam().value;
  // Fed one byte at a time, so names split between pieces are read whole.
  receiver(set).Start();
  for (char const c : value) receiver.Receive(ConstData(std::string_view(&c, 1)));
  // No comma follows the last name, so the end of the data is what completes it.
  receiver.ReceiveEnd();
  EXPECT_EQ(Members(set), GetParam().expected);
}

// Case and the hyphen after sha do not matter, and the prefixes pgp- and rsa- are passed over. An
// unknown name such as md2 and the empty name between two commas add nothing, and two spellings of
// one algorithm give one member.
INSTANTIATE_TEST_SUITE_P(HashAlgorithmReceiver, MicalgValues,
                         ::testing::Values(MicalgCase{"SHA-256, sha1", {64, 672}},
                                           MicalgCase{"pgp-sha512", {674}}, MicalgCase{"md2", {}},
                                           MicalgCase{"", {}}, MicalgCase{"rsa-md5,,\tSHA-384", {4, 673}},
                                           MicalgCase{"sha-224,sha224", {675}}));

TEST(HashAlgorithmReceiver, RefusesANameOfMoreThanTwentyBytes) {
  HashAlgorithmSet set;
  HashAlgorithmReceiver receiver;
  receiver(set).Start();
  receiver.Receive(ConstData(std::string_view("sha-2560000000000000")));  // 20 bytes fit
  // The byte that no longer fits is refused as it arrives, not at the end of the value.
  EXPECT_THROW(receiver.Receive(ConstData(std::string_view("0"))), DataOverflow);
  // Start alone makes the receiver usable again after the failure, still bound to the same set.
  // The unknown name of twenty bytes is then skipped while its neighbours are kept, so the spaces
  // around a name do not count towards its length.
  receiver.Start();
  receiver.Receive(ConstData(std::string_view("  sha-256 , sha-2560000000000000,sha1")));
  receiver.ReceiveEnd();
  EXPECT_EQ(Members(set), (std::set<std::int32_t>{64, 672}));
}

TEST(HashAlgorithmSet, KeepsNoZeroAndCombines) {
  // Zero never becomes a member, whether given alone or beside others. The steps leave {64} after
  // the intersection with {64, 673}, then {64, 673} after the union. Erase returns how many
  // members it removed, so the second call gives 0.
  HashAlgorithmSet set(4, 64, 672);
  EXPECT_TRUE(HashAlgorithmSet(0).Empty());
  EXPECT_EQ(HashAlgorithmSet(0, 672).Size(), 1u);
  set &= HashAlgorithmSet(64, 673);
  EXPECT_EQ(Members(set), (std::set<std::int32_t>{64}));
  set |= HashAlgorithmSet(673, 0);
  EXPECT_EQ(Members(set), (std::set<std::int32_t>{64, 673}));
  EXPECT_EQ(set.Erase(64), 1u);
  EXPECT_EQ(set.Erase(64), 0u);
  EXPECT_TRUE(set.Contains(673));
  EXPECT_FALSE(set.Contains(64));
}

TEST(HashSet, DigestsOnePassWithEveryAlgorithm) {
  HashSet hashes;
  std::string const text = "The quick brown fox";
  // The call configures the set and returns the receiver to feed. The text goes in as two pieces,
  // which must give the digest of the whole.
  DataReceiver& feed = hashes(HashAlgorithmSet(64, 672, 674));
  feed.Start();
  feed.Receive(ConstData(std::string_view(text).substr(0, 7)));
  feed.Receive(ConstData(std::string_view(text).substr(7)));
  feed.ReceiveEnd();
  for (std::int32_t const nid : {64, 672, 674}) {
    ASSERT_NE(hashes.Get(nid), nullptr) << nid;
    EXPECT_EQ(hashes.Get(nid)->Value(), HashData(ConstData(std::string_view(text)), nid)) << nid;
  }
  EXPECT_EQ(hashes.Get(673), nullptr);
  // A second configuration replaces the first.
  hashes(HashAlgorithmSet(4));
  EXPECT_EQ(hashes.Get(64), nullptr);
  EXPECT_NE(hashes.Get(4), nullptr);
  // An unknown id fails during configuration, before any data is fed.
  EXPECT_THROW(hashes(HashAlgorithmSet(999)), InvalidHashAlgorithmNID);
}

class HashFileOfASet : public testing::Test {
 protected:
  void SetUp() override {
    std::string folderPath = zln_test::TestRootPattern("zln-hashfile-XXXXXX");
    // mkdtemp writes the final name over the Xs in place, so it needs the string's own writable
    // buffer.
    char* const folder = folderPath.data();
    ASSERT_NE(mkdtemp(folder), nullptr);
    m_folder = folder;
  }
  void TearDown() override { std::filesystem::remove_all(m_folder); }
  FileLocation Write(std::string const& bytes) {
    std::string const path = m_folder + "/file";
    // The unnamed stream closes at the end of this statement, so the bytes are in the file before
    // anyone opens it. A second call in the same test overwrites the first file.
    std::ofstream(path, std::ios::binary) << bytes;
    return FileLocation(UTF8Ref(path));
  }
  static std::string Hex(HashSet const& hashes, std::int32_t nid) {
    OpenSSLHashReceiver const* receiver = hashes.Get(nid);
    // A missing digest becomes the text "none", so a comparison fails readably instead of
    // dereferencing null.
    return receiver ? receiver->Value().AsHexString() : "none";
  }
  std::string m_folder;
};

TEST_F(HashFileOfASet, HoldsOneDigestOfTheWholeFilePerAlgorithm) {
  HashSet hashes;
  hashes(HashAlgorithmSet(4));
  HashFile(Write("abc"), HashAlgorithmSet(64, 672), hashes);
  EXPECT_EQ(Hex(hashes, 64), "a9993e364706816aba3e25717850c26c9cd0d89d");
  EXPECT_EQ(Hex(hashes, 672), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // The earlier set-up is gone: only the given algorithms are held.
  EXPECT_EQ(Hex(hashes, 4), "none");
  EXPECT_EQ(hashes.Algorithms(), HashAlgorithmSet(64, 672));
}

TEST_F(HashFileOfASet, AFileOfManyChunksIsDigestedWhole) {
  std::string bytes(3 * 4096 + 17, '\0');
  // i * 131 alone repeats every 256 bytes and would make the blocks of 4096 alike. Adding i / 4096
  // makes them start with 0, 1, 2 and 3, so a block lost, repeated or out of order changes the
  // digest. The 17 bytes at the end leave a last block that is not full.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 131 + i / 4096);
  HashSet hashes;
  HashAlgorithmSet const algorithms(64, 673, 674);
  HashFile(Write(bytes), algorithms, hashes);
  for (std::int32_t const nid : algorithms)
    EXPECT_EQ(Hex(hashes, nid), HashData(ConstData(std::string_view(bytes)), nid).AsHexString()) << nid;
}

TEST_F(HashFileOfASet, AnEmptyFileGivesTheDigestOfNothing) {
  HashSet hashes;
  HashFile(Write(""), HashAlgorithmSet(672), hashes);
  EXPECT_EQ(Hex(hashes, 672), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

TEST_F(HashFileOfASet, AMissingFileOrAnUnknownAlgorithmFails) {
  HashSet hashes;
  EXPECT_THROW(HashFile(FileLocation(UTF8Ref(m_folder + "/missing")), HashAlgorithmSet(64), hashes),
               FileNotFoundError);
  // The file exists here, so the unknown id is the cause of the failure.
  EXPECT_THROW(HashFile(Write("abc"), HashAlgorithmSet(999), hashes), InvalidHashAlgorithmNID);
}

}  // namespace
