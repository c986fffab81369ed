/*
 * Checks the process-wide lists of hash algorithms accepted for downloads and for signatures. The
 * tests read the default lists, replace them through SetAlgorithms with and without its filter,
 * and then choose among hashes by their place in a list, where an earlier entry is the better one.
 * The lists are shared state, so both fixtures reset them after each test.
 */
#include <gtest/gtest.h>

#include "Crypto/Digests/AllowableHashAlgorithms.h"

namespace {

class AllowableHashAlgorithmsTest : public ::testing::Test {
 protected:
  void TearDown() override { allowed.ResetAllowableHashAlgorithms(); }
  AllowableHashAlgorithms& allowed = AllowableHashAlgorithms::The();
};

TEST_F(AllowableHashAlgorithmsTest, Defaults) {
  EXPECT_EQ(allowed.GetDownloadAlgorithms().ToString(), "sha512,sha256,sha1");
  EXPECT_EQ(allowed.GetSignatureAlgorithms().ToString(), "sha384,sha256");
  EXPECT_EQ(allowed.StrongestDownloadAlgorithm(), "sha512");
  EXPECT_EQ(AllowableHashAlgorithms::WeakestHashAlgorithmFromList(allowed.GetDownloadAlgorithms()), "sha1");
  EXPECT_TRUE(allowed.IsDownloadAlgorithm("SHA256"));
  // Letter case is ignored when names are compared, but the hyphen counts.
  EXPECT_FALSE(allowed.IsDownloadAlgorithm("SHA-256"));
  EXPECT_TRUE(allowed.IsSignatureAlgorithm(OpenSSLHashValue("x"_cd, 672)));
}

TEST_F(AllowableHashAlgorithmsTest, SetAlgorithmsFilters) {
  // With the last argument false, sha3-256 and SHA1 are dropped; with true, as below, SHA1 stays
  // in the spelling it was given.
  allowed.SetAlgorithms({"sha3-256", "sha256"}, {"SHA1", "sha256"}, false);
  EXPECT_EQ(allowed.GetSignatureAlgorithms().ToString(), "sha256");
  EXPECT_EQ(allowed.GetDownloadAlgorithms().ToString(), "sha256");
  allowed.SetAlgorithms({}, {"SHA1", "sha256"}, true);
  EXPECT_EQ(allowed.GetSignatureAlgorithms().ToString(), "SHA1,sha256");

  allowed.SetAlgorithms({}, {}, false);
  // An empty list still reports sha1 as its strongest algorithm although it accepts no sha1, so
  // that answer does not prove membership.
  EXPECT_EQ(allowed.StrongestSignatureAlgorithm(), "sha1");
  EXPECT_EQ(allowed.StrongestDownloadAlgorithm(), "sha1");
  EXPECT_FALSE(allowed.IsDownloadAlgorithm("sha1"));
  EXPECT_FALSE(allowed.IsDownloadAlgorithm(""));

  allowed.SetAlgorithms({}, {"sha384"}, false);
  EXPECT_FALSE(allowed.IsSignatureAlgorithm(OpenSSLHashValue("x"_cd, 672)));
}

TEST_F(AllowableHashAlgorithmsTest, ChooseBestHashFollowsTheList) {
  std::vector<OpenSSLHashValue> values{OpenSSLHashValue("a"_cd, 64), OpenSSLHashValue("b"_cd, 672)};
  HashAlgorithms const list = allowed.GetDownloadAlgorithms();
  EXPECT_EQ(AllowableHashAlgorithms::ChooseBestHash(list, values), &values[1]);
  // The result points into the vector. After the swap the same hash wins from the other index, so
  // the list's order decides and not the vector's.
  std::swap(values[0], values[1]);
  EXPECT_EQ(AllowableHashAlgorithms::ChooseBestHash(list, values), &values[0]);
  std::vector<OpenSSLHashValue> const none{OpenSSLHashValue("a"_cd, 675), OpenSSLHashValue()};
  EXPECT_EQ(AllowableHashAlgorithms::ChooseBestHash(list, none), nullptr);
}

TEST_F(AllowableHashAlgorithmsTest, UseThisHash) {
  HashAlgorithms const list = allowed.GetDownloadAlgorithms();
  // best is the list index of the best hash so far, read and written by each call. It starts at
  // the largest value so that the first listed algorithm wins: sha1 gives 2, then sha256 gives 1.
  std::uint32_t best = 0xFFFFFFFF;
  EXPECT_TRUE(AllowableHashAlgorithms::UseThisHash(list, "sha1:0a0b", true, best));
  EXPECT_EQ(best, 2u);
  EXPECT_TRUE(AllowableHashAlgorithms::UseThisHash(list, " sha256 :0a0b", true, best));
  EXPECT_EQ(best, 1u);
  // Index 2 is no improvement on 1, so the call refuses and leaves best alone.
  EXPECT_FALSE(AllowableHashAlgorithms::UseThisHash(list, "sha1:0a0b", true, best));
  EXPECT_FALSE(AllowableHashAlgorithms::UseThisHash(list, ":0a0b", true, best));
  EXPECT_FALSE(AllowableHashAlgorithms::UseThisHash(list, "md5:0a0b", true, best));
  EXPECT_EQ(best, 1u);
  // With false the comparison with best is skipped: sha1 is taken and best goes back up from 1 to
  // 2.
  EXPECT_TRUE(AllowableHashAlgorithms::UseThisHash(list, "sha1:0a0b", false, best));
  EXPECT_EQ(best, 2u);
}

struct Stronger {
  char const* label;
  std::vector<std::string> current;
  char const* expected;
};
void PrintTo(Stronger const& s, std::ostream* os) { *os << s.label; }

class AddStrongerSignatureAlgorithms : public ::testing::TestWithParam<Stronger> {
 protected:
  void TearDown() override { AllowableHashAlgorithms::The().ResetAllowableHashAlgorithms(); }
};

TEST_P(AddStrongerSignatureAlgorithms, PutsStrongerDefaultsInFront) {
  auto& allowed = AllowableHashAlgorithms::The();
  // The true keeps sha1 in the list, which the filter would otherwise remove.
  allowed.SetAlgorithms({}, GetParam().current, true);
  allowed.AddStrongerSignatureAlgorithms();
  EXPECT_EQ(allowed.GetSignatureAlgorithms().ToString(), GetParam().expected);
}

// Defaults go in front until one is already in the list: sha256 gains only sha384, and a list with
// sha384 gains nothing. sha512 is not a signature default, so it gains both.
INSTANTIATE_TEST_SUITE_P(Table, AddStrongerSignatureAlgorithms,
                         ::testing::Values(Stronger{"sha256sha1", {"sha256", "sha1"}, "sha384,sha256,sha1"},
                                           Stronger{"sha1", {"sha1"}, "sha384,sha256,sha1"},
                                           Stronger{"sha512", {"sha512"}, "sha384,sha256,sha512"},
                                           Stronger{"empty", {}, "sha384,sha256"},
                                           Stronger{"sha384", {"sha384", "sha1"}, "sha384,sha1"}));

}  // namespace
