#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "Crypto/Digests/OpenSSLHashReceiver.h"
#include "Crypto/Digests/OpenSSLHashValue.h"
#include "Formats/MIME/Hashes/HashAlgorithmSet.h"

namespace {

std::set<std::int32_t> Members(HashAlgorithmSet const& set) { return {set.begin(), set.end()}; }

struct MicalgCase {
  char const* value;
  std::set<std::int32_t> expected;
};
void PrintTo(MicalgCase const& c, std::ostream* os) { *os << '"' << c.value << '"'; }

class MicalgValues : public ::testing::TestWithParam<MicalgCase> {};

TEST_P(MicalgValues, NameTheKnownAlgorithms) {
  HashAlgorithmSet set(4);  // Start must clear what an earlier header left
  HashAlgorithmReceiver receiver;
  std::string const value = GetParam().value;
  // Fed one byte at a time, so names split between pieces are read whole.
  receiver(set).Start();
  for (char const c : value) receiver.Receive(ConstData(std::string_view(&c, 1)));
  receiver.ReceiveEnd();
  EXPECT_EQ(Members(set), GetParam().expected);
}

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
  EXPECT_THROW(receiver.Receive(ConstData(std::string_view("0"))), DataOverflow);
  receiver.Start();
  receiver.Receive(ConstData(std::string_view("  sha-256 , sha-2560000000000000,sha1")));
  receiver.ReceiveEnd();
  EXPECT_EQ(Members(set), (std::set<std::int32_t>{64, 672}));
}

TEST(HashAlgorithmSet, KeepsNoZeroAndCombines) {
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
  EXPECT_THROW(hashes(HashAlgorithmSet(999)), InvalidHashAlgorithmNID);
}

}  // namespace
