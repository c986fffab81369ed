/*
 * Checks how DNS headers, questions, records, compressed names and record data are read from bytes
 * with >> and written with <<. Both operators return what is left over, unread input or unused
 * room, so an empty result proves that a value took exactly the bytes it was given. Several tests
 * read a fixed byte string, check the fields and write the value back to compare bytes. Cut input
 * throws a "Bad" error and too little room a "TooLong" one, often tried with a single byte
 * missing.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Network/Address/IPAddressText.h"
#include "Network/DNS/DNSMessage.h"
#include "tests/Shared/Portable/Network/DNS/DNSTestSupport.h"

namespace dns_message_test {

using namespace dnstest;

namespace {

TEST(DNSMessageTest, ReadsTheFlagsOfAnOrdinaryResponse) {
  // 0x81 is binary 10000001: QR at the top, opcode 0, AA and TC clear, RD set. 0x80 is RA with
  // response code 0. The four counts differ, so a reader that swapped two of them would fail.
  std::string const bytes = W({0x12, 0x34, 0x81, 0x80, 0x00, 0x01, 0x00, 0x02, 0x00, 0x03, 0x00, 0x04});
  DNSMessageHeader header;
  EXPECT_TRUE((Of(bytes) >> header).empty());
  EXPECT_EQ(header.identifier, 0x1234);
  EXPECT_TRUE(header.qr);
  EXPECT_EQ(header.opcode, 0);
  EXPECT_FALSE(header.aa);
  EXPECT_FALSE(header.tc);
  EXPECT_TRUE(header.rd);
  EXPECT_TRUE(header.ra);
  EXPECT_EQ(header.responseCode, 0);
  EXPECT_EQ(header.questionCount, 1);
  EXPECT_EQ(header.answerCount, 2);
  EXPECT_EQ(header.authorityCount, 3);
  EXPECT_EQ(header.additionalCount, 4);
}

TEST(DNSMessageTest, PlacesEveryFlagInItsBitAndDropsTheReservedOnes) {
  DNSMessageHeader header;
  header.opcode = 0x1A;  // only the low 4 bits count
  header.aa = true;
  header.tc = true;
  // Only the low 4 bits, 3, may reach the byte: the 0x10 above them would fall on a reserved bit
  // and turn byte 3 into 0x13.
  header.responseCode = 0x13;
  unsigned char bytes[12];
  EXPECT_TRUE((Data(bytes, 12) << header).empty());
  // 10 shifted left by 3 is 0x50; AA adds 0x04 and TC 0x02. An unmasked 0x1A would have set the
  // top bit, QR, as well.
  EXPECT_EQ(bytes[2], 0x56);  // opcode 10 in bits 11-14, AA, TC
  EXPECT_EQ(bytes[3], 0x03);

  bytes[3] = 0x73;  // reserved bits set
  DNSMessageHeader read;
  (void)(ConstData(bytes, 12) >> read);
  EXPECT_EQ(read.opcode, 10);
  EXPECT_TRUE(read.aa);
  EXPECT_TRUE(read.tc);
  EXPECT_FALSE(read.qr);
  EXPECT_FALSE(read.rd);
  EXPECT_EQ(read.responseCode, 3);
}

TEST(DNSMessageTest, RefusesShortInputAndShortRoom) {
  DNSMessageHeader header;
  EXPECT_THROW((void)(Of(std::string(11, '\0')) >> header), BadDNSMessageHeader);
  unsigned char room[11];
  EXPECT_THROW((void)(Data(room, 11) << header), DNSMessageHeaderTooLong);
}

struct CompressedNameCase {
  char const* label;
  std::string bytes;
  int length;  // -1: refused
};
void PrintTo(CompressedNameCase const& c, std::ostream* os) { *os << c.label; }

class DNSCompressedNameTest : public testing::TestWithParam<CompressedNameCase> {};

TEST_P(DNSCompressedNameTest, ReadsTheBytesAsTheyStand) {
  CompressedNameCase const& c = GetParam();
  DNSCompressedName name;
  // Has to come first: further down, a length of -1 would turn into a huge unsigned number.
  if (c.length < 0) {
    EXPECT_THROW((void)(Of(c.bytes) >> name), BadDNSCompressedName);
    return;
  }
  ConstData const rest = Of(c.bytes) >> name;
  EXPECT_EQ(name.Length(), unsigned(c.length));
  // Compares addresses, not contents: the name is a view into the input, so the input must outlive
  // it.
  EXPECT_EQ(name.Bytes().begin(), Of(c.bytes).begin());
  EXPECT_EQ(rest.size(), c.bytes.size() - c.length);
}

// A name ends at a zero byte or right after a two-byte pointer. Bytes 64 to 191 start neither a
// label nor a pointer, and both ends of that range are tried. The pointer cases pass although
// offset 12 lies outside their bytes, because this reader does not follow pointers.
INSTANTIATE_TEST_SUITE_P(Cases, DNSCompressedNameTest,
                         testing::Values(CompressedNameCase{"label", W({0x03, "abc", 0x00}), 5},
                                         CompressedNameCase{"labelAndMore", W({0x03, "abc", 0x00, 0xFF}), 5},
                                         CompressedNameCase{"root", W({0x00}), 1},
                                         CompressedNameCase{"pointer", W({0xC0, 0x0C}), 2},
                                         CompressedNameCase{"labelThenPointer", W({0x01, "a", 0xC0, 0x0C}),
                                                            4},
                                         CompressedNameCase{"empty", "", -1},
                                         CompressedNameCase{"labelAtTheEnd", W({0x03, "abc"}), -1},
                                         CompressedNameCase{"labelPastTheEnd", W({0x05, "abc"}), -1},
                                         CompressedNameCase{"pointerCutShort", W({0xC0}), -1},
                                         CompressedNameCase{"byte64", W({0x40, 0x00}), -1},
                                         CompressedNameCase{"byte191", W({0xBF, 0x00}), -1}),
                         [](auto const& info) { return std::string(info.param.label); });

TEST(DNSMessageTest, WritesItsBytesOnlyWhenTheyFit) {
  std::string const bytes = W({0x01, "a", 0x00});
  DNSCompressedName name;
  (void)(Of(bytes) >> name);
  unsigned char room[3];
  EXPECT_TRUE((Data(room, 3) << name).empty());
  EXPECT_EQ(Str(ConstData(room, 3)), bytes);
  EXPECT_THROW((void)(Data(room, 2) << name), DNSCompressedNameTooLong);
}

TEST(DNSMessageTest, ReadsAndWritesNameTypeAndClass) {
  std::string const bytes = W({0x01, "a", 0x00, 0x00, 0x21, 0x00, 0x01, "!"});
  DNSQuestion question;
  ConstData const rest = Of(bytes) >> question;
  EXPECT_EQ(Str(rest), "!");
  EXPECT_EQ(question.type, 33);
  EXPECT_EQ(question.questionClass, 1);
  EXPECT_EQ(Length(question), 7u);
  unsigned char room[7];
  EXPECT_TRUE((Data(room, 7) << question).empty());
  EXPECT_EQ(Str(ConstData(room, 7)), bytes.substr(0, 7));
  EXPECT_THROW((void)(Data(room, 6) << question), DNSQuestionTooLong);
  // Cuts the class in half. The name is whole, so the question's own error is due and not the
  // name's.
  EXPECT_THROW((void)(Of(bytes.substr(0, 6)) >> question), BadDNSQuestion);
}

TEST(DNSMessageTest, ReadsAndWritesTheFixedFieldsAndTheData) {
  // Root name 1 byte, type 2, class 2, time to live 4 (0x0E10 = 3600), data length 2 and data 4:
  // 15 in all.
  std::string const bytes =
      W({0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00, 0x0E, 0x10, 0x00, 0x04, 0x0A, 0x00, 0x00, 0x01});
  DNSRecord record;
  EXPECT_TRUE((Of(bytes) >> record).empty());
  EXPECT_EQ(record.type, 1);
  EXPECT_EQ(record.recordClass, 1);
  EXPECT_EQ(record.timeToLive, 3600u);
  EXPECT_EQ(Str(record.data), W({0x0A, 0x00, 0x00, 0x01}));
  EXPECT_EQ(Length(record), bytes.size());
  std::string written(bytes.size(), '\0');
  EXPECT_TRUE((Data(written) << record).empty());
  EXPECT_EQ(written, bytes);
  EXPECT_THROW((void)(Data(written.data(), written.size() - 1) << record), DNSRecordTooLong);
}

TEST(DNSMessageTest, RefusesCutFieldsCutDataAndOverlongData) {
  std::string const bytes =
      W({0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00, 0x0E, 0x10, 0x00, 0x04, 0x0A, 0x00, 0x00, 0x01});
  DNSRecord record;
  // 10 bytes end inside the data length; 14 bytes hold 3 of the 4 data bytes announced.
  EXPECT_THROW((void)(Of(bytes.substr(0, 10)) >> record), BadDNSRecord);
  EXPECT_THROW((void)(Of(bytes.substr(0, 14)) >> record), BadDNSRecord);

  // One byte more than a 16-bit length can state. The room below is larger than the data, so it is
  // the length that gets refused.
  std::vector<unsigned char> big(0x10000);
  record.data = ConstData(big.data(), big.size());
  std::vector<unsigned char> room(0x10100);
  EXPECT_THROW((void)(Data(room.data(), room.size()) << record), DNSRecordTooLong);
}

TEST(DNSRecordDataTest, ReadsFourOrSixteenBytesByThePresetFamily) {
  std::string const bytes = W({0x20, 0x01, 0x0D, 0xB8}) + std::string(11, '\0') + W({0x01}) + "tail";
  // The bytes do not tell their family, so the address set beforehand decides whether 4 or 16 of
  // them are taken.
  DNSIP4Or6AddressRecordData v4{IPAddressUnified::IPv4(0, 0, 0, 0)};
  EXPECT_EQ((Of(bytes) >> v4).size(), bytes.size() - 4);
  EXPECT_EQ(MakeString(IPAddressToText(v4.address)), "32.1.13.184");

  DNSIP4Or6AddressRecordData v6{IPAddressUnified::IPv6({})};
  EXPECT_EQ(Str(Of(bytes) >> v6), "tail");
  EXPECT_EQ(MakeString(IPAddressToText(v6.address)), "2001:db8::1");

  EXPECT_THROW((void)(Of(bytes.substr(0, 15)) >> v6), BadDNSIP4Or6AddressRecordData);
  EXPECT_THROW((void)(Of(bytes.substr(0, 3)) >> v4), BadDNSIP4Or6AddressRecordData);

  unsigned char room[16];
  EXPECT_TRUE((Data(room, 16) << v6).empty());
  EXPECT_EQ(Str(ConstData(room, 16)), bytes.substr(0, 16));
  EXPECT_THROW((void)(Data(room, 15) << v6), DNSIP4Or6AddressRecordDataTooLong);
  EXPECT_THROW((void)(Data(room, 3) << v4), DNSIP4Or6AddressRecordDataTooLong);
}

TEST(DNSRecordDataTest, ReadsAndWritesNumbersAndTarget) {
  std::string const bytes = W({0x00, 0x01, 0x00, 0x02, 0x1F, 0x90, 0x01, "r", 0x00});
  DNSServiceRecordData data;
  EXPECT_TRUE((Of(bytes) >> data).empty());
  EXPECT_EQ(data.priority, 1);
  EXPECT_EQ(data.weight, 2);
  EXPECT_EQ(data.port, 8080);
  EXPECT_EQ(Str(data.target.Bytes()), W({0x01, "r", 0x00}));
  EXPECT_EQ(Length(data), 9u);
  unsigned char room[9];
  EXPECT_TRUE((Data(room, 9) << data).empty());
  EXPECT_EQ(Str(ConstData(room, 9)), bytes);
  EXPECT_THROW((void)(Data(room, 8) << data), DNSServiceRecordDataTooLong);
  // 5 bytes end inside the port, which is this type's own error. 7 bytes hold the three numbers
  // and a label length without its text, so the name's error comes through.
  EXPECT_THROW((void)(Of(bytes.substr(0, 5)) >> data), BadDNSServiceRecordData);
  EXPECT_THROW((void)(Of(bytes.substr(0, 7)) >> data), BadDNSCompressedName);
}

TEST(DNSRecordDataTest, IsAName) {
  // The pointer stays a pointer: reading and writing this data carries the name's 4 bytes over and
  // does not look up offset 12.
  std::string const bytes = W({0x01, "p", 0xC0, 0x0C});
  DNSPointerRecordData data;
  EXPECT_TRUE((Of(bytes) >> data).empty());
  EXPECT_EQ(Length(data), 4u);
  unsigned char room[4];
  EXPECT_TRUE((Data(room, 4) << data).empty());
  EXPECT_EQ(Str(ConstData(room, 4)), bytes);
}

TEST(DNSRecordDataTest, IsTheMarkerStringWithTheLimitAsANumber) {
  unsigned char room[12];
  EXPECT_TRUE((Data(room, 12) << DNSZelnorTTLRecordData{3}).empty());
  // 0x0B counts the 10 characters of the marker plus one byte that holds the limit as a raw
  // number, which makes 12 bytes with the count itself.
  std::string const bytes = W({0x0B, "ZelnorTTL=", 0x03});
  EXPECT_EQ(Str(ConstData(room, 12)), bytes);
  EXPECT_THROW((void)(Data(room, 11) << DNSZelnorTTLRecordData{3}), DNSZelnorTTLRecordDataTooLong);

  DNSZelnorTTLRecordData read;
  EXPECT_TRUE((Of(bytes) >> read).empty());
  EXPECT_EQ(read.hopLimit, 3);

  EXPECT_TRUE(StartsWithZelnorTTLRecord(Of(bytes)));
  // The marker without its limit byte is not enough. The next check shows that the comparison
  // minds case.
  EXPECT_FALSE(StartsWithZelnorTTLRecord(Of(bytes.substr(0, 11))));
  EXPECT_FALSE(StartsWithZelnorTTLRecord(Of(W({0x0B, "ZelnorTTl=", 0x03}))));
  EXPECT_THROW((void)(Of(bytes.substr(0, 11)) >> read), BadDNSZelnorTTLRecordData);
}

}  // namespace

}  // namespace dns_message_test
