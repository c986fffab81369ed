/*
 * Builds DNS replies from lists of service URLs and reads them back with the DNS readers. Make()
 * fills the fixture's storage, reads the header and then as many records as it counts, and fails
 * if bytes remain. The tests expect one service record (type 33) per URL as answers, followed by
 * the additional records: addresses (type 1 or 28), then hop limits (type 16). The data of the
 * parsed records are views into the storage, so a second Make() in one test would overwrite those
 * of the first. InventedNameTest covers the step that recognises numeric hosts and the one that
 * gives them names.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Network/Address/IPAddressText.h"
#include "Network/DNS/DNSName.h"
#include "Network/DNS/DNSReplyFromServiceURLs.h"
#include "Network/URL/URLInfo.h"
#include "Strings/LocalEncoding.h"
#include "tests/Shared/Portable/Network/DNS/DNSTestSupport.h"

namespace dns_reply_from_service_urls_test {

using namespace dnstest;

namespace {

struct ParsedRecord {
  std::string owner;
  std::uint16_t type;
  ConstData data;
};

struct Reply {
  DNSMessageHeader header;
  std::vector<ParsedRecord> records;
  std::string bytes;
};

class ReplyTest : public testing::Test {
 protected:
  Reply Make(std::vector<ServiceURL> const& urls, ConstData domain = "corp.example"_cd) {
    Buffer out(Data(m_storage, sizeof m_storage));
    MakeDNSReplyFromServiceURLs(out, "relays"_cd, urls, 52311, domain, GetUTF8Encoding());
    Reply reply;
    reply.bytes = Str(out.Filled());
    ConstData const message = out.Filled();
    ConstData rest = message >> reply.header;
    // Questions and authority records are not read. If the header counted some, their bytes would
    // be taken for records here.
    for (unsigned i = 0; i < reply.header.answerCount + reply.header.additionalCount; ++i) {
      DNSRecord record;
      rest = rest >> record;
      reply.records.push_back({MakeString(DNSName(record.name, message)), record.type, record.data});
    }
    EXPECT_TRUE(rest.empty());
    return reply;
  }

  // The service record's port and target as "port target".
  std::string Service(ParsedRecord const& record) {
    DNSServiceRecordData data;
    (void)(record.data >> data);
    // The target gets only its own bytes as its message, so this works for targets written in
    // full; a pointer would have nothing to refer to.
    return std::to_string(data.port) + " " + MakeString(DNSName(data.target, data.target.Bytes()));
  }

  unsigned char m_storage[32768];
};

TEST_F(ReplyTest, WithoutURLsIsAHeaderWithOnlyQRSet) {
  Reply const reply = Make({});
  EXPECT_EQ(reply.bytes, W({0x00, 0x00, 0x80, 0x00}) + std::string(8, '\0'));
}

TEST_F(ReplyTest, GivesOneAddressRecordForTwoURLsOnOneHost) {
  // The first URL brings its port, 8080, and the second takes the 52311 passed in by Make(). Both
  // share one invented target, the address with underscores for dots plus the domain, so one
  // address record serves both.
  Reply const reply =
      Make({{UTF8Ref("http://10.0.0.1:8080/a"), 1, 0}, {UTF8Ref("https://10.0.0.1/b"), 2, 3, UTF8Ref("_x")}});
  EXPECT_EQ(reply.header.answerCount, 2);
  EXPECT_EQ(reply.header.additionalCount, 1);
  EXPECT_EQ(reply.header.questionCount + reply.header.authorityCount, 0);
  ASSERT_EQ(reply.records.size(), 3u);
  EXPECT_EQ(reply.records[0].owner, "relays.");
  EXPECT_EQ(reply.records[0].type, 33);
  EXPECT_EQ(Service(reply.records[0]), "8080 10_0_0_1.corp.example.");
  EXPECT_EQ(reply.records[1].owner, "_x.relays.");
  EXPECT_EQ(Service(reply.records[1]), "52311 10_0_0_1.corp.example.");
  EXPECT_EQ(reply.records[2].owner, "10_0_0_1.corp.example.");
  EXPECT_EQ(reply.records[2].type, 1);
  EXPECT_EQ(Str(reply.records[2].data), W({0x0A, 0x00, 0x00, 0x01}));
  // The second owner name points back at the first.
  EXPECT_NE(reply.bytes.find(W({0x02, "_x", 0xC0, 0x0C})), std::string::npos);
}

TEST_F(ReplyTest, WritesAnAllZeroHostAsAName) {
  Reply const reply = Make({{UTF8Ref("http://0.0.0.0:80/"), 1, 0}});
  EXPECT_EQ(reply.header.additionalCount, 0);
  ASSERT_EQ(reply.records.size(), 1u);
  EXPECT_EQ(Service(reply.records[0]), "80 0.0.0.0.");
}

TEST_F(ReplyTest, RecognisesABracketedIPv6Host) {
  Reply const reply = Make({{UTF8Ref("https://[2001:db8::1]:52311/"), 1, 0}}, ""_cd);
  ASSERT_EQ(reply.records.size(), 2u);
  // Eight groups padded to four digits, joined by underscores into a single label. The empty
  // domain adds nothing after it.
  std::string const invented = "2001_0db8_0000_0000_0000_0000_0000_0001.";
  EXPECT_EQ(Service(reply.records[0]), "52311 " + invented);
  EXPECT_EQ(reply.records[1].owner, invented);
  EXPECT_EQ(reply.records[1].type, 28);
  EXPECT_EQ(reply.records[1].data.size(), 16u);
}

TEST_F(ReplyTest, AnnouncesHopLimitsUnderTheTargetName) {
  Reply const reply = Make(
      {{UTF8Ref("http://relay.corp.example/"), 1, 0, {}, 5}, {UTF8Ref("http://10.0.0.2/"), 1, 0, {}, 255}});
  EXPECT_EQ(reply.header.answerCount, 2);
  EXPECT_EQ(reply.header.additionalCount, 2);
  ASSERT_EQ(reply.records.size(), 4u);
  EXPECT_EQ(Service(reply.records[0]), "52311 relay.corp.example.");
  EXPECT_EQ(reply.records[2].type, 1);
  EXPECT_EQ(reply.records[3].owner, "relay.corp.example.");
  EXPECT_EQ(reply.records[3].type, 16);
  EXPECT_EQ(Str(reply.records[3].data), W({0x0B, "ZelnorTTL=", 0x05}));
}

TEST_F(ReplyTest, SortsAndMergesTheAddresses) {
  Reply const reply = Make({{UTF8Ref("http://10.0.0.9/")},
                            {UTF8Ref("http://[::1]/")},
                            {UTF8Ref("http://10.0.0.3/")},
                            {UTF8Ref("http://10.0.0.9:1/")}});
  ASSERT_EQ(reply.records.size(), 7u);
  EXPECT_EQ(reply.records[4].owner, "10_0_0_3.corp.example.");
  EXPECT_EQ(reply.records[5].owner, "10_0_0_9.corp.example.");
  EXPECT_EQ(reply.records[6].type, 28);
}

TEST_F(ReplyTest, LeavesTheCursorWhereItWasWhenTheReplyDoesNotFit) {
  // The header takes 12 bytes and the first record 44, so the second finds only 4 of the 60 left
  // and fails. Nothing of the first may remain counted as filled.
  Buffer out(Data(m_storage, 60));
  std::vector<ServiceURL> const urls{{UTF8Ref("http://relay.corp.example/")},
                                     {UTF8Ref("http://other.example/")}};
  EXPECT_THROW(MakeDNSReplyFromServiceURLs(out, "relays"_cd, urls, 80, ""_cd, GetUTF8Encoding()),
               DNSRecordTooLong);
  EXPECT_EQ(out.FilledLength(), 0u);
  Buffer tiny(Data(m_storage, 11));
  EXPECT_THROW(MakeDNSReplyFromServiceURLs(tiny, "relays"_cd, {}, 80, ""_cd, GetUTF8Encoding()),
               DNSMessageHeaderTooLong);
}

TEST_F(ReplyTest, RefusesAPortBeyond65535AndAnOverlongName) {
  Buffer out(Data(m_storage, sizeof m_storage));
  EXPECT_THROW(MakeDNSReplyFromServiceURLs(out, "relays"_cd, {{UTF8Ref("http://relay:65536/")}}, 80, ""_cd,
                                           GetUTF8Encoding()),
               InvalidPortNumber);
  std::string host;
  // 60 labels of 6 bytes and the closing zero make 361 bytes, more than the 255 a DNS name may
  // have.
  for (int i = 0; i < 60; ++i) host += "abcde.";
  std::string const url = "http://" + host + "/";
  EXPECT_THROW(MakeDNSReplyFromServiceURLs(out, "relays"_cd, {{UTF8Ref(url)}}, 80, ""_cd, GetUTF8Encoding()),
               DNSNameTooLong);
  EXPECT_EQ(out.FilledLength(), 0u);
}

TEST(InventedNameTest, TrimsAndUnbrackets) {
  struct Row {
    char const* host;
    char const* address;  // null: not numeric
  };
  // Surrounding blanks and a matching pair of brackets are dropped, even around an IPv4 address,
  // and the scope after % is kept. An opening bracket without its partner makes the host not
  // numeric.
  Row const rows[] = {
      {" 10.0.0.1\t", "10.0.0.1"}, {"[::1]", "::1"}, {"[10.0.0.1]", "10.0.0.1"}, {"[fe80::1%4]", "fe80::1%4"},
      {"relay.corp", nullptr},     {"[", nullptr},   {"[::1", nullptr}};
  for (Row const& row : rows) {
    IPAddressUnified const address = ExtractNumericAddress(UTF8Ref(row.host));
    if (row.address == nullptr) {
      EXPECT_FALSE(address.IsValid()) << row.host;
    } else {
      // Stops the test here on failure, so that an invalid address is never turned into text.
      ASSERT_TRUE(address.IsValid()) << row.host;
      EXPECT_EQ(MakeString(IPAddressToText(address, false, Compressed, 0, true)), row.address);
    }
  }
}

TEST(InventedNameTest, NeedsFortyBytesOfRoom) {
  unsigned char room[64] = {};
  // Only 16 bytes get written, yet 40 are demanded: as much as an IPv6 label of 39 characters
  // takes with its length byte. With 39 the call refuses even this short address.
  Data const rest = WriteInventedDNSName(Data(room, 40), IPAddressUnified::IPv4(192, 168, 1, 40), "c"_cd);
  EXPECT_EQ(Str(ConstData(room, rest.begin())), W({0x0C, "192_168_1_40", 0x01, "c", 0x00}));
  try {
    (void)WriteInventedDNSName(Data(room, 39), IPAddressUnified::IPv4(192, 168, 1, 40), "c"_cd);
    ADD_FAILURE();
  } catch (DNSNameTooLong const& e) {
    EXPECT_EQ(Str(ConstData(e.uwhat()))
                  .rfind("MakeDNSReplyFromServiceURLs::WriteInventedNameComponent():  destination = ", 0),
              0u);
  }
}

}  // namespace

}  // namespace dns_reply_from_service_urls_test
