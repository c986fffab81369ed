#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "Client/Daemon/Compliance/Documents/ClientCompliance.h"
#include "tests/TestRoot.h"

namespace {

std::string RequestDocument(std::string const& children) {
  return "<?xml version=\"1.0\"?>\r\n<ZLNClientComplianceRequest Version=\"1.0\">" + children +
         "</ZLNClientComplianceRequest>\r\n";
}

std::string ResponseDocument(std::string const& attributes, std::string const& children) {
  return "<?xml version=\"1.0\"?><ZLNClientComplianceResponse" + attributes + ">" + children +
         "</ZLNClientComplianceResponse>";
}

struct RequestCase {
  char const* name;
  std::string children;
  ClientComplianceType type;
  std::string url;
  std::string doc;
  std::uint32_t flags;
};

void PrintTo(RequestCase const& c, std::ostream* os) { *os << c.name; }

class RequestReadTest : public ::testing::TestWithParam<RequestCase> {};

TEST_P(RequestReadTest, ReadsTheTypeAndTheFieldsOfAnOpenOnly) {
  RequestCase const& c = GetParam();
  ClientComplianceRequest request;
  request.url = "left over";
  ASSERT_TRUE(ClientComplianceRequestRead(RequestDocument(c.children), request));
  EXPECT_EQ(request.type, c.type);
  EXPECT_EQ(request.url, c.url);
  EXPECT_EQ(request.doc, c.doc);
  EXPECT_EQ(request.flags, c.flags);
}

INSTANTIATE_TEST_SUITE_P(
    Documents, RequestReadTest,
    ::testing::Values(
        RequestCase{"NoTypeIsProgress", "<RequestURL>u</RequestURL>", kClientComplianceTypeProgress, "", "", 0},
        RequestCase{"UnknownTypeIsProgress", "<RequestType>Maybe</RequestType>", kClientComplianceTypeProgress, "", "", 0},
        RequestCase{"UnknownTypeKeepsAnEarlierOne",
                    "<RequestType>Close</RequestType><RequestType>Maybe</RequestType>", kClientComplianceTypeClose, "", "", 0},
        RequestCase{"OpenWithEverything",
                    "<RequestType>Open</RequestType><RequestURL>http://r:52311/cgi-bin/s?x=1&amp;y=2</RequestURL>"
                    "<RequestDOC>doc.xml</RequestDOC><RequestFlags>4294967295</RequestFlags><Other>9</Other>",
                    kClientComplianceTypeOpen, "http://r:52311/cgi-bin/s?x=1&y=2", "doc.xml", 4294967295u},
        RequestCase{"LaterElementWins",
                    "<RequestType>Open</RequestType><RequestDOC>a</RequestDOC><RequestDOC>b</RequestDOC>"
                    "<RequestFlags>1</RequestFlags><RequestFlags>6</RequestFlags>",
                    kClientComplianceTypeOpen, "", "b", 6},
        RequestCase{"CloseDropsTheOpenFields",
                    "<RequestType>Close</RequestType><RequestURL>u</RequestURL><RequestDOC>d</RequestDOC>"
                    "<RequestFlags>3</RequestFlags>",
                    kClientComplianceTypeClose, "", "", 0}));

TEST(RequestReadTest, FlagsThatAreNoUnsigned32BitDecimalThrow) {
  for (char const* flags : {"12a", "", "-1", "4294967296", "0x10", "1 2"}) {
    ClientComplianceRequest request;
    EXPECT_THROW(ClientComplianceRequestRead(
                     RequestDocument(std::string("<RequestType>Open</RequestType><RequestFlags>") + flags + "</RequestFlags>"),
                     request),
                 ClientComplianceNumberFailure)
        << flags;
  }
}

TEST(RequestReadTest, RefusesWhatIsNoWholeRequestDocument) {
  for (std::string const& document :
       {std::string(""), std::string("no markup at all"),
        std::string("<?xml version=\"1.0\"?><ZLNClientComplianceRequest><RequestType>Open</RequestType>"),
        std::string("<ZLNClientComplianceResponse><RequestType>Open</RequestType></ZLNClientComplianceResponse>"),
        std::string("<zlnclientcompliancerequest><RequestType>Open</RequestType></zlnclientcompliancerequest>")}) {
    ClientComplianceRequest request;
    request.type = kClientComplianceTypeOpen;
    EXPECT_FALSE(ClientComplianceRequestRead(document, request)) << document;
  }
}

TEST(RequestWriteTest, WritesTheOpenFieldsInOrderAndReadsBack) {
  std::string const document =
      ClientComplianceRequestWrite(CreateComplianceRequestOpen("http://s/<&>", "d\xC3\xA9.xml", 0));
  EXPECT_EQ(document,
            "<?xml version=\"1.0\"?>\r\n"
            "<ZLNClientComplianceRequest Version=\"1.0\">\r\n"
            "\t<RequestType>Open</RequestType>\r\n"
            "\t<RequestURL>http://s/&lt;&amp;&gt;</RequestURL>\r\n"
            "\t<RequestDOC>d&#xc3;&#xa9;.xml</RequestDOC>\r\n"
            "\t<RequestFlags>0</RequestFlags>\r\n"
            "</ZLNClientComplianceRequest>\r\n");
  ClientComplianceRequest request;
  ASSERT_TRUE(ClientComplianceRequestRead(document, request));
  EXPECT_EQ(request.url, "http://s/<&>");
  EXPECT_EQ(request.doc, "d\xC3\xA9.xml");
  EXPECT_EQ(ClientComplianceRequestWrite(CreateComplianceRequestProgress()),
            "<?xml version=\"1.0\"?>\r\n<ZLNClientComplianceRequest Version=\"1.0\">\r\n"
            "\t<RequestType>Progress</RequestType>\r\n</ZLNClientComplianceRequest>\r\n");
}

TEST(ResponseWriteTest, AProgressWithAnErrorWritesStateErrorAndPercentInThatOrder) {
  ClientComplianceResponse response(kClientComplianceTypeProgress);
  response.progressState = 2;
  response.progressError = -13;
  EXPECT_EQ(ClientComplianceResponseWrite(response),
            "<?xml version=\"1.0\"?>\r\n"
            "<ZLNClientComplianceResponse Version=\"1.0\" Encoding=\"UTF-8\">\r\n"
            "\t<ResponseType>Progress</ResponseType>\r\n"
            "\t<ResponseProgressState>2</ResponseProgressState>\r\n"
            "\t<ResponseProgressError>-13</ResponseProgressError>\r\n"
            "\t<ResponseProgressPercent>0</ResponseProgressPercent>\r\n"
            "</ZLNClientComplianceResponse>\r\n");
  EXPECT_EQ(ClientComplianceResponseWrite(ClientComplianceResponse(kClientComplianceTypeOpen)),
            "<?xml version=\"1.0\"?>\r\n"
            "<ZLNClientComplianceResponse Version=\"1.0\" Encoding=\"UTF-8\">\r\n"
            "\t<ResponseType>Open</ResponseType>\r\n"
            "</ZLNClientComplianceResponse>\r\n");
}

ClientComplianceResponse ResponseWithItems() {
  ClientComplianceResponse response(kClientComplianceTypeProgress);
  response.progressState = 1;
  response.progressPercent = 7;
  response.Add("D1", "a<b", "string", "12", "d\xC3\xA9scription", "");
  response.Add(ClientComplianceResponseItem{"D2", "", "<error>", "0", "", "c&d"});
  return response;
}

TEST(ResponseWriteTest, ItemsReadBackWithEveryTextAndEmptyFieldsWritten) {
  ClientComplianceResponse const original = ResponseWithItems();
  std::string const document = ClientComplianceResponseWrite(original);
  EXPECT_NE(document.find("\t\t<Comment></Comment>\r\n"), std::string::npos);
  ClientComplianceResponse const read = ClientComplianceResponseRead(document);
  EXPECT_EQ(read.type, kClientComplianceTypeProgress);
  EXPECT_EQ(read.progressState, 1u);
  EXPECT_EQ(read.progressPercent, 7u);
  EXPECT_EQ(read.progressError, 0);
  EXPECT_EQ(read.items, original.items);
}

// The written documents are well formed for another XML reader too.
TEST(ResponseWriteTest, WrittenDocumentsParseWithXmllint) {
  if (::access("/usr/bin/xmllint", X_OK) != 0) GTEST_SKIP() << "xmllint (libxml2-utils) is not installed";
  zln_test::TestRoot const root("compliance-xmllint");
  std::string const& folder = root.Path();
  std::vector<std::string> const documents = {
      ClientComplianceResponseWrite(ResponseWithItems()),
      ClientComplianceResponseWrite(ClientComplianceResponse(kClientComplianceTypeClose)),
      ClientComplianceRequestWrite(CreateComplianceRequestOpen("u&", "d<", 8)),
      ClientComplianceRequestWrite(CreateComplianceRequestClose())};
  for (std::size_t i = 0; i < documents.size(); ++i) {
    std::string const path = folder + "/" + std::to_string(i) + ".xml";
    std::ofstream(path, std::ios::binary) << documents[i];
    std::string const command = "/usr/bin/xmllint --noout " + path + " 2>&1";
    FILE* const pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) output += buffer;
    EXPECT_EQ(::pclose(pipe), 0) << documents[i] << output;
    EXPECT_EQ(output, "") << documents[i];
  }
  std::filesystem::remove_all(folder);
}

struct ResponseCase {
  char const* name;
  std::string document;
  ClientComplianceType type;
  std::uint32_t state;
  std::int32_t error;
  std::uint32_t percent;
  std::size_t items;
};

void PrintTo(ResponseCase const& c, std::ostream* os) { *os << c.name; }

class ResponseReadTest : public ::testing::TestWithParam<ResponseCase> {};

TEST_P(ResponseReadTest, ReadsTypeStateAndItems) {
  ResponseCase const& c = GetParam();
  ClientComplianceResponse const read = ClientComplianceResponseRead(c.document);
  EXPECT_EQ(read.type, c.type);
  EXPECT_EQ(read.progressState, c.state);
  EXPECT_EQ(read.progressError, c.error);
  EXPECT_EQ(read.progressPercent, c.percent);
  EXPECT_EQ(read.items.size(), c.items);
}

INSTANTIATE_TEST_SUITE_P(
    Documents, ResponseReadTest,
    ::testing::Values(
        ResponseCase{"OnlyAnOpenType", ResponseDocument("", "<ResponseType>Open</ResponseType>"), kClientComplianceTypeOpen, 2, 0, 0, 0},
        ResponseCase{"AMaybeBeforeAKnownType",
                     ResponseDocument("", "<ResponseType>Maybe</ResponseType><ResponseType>Close</ResponseType>"),
                     kClientComplianceTypeClose, 2, 0, 0, 0},
        ResponseCase{"RunningWithPercent",
                     ResponseDocument(" Encoding=\"UTF-8\"",
                                      "<ResponseType>Progress</ResponseType><ResponseProgressState>3</ResponseProgressState>"
                                      "<ResponseProgressError>-2147483648</ResponseProgressError>"
                                      "<ResponseProgressPercent>42</ResponseProgressPercent>"),
                     kClientComplianceTypeProgress, 3, -2147483647 - 1, 42, 0},
        ResponseCase{"ItemsWithMissingAndOtherChildren",
                     ResponseDocument("", "<Unknown></Unknown><ResponseItem><Result>r</Result><X>y</X></ResponseItem>"
                                          "<ResponseType>Progress</ResponseType><ResponseItem></ResponseItem>"),
                     kClientComplianceTypeProgress, 2, 0, 0, 2}));

TEST(ResponseReadTest, WithoutEncodingTheItemTextsStillRead) {
  ClientComplianceResponse const read = ClientComplianceResponseRead(ResponseDocument(
      " Version=\"1.0\"",
      "<ResponseType>Progress</ResponseType><ResponseItem><Designator>x</Designator><Result>first</Result>"
      "<Result>second &amp; last</Result><Comment>c\xC3\xA9</Comment></ResponseItem>"));
  ASSERT_EQ(read.items.size(), 1u);
  EXPECT_EQ(read.items[0], (ClientComplianceResponseItem{"x", "second & last", "", "", "", "c\xC3\xA9"}));
}

TEST(ResponseReadTest, FailuresHaveTheirOwnTypes) {
  EXPECT_THROW(ClientComplianceResponseRead(ResponseDocument("", "")), ClientComplianceResponseTypeFailure);
  EXPECT_THROW(ClientComplianceResponseRead(ResponseDocument("", "<ResponseType>Maybe</ResponseType>")),
               ClientComplianceResponseTypeFailure);
  EXPECT_THROW(ClientComplianceResponseRead(ResponseDocument("", "<ResponseItem></ResponseItem>")),
               ClientComplianceResponseTypeFailure);
  EXPECT_THROW(ClientComplianceResponseRead("<ZLNClientComplianceRequest><ResponseType>Open</ResponseType></ZLNClientComplianceRequest>"),
               ClientComplianceResponseBadDocumentType);
  EXPECT_THROW(ClientComplianceResponseRead("<ZLNClientComplianceResponse><ResponseType>Open</ResponseType>"),
               ClientComplianceResponseReadFailure);
  EXPECT_THROW(ClientComplianceResponseRead("just text"), ClientComplianceResponseReadFailure);
  EXPECT_THROW(ClientComplianceResponseRead(ResponseDocument(
                   "", "<ResponseType>Progress</ResponseType><ResponseProgressState>2x</ResponseProgressState>")),
               ClientComplianceNumberFailure);
}

TEST(ResponseWriteTest, ResetGivesAnEmptyFailedProgress) {
  ClientComplianceResponse response = ResponseWithItems();
  response.type = kClientComplianceTypeOpen;
  response.progressError = -3;
  response.Reset();
  EXPECT_EQ(response.type, kClientComplianceTypeProgress);
  EXPECT_EQ(response.GetComplianceCount(), 0u);
  EXPECT_EQ(response.progressState, 2u);
  EXPECT_EQ(response.progressError, 0);
  EXPECT_EQ(response.progressPercent, 0u);
}

TEST(FrameTest, FramesCarryABigEndianLengthAndComeOutWhole) {
  std::string const frame = ClientComplianceFrame(std::string(0x010203, 'x'));
  EXPECT_EQ(frame.substr(0, 4), std::string("\x00\x01\x02\x03", 4));
  std::string const stream = ClientComplianceFrame("one") + ClientComplianceFrame("") + ClientComplianceFrame("three");
  ClientComplianceFrameReader reader(16);
  std::vector<std::string> documents;
  // Byte by byte: a frame comes out only when its last byte has.
  for (char const c : stream) {
    reader.Feed(std::string_view(&c, 1));
    while (std::optional<std::string> document = reader.Next()) documents.push_back(*document);
  }
  EXPECT_EQ(documents, (std::vector<std::string>{"one", "", "three"}));
  EXPECT_FALSE(reader.Partial());
  reader.Feed(std::string_view("\x00\x00\x00\x05" "ab", 6));
  EXPECT_FALSE(reader.Next().has_value());
  EXPECT_TRUE(reader.Partial());
}

TEST(FrameTest, AFrameLongerThanTheLimitIsRefusedByItsHeader) {
  ClientComplianceFrameReader reader(kMaximumComplianceRequestBytes);
  reader.Feed(std::string_view("\x00\x01\x00", 3));
  EXPECT_THROW(reader.Feed(std::string_view("\x01", 1)), ClientComplianceFrameTooLarge);
  ClientComplianceFrameReader exact(kMaximumComplianceRequestBytes);
  std::string const whole = ClientComplianceFrame(std::string(kMaximumComplianceRequestBytes, 'a'));
  exact.Feed(whole);
  ASSERT_TRUE(exact.Next().has_value());
  // A frame behind a good one is checked as soon as its header is there.
  ClientComplianceFrameReader behind(8);
  behind.Feed(ClientComplianceFrame("ok") + std::string("\x00\x00\x00\x09", 4));
  EXPECT_EQ(behind.Next(), std::optional<std::string>("ok"));
  EXPECT_THROW(behind.Next(), ClientComplianceFrameTooLarge);
}

TEST(RequestWriteTest, ARequestPastSixtyFourKibibytesIsNotWritten) {
  EXPECT_THROW(ClientComplianceRequestWrite(CreateComplianceRequestOpen(std::string(kMaximumComplianceRequestBytes, 'u'), "d", 0)),
               ClientComplianceRequestIOWriteFailure);
  EXPECT_NO_THROW(ClientComplianceRequestWrite(CreateComplianceRequestOpen(std::string(60000, 'u'), "d", 0)));
}

TEST(ResponseWriteTest, AResponsePastSixtyFourMebibytesIsNotWritten) {
  ClientComplianceResponse response(kClientComplianceTypeProgress);
  response.Add("d", std::string(kMaximumComplianceResponseBytes, 'v'), "string", "0", "", "");
  EXPECT_THROW(ClientComplianceResponseWrite(response), ClientComplianceResponseIOWriteFailure);
}

}  // namespace
