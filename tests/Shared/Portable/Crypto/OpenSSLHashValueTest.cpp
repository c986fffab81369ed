/*
 * Exercises hash values that carry an OpenSSL NID: the lookup of algorithm names, equality, hex
 * text, stored records and lists of algorithm names. A table of spellings runs through both the
 * lookup and the validity check, so the two cannot disagree unnoticed. Records are written through
 * a StringReceiver and read back with a ConstDataReader, while damaged ones are put together from
 * hex by hand. Unknown names turn into NID 0 in the lookup, and many of the refusals below follow
 * from that.
 */
#include <gtest/gtest.h>

#include <string>

#include "Core/Streams/DataReceiver.h"
#include "Core/Streams/HexCoder.h"
#include "Crypto/Digests/OpenSSLHashValue.h"
#include "Files/DataReader.h"

namespace {

// A nid of 0 marks a spelling that must be refused.
struct Spelling {
  char const* name;
  std::int32_t nid;
};
// GoogleTest finds this by argument-dependent lookup when it prints a parameter. The quotes make
// the trailing space of "sha256 " and the empty name visible.
void PrintTo(Spelling const& s, std::ostream* os) { *os << '"' << s.name << '"'; }

class HashAlgorithmSpelling : public ::testing::TestWithParam<Spelling> {};

TEST_P(HashAlgorithmSpelling, GivesItsNID) {
  EXPECT_EQ(LookupHashAlgorithmNID(GetParam().name), GetParam().nid);
  EXPECT_EQ(IsValidHashAlgorithmName(GetParam().name), GetParam().nid != 0);
}

// Case does not matter, and a single hyphen or a "pgp-" prefix is accepted. A second hyphen, an
// underscore, a space or trailing characters make the name unknown, as do prefixes standing alone
// such as "sha-" and "pgp-".
INSTANTIATE_TEST_SUITE_P(Table, HashAlgorithmSpelling,
                         ::testing::Values(Spelling{"Sha-1", 64}, Spelling{"sha1", 64}, Spelling{"SHA1", 64},
                                           Spelling{"pgp-md5", 4}, Spelling{"MD5", 4},
                                           Spelling{"SHA-256", 672}, Spelling{"Sha256", 672},
                                           Spelling{"pgp-sha1", 64}, Spelling{"RSA-SHA512", 674},
                                           Spelling{"sha224", 675}, Spelling{"sha-384", 673},
                                           Spelling{"sha-", 0}, Spelling{"sha", 0}, Spelling{"SHA_256", 0},
                                           Spelling{"", 0}, Spelling{"sha 256", 0}, Spelling{"sha256 ", 0},
                                           Spelling{"sha2-256", 0}, Spelling{"sha-3", 0}, Spelling{"md5x", 0},
                                           Spelling{"pgp-", 0}, Spelling{"sha--1", 0}));

TEST(HashAlgorithmNamesTest, CanonicalNamesAndDescriptions) {
  EXPECT_EQ(LookupHashAlgorithmName(675), "sha224");
  EXPECT_EQ(LookupHashAlgorithmName(4), "md5");
  EXPECT_THROW(LookupHashAlgorithmName(0), InvalidHashAlgorithmNID);
  EXPECT_FALSE(IsValidHashAlgorithmNID(670));
  EXPECT_EQ(LookupHashAlgorithmDescription(64), "SHA-1");
  EXPECT_EQ(LookupHashAlgorithmDescription(674), "SHA-512");
  // Caught by hand because the message is checked too; ADD_FAILURE reports the case where nothing
  // is thrown. NID 4 has a canonical name, "md5", but no description.
  try {
    LookupHashAlgorithmDescription(4);
    ADD_FAILURE();
  } catch (InvalidHashAlgorithmNID const& failure) {
    EXPECT_STREQ(failure.what(), "Invalid hash algorithm NID (4)");
  }
  EXPECT_EQ(GetNID(65), 64);
  EXPECT_EQ(GetNID(8), 64);
  EXPECT_EQ(GetNID(668), 672);
  EXPECT_EQ(GetNID(669), 673);
  // A NID without a mapping comes back unchanged: 670 stays 670, which is no valid hash NID above
  // and makes the OpenSSLHashValue constructor throw below.
  EXPECT_EQ(GetNID(670), 670);
}

TEST(HashAlgorithmNamesTest, DigestObjects) {
  // Unknown algorithms give null here, whereas LookupHashAlgorithmName throws for NID 0.
  EXPECT_EQ(GetEVP_MD("sha3-256"), nullptr);
  EXPECT_EQ(GetEVP_MD(0), nullptr);
  EXPECT_EQ(GetEVP_MD("SHA-256"), Sha256());
  EXPECT_EQ(GetEVP_MD(675), Sha224());
  EXPECT_EQ(DefaultNonSecurityHash(), Sha256());
  EXPECT_STREQ(DefaultNonSecurityHashName(), "sha256");
}

TEST(OpenSSLHashValueTest, BytesAlgorithmAndEquality) {
  // One byte more than the 64 a value can hold. The constructor does not throw: the value ends up
  // without bytes but keeps its algorithm.
  std::string const bytes65(65, 'x');
  OpenSSLHashValue const tooLong(ConstData(bytes65), 672);
  EXPECT_EQ(tooLong.Length(), 0u);
  EXPECT_EQ(tooLong.GetAlgorithm(), 672);

  // The three characters are taken as the digest bytes themselves, not hashed, and their number is
  // not held against the algorithm's digest size. The value c differs from a by its algorithm
  // alone.
  OpenSSLHashValue const a("abc"_cd, 672), b("abc"_cd, "SHA-256"), c("abc"_cd, 674);
  EXPECT_TRUE(a == b);
  EXPECT_FALSE(a == c);
  // Values without bytes are unequal even to their like, with or without an algorithm, so equality
  // cannot be used to find out whether a value is empty.
  EXPECT_FALSE(OpenSSLHashValue() == OpenSSLHashValue());
  EXPECT_FALSE(OpenSSLHashValue(672) == OpenSSLHashValue(672));
  EXPECT_THROW(OpenSSLHashValue().GetAlgorithm(), OpenSSLNoAlgorithm);
  EXPECT_THROW(OpenSSLHashValue(670), OpenSSLBadHashValueAlgorithm);
  try {
    OpenSSLHashValue("sha3-256");
    ADD_FAILURE();
  } catch (OpenSSLBadHashValueAlgorithm const& failure) {
    // The name was turned into a NID before the check, so the message shows 0 and not the name.
    EXPECT_STREQ(failure.what(), "Bad OpenSSLHashValue algorithm NID (0)");
  }
}

TEST(OpenSSLHashValueTest, HexText) {
  // Digits of either case are read, and lower case is written.
  OpenSSLHashValue const value = MakeOpenSSLHashValueFromHex("0A1b", 64);
  EXPECT_EQ(value.AsHexString(), "0a1b");
  EXPECT_EQ(std::string(AsStringView(value.AsHexUString().Ref())), "0a1b");
  // An odd last digit is dropped: "0A1" gives the single byte 0A.
  EXPECT_EQ(MakeOpenSSLHashValueFromHex("0A1", "sha1").AsHexString(), "0a");
  EXPECT_THROW(MakeOpenSSLHashValueFromHex("0G", 64), InvalidHexDigit);
  // 130 digits make 65 bytes and overflow; the 128 digits below make exactly 64 and fit.
  EXPECT_THROW(MakeOpenSSLHashValueFromHex(std::string(130, 'a'), 64), DataOverflow);
  EXPECT_EQ(MakeOpenSSLHashValueFromHex(std::string(128, 'a'), 64).Length(), 64u);
  // The Try form answers both a bad digit and an unknown algorithm with a null value instead of an
  // exception.
  EXPECT_TRUE(TryMakeOpenSSLHashValueFromHex("zz", 64).IsNull());
  EXPECT_TRUE(TryMakeOpenSSLHashValueFromHex("00", "nonsense").IsNull());
  EXPECT_FALSE(TryMakeOpenSSLHashValueFromHex("00", "sha1").IsNull());
  EXPECT_EQ(OpenSSLHashValue().AsHexString(), "");
}

TEST(OpenSSLHashValueTest, RecordsRoundTrip) {
  for (std::int32_t nid : {64, 672, 4}) {
    std::string const digest(nid == 64 ? 20 : nid == 672 ? 32 : 16, char(nid));
    OpenSSLHashValue const value(ConstData(digest), nid);
    std::string record;
    StringReceiver writer(record);
    DataSerialize(writer, value);
    // NID 64 has a short layout, a four-byte length and the digest, 24 bytes in all. Others put a
    // four-byte marker before the length and the NID behind the digest: 4 + 4 + 32 + 4 = 44 bytes
    // for NID 672.
    EXPECT_EQ(record.size(), nid == 64 ? 4 + 20 : 4 + 4 + digest.size() + 4) << nid;
    ConstDataReader reader{ConstData(record)};
    OpenSSLHashValue read;
    DataSerialize(reader, read);
    EXPECT_TRUE(read == value) << nid;
    // Reading must use up exactly the bytes that were written, or whatever follows a record in a
    // stream would be misread.
    EXPECT_TRUE(reader.Finished());
  }
  std::string record;
  StringReceiver writer(record);
  EXPECT_THROW(DataSerialize(writer, OpenSSLHashValue()), OpenSSLNoAlgorithm);
}

struct BadRecord {
  char const* label;
  std::string bytes;
};
void PrintTo(BadRecord const& r, std::ostream* os) { *os << r.label; }

class BadHashRecord : public ::testing::TestWithParam<BadRecord> {};

TEST_P(BadHashRecord, LeavesTheValueAlone) {
  // Starts from a filled value, so a failed read that had already replaced the bytes or the
  // algorithm would show in the comparison.
  OpenSSLHashValue value("abc"_cd, 672);
  ConstDataReader reader{ConstData(GetParam().bytes)};
  EXPECT_ANY_THROW(DataSerialize(reader, value));
  EXPECT_TRUE(value == OpenSSLHashValue("abc"_cd, 672));
}

std::string Record(std::string const& hex) { return HexDecode(ConstData(hex)); }

// Numbers are little-endian: 41000000 is 65, and 9e020000 is 670. The marker ffffffff announces
// the longer layout with a NID at its end. "short" promises 20 bytes and brings three.
INSTANTIATE_TEST_SUITE_P(
    Table, BadHashRecord,
    ::testing::Values(BadRecord{"length65", Record("41000000") + std::string(65, 'x')},
                      BadRecord{"extendedLength65", Record("ffffffff41000000") + std::string(65, 'x')},
                      BadRecord{"nidZero", Record("ffffffff0100000000") + Record("00000000")},
                      BadRecord{"nidUnknown", Record("ffffffff0100000000") + Record("9e020000")},
                      BadRecord{"short", Record("14000000") + "abc"}, BadRecord{"empty", ""}));

TEST(BadHashRecordKinds, TooLongIsAFormatError) {
  std::string const bytes = Record("41000000") + std::string(65, 'x');
  ConstDataReader reader{ConstData(bytes)};
  OpenSSLHashValue value;
  // The table above accepts whatever exception comes; here its type is fixed.
  EXPECT_THROW(DataSerialize(reader, value), FormatError);
}

TEST(HashAlgorithmsTest, KeepsSpellingsAndComparesByNID) {
  HashAlgorithms a, b;
  a.push_back("SHA-256");
  a.push_back("sha1");
  b.push_back("sha256");
  b.push_back("SHA1");
  // The names keep the spelling they were given, while the comparison goes by NID and by position,
  // so the reversed list is unequal.
  EXPECT_EQ(a.ToString(), "SHA-256,sha1");
  EXPECT_TRUE(a == b);
  HashAlgorithms reversed;
  reversed.push_back("sha1");
  reversed.push_back("sha256");
  EXPECT_FALSE(a == reversed);
  EXPECT_EQ(HashAlgorithms().ToString(), "");
  try {
    a.push_back("sha3-256");
    ADD_FAILURE();
  } catch (InvalidHashAlgorithmName const& failure) {
    EXPECT_STREQ(failure.what(), "Invalid hash algorithm name (sha3-256)");
  }
  // The refused name was not added.
  EXPECT_EQ(a.size(), 2u);
}

}  // namespace
