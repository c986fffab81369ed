/*
 * A digest is written as a JSON object with an algorithm name and hexadecimal text, and read back
 * from it. The tests follow both directions, then the failures: missing members, members of the
 * wrong type, unknown names, bad digits and digests that are too long. A small record type shows
 * how the same failures look when the digest is a member of something larger.
 */
#include <gtest/gtest.h>

#include <string>

#include "Core/Bytes.h"
#include "Core/Streams/HexCoder.h"
#include "Crypto/Digests/OpenSSLHashValueJSON.h"

// A record holding a digest, so that a failure inside the leaf is seen as a member's failure.
// Declared outside the unnamed namespace, whose own overloads would hide the framework's.
struct DigestHoldingRecord {
  OpenSSLHashValue digest;
};
// One description serves both directions. Target is the writer or the parsed node, and the traits
// choose the matching reference to the record, so the member name cannot differ between writing
// and reading.
template <typename Target>
void SerializeDigestHoldingRecord(Target& target, typename JSONSerializeTraits<Target, DigestHoldingRecord>::Reference s) {
  BeginObject(target);
  JSONMember(target, UTF8Ref("digest"), s.digest, true);
  EndObject(target);
}
void JSONSerialize(JSONWriter& writer, DigestHoldingRecord const& s) { SerializeDigestHoldingRecord(writer, s); }
void JSONSerialize(SharingPtr<JSONValue> const& node, DigestHoldingRecord& s) { SerializeDigestHoldingRecord(node, s); }

namespace {

std::string Text(AutoUString<UTF8> const& text) { return std::string(AsStringView(text.Ref())); }

OpenSSLHashValue Read(std::string const& document) { return JSONDeserialize<OpenSSLHashValue>(UTF8Ref(document)); }

// The leading zero byte must appear as "00". The length is not checked against the algorithm, so
// five bytes pass as a sha256 digest. A name given as "SHA-1" is written in the one form "sha1".
TEST(OpenSSLHashValueJSON, IsTheAlgorithmNameThenTheDigestInHexadecimal) {
  unsigned char const bytes[] = {0x00, 0x9f, 0x86, 0xd0, 0xff};
  EXPECT_EQ(Text(JSONSerialize(OpenSSLHashValue(ConstData(bytes, bytes + 5), 672))),
            R"({"algorithm":"sha256","value":"009f86d0ff"})");
  EXPECT_EQ(Text(JSONSerialize(OpenSSLHashValue(ConstData(bytes, bytes + 2), "SHA-1"))),
            R"({"algorithm":"sha1","value":"009f"})");
}

TEST(OpenSSLHashValueJSON, ReadsBackAsTheSameAlgorithmAndDigest) {
  for (std::int32_t nid : {4, 64, 672, 673, 674, 675}) {
    // One case uses 64 bytes, the most a digest holds, and the others 20.
    std::string bytes(nid == 674 ? 64 : 20, '\0');
    // The cast keeps the low eight bits, so the bytes also take values above 0x7f: for 672 the
    // first is 0xa0. A mistake with signed characters would show up here.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 37 + nid);
    OpenSSLHashValue const written(ConstData(bytes.data(), bytes.size()), nid);
    OpenSSLHashValue const read = Read(Text(JSONSerialize(written)));
    EXPECT_EQ(read.GetAlgorithm(), nid);
    EXPECT_EQ(read.AsHexString(), written.AsHexString());
    EXPECT_TRUE(read == written);
  }
  // Any accepted spelling of the name and digits of either case read.
  OpenSSLHashValue const mixed = Read(R"({"value":"ABcd","algorithm":"SHA-256"})");
  EXPECT_EQ(mixed.GetAlgorithm(), 672);
  EXPECT_EQ(mixed.AsHexString(), "abcd");
}

// A default-constructed value has no algorithm name to write, so writing it throws instead of
// producing an object that could not be read back.
TEST(OpenSSLHashValueJSON, AValueWithoutAlgorithmIsNotWritten) {
  EXPECT_THROW(JSONSerialize(OpenSSLHashValue()), OpenSSLNoAlgorithm);
}

// A missing member and one of the wrong type raise different exceptions, and both carry the
// member's name. A null counts as the wrong type, not as missing.
TEST(OpenSSLHashValueJSON, BothMembersAreRequiredStrings) {
  try {
    Read(R"({"algorithm":"sha1"})");
    FAIL() << "a digest without value was read";
  } catch (NoSuchJSONValue const& e) {
    EXPECT_EQ(AsStringView(e.Key()), "value");
  }
  try {
    Read(R"({"value":"00"})");
    FAIL() << "a digest without algorithm was read";
  } catch (NoSuchJSONValue const& e) {
    EXPECT_EQ(AsStringView(e.Key()), "algorithm");
  }
  struct Case {
    char const* document;
    char const* member;
  };
  for (Case const c : {Case{R"({"algorithm":64,"value":"00"})", "algorithm"},
                       Case{R"({"algorithm":"sha1","value":null})", "value"},
                       Case{R"({"algorithm":"sha1","value":["00"]})", "value"}}) {
    try {
      Read(c.document);
      FAIL() << c.document << " was read";
    } catch (JSONValueFieldTypeMismatch const& e) {
      EXPECT_EQ(AsStringView(e.Key()), c.member) << c.document;
      EXPECT_EQ(AsStringView(e.Expected()), "string") << c.document;
    }
  }
  // An array at the top is no object at all, so there is no member to name and the general type
  // mismatch is thrown.
  EXPECT_THROW(Read(R"(["sha1","00"])"), JSONTypeMismatch);
}

TEST(OpenSSLHashValueJSON, ANameOrDigestThatIsNoDigestFails) {
  EXPECT_THROW(Read(R"({"algorithm":"sha-3","value":"00"})"), OpenSSLBadHashValueAlgorithm);
  EXPECT_THROW(Read(R"({"algorithm":"","value":"00"})"), OpenSSLBadHashValueAlgorithm);
  EXPECT_THROW(Read(R"({"algorithm":"sha1","value":"0g"})"), InvalidHexDigit);
  // Two digits make a byte, so 130 digits are 65 bytes, one too many, while the 128 digits below
  // are exactly 64.
  EXPECT_THROW(Read(R"({"algorithm":"sha512","value":")" + std::string(130, 'a') + "\"}"), DataOverflow);
  // 64 bytes are the most a digest holds.
  EXPECT_EQ(Read(R"({"algorithm":"sha512","value":")" + std::string(128, 'a') + "\"}").Length(), 64u);
}

// The algorithm in this document is valid and differs from the old one, and the failure comes from
// the digits. That the old algorithm is still there shows that nothing is stored until both
// members have been read.
TEST(OpenSSLHashValueJSON, AFailedReadLeavesTheValueAsItWas) {
  unsigned char const bytes[] = {1, 2};
  OpenSSLHashValue value(ConstData(bytes, bytes + 2), 64);
  SharingPtr<JSONValue> const node = ParseJSONToTree(UTF8Ref(R"({"algorithm":"sha256","value":"zz"})"));
  EXPECT_THROW(JSONSerialize(node, value), InvalidHexDigit);
  EXPECT_EQ(value.GetAlgorithm(), 64);
  EXPECT_EQ(value.AsHexString(), "0102");
}

// The name in the exception is that of the innermost member at fault. A number inside the digest
// names "value", while a string in place of the whole digest names "digest" and says that an
// object was expected.
TEST(OpenSSLHashValueJSON, AsAMemberOfARecordItsWrongMemberIsNamed) {
  unsigned char const bytes[] = {0xab};
  DigestHoldingRecord const written{OpenSSLHashValue(ConstData(bytes, bytes + 1), 675)};
  std::string const text = Text(JSONSerialize(written));
  EXPECT_EQ(text, R"({"digest":{"algorithm":"sha224","value":"ab"}})");
  EXPECT_EQ(JSONDeserialize<DigestHoldingRecord>(UTF8Ref(text)).digest.AsHexString(), "ab");
  try {
    JSONDeserialize<DigestHoldingRecord>(UTF8Ref(R"({"digest":{"algorithm":"sha224","value":5}})"));
    FAIL() << "a digest of a number was read";
  } catch (JSONValueFieldTypeMismatch const& e) {
    EXPECT_EQ(AsStringView(e.Key()), "value");
  }
  try {
    JSONDeserialize<DigestHoldingRecord>(UTF8Ref(R"({"digest":"ab"})"));
    FAIL() << "a digest of a string was read";
  } catch (JSONValueFieldTypeMismatch const& e) {
    EXPECT_EQ(AsStringView(e.Key()), "digest");
    EXPECT_EQ(AsStringView(e.Expected()), "object");
  }
}

}  // namespace
