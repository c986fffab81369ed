#include "Client/Reports/AnalysisReceiver.h"

#include <gtest/gtest.h>

#include <string>

#include "Client/Reports/AnalysisPropertyList.h"
#include "Core/Streams/LineReceiver.h"
#include "Formats/MIME/MessageReader.h"

namespace analysis_receiver_test {

namespace {

std::string Reference(std::string const& fields) {
  return "Content-Type: application/x-Zelnor-ItClient-Property-Reference\n" + fields + "\nbody of the part\n";
}

std::string const kGood = "Corvane-Context: 77\nX-Property-Id: 3\nX-Result-Id: 501\nSite-Context: http://relay.example/site\n";

// The analysis message: a digest of the parts, inside a signed body.
std::string Analysis(std::vector<std::string> const& parts, std::string const& outer = "signed") {
  std::string digest = "Content-Type: multipart/digest; boundary=D\n\n";
  for (std::string const& part : parts) digest += "--D\n" + part;
  digest += "--D--\n";
  return "Content-Type: multipart/" + outer + "; boundary=S\n\n--S\n" + digest + "--S\nContent-Type: text/plain\n\nsig\n--S--\n";
}

void Read(AnalysisPropertyList& list, std::string const& message, AnalysisReceiver* keep = nullptr) {
  AnalysisReceiver own(list);
  AnalysisReceiver& receiver = keep != nullptr ? *keep : own;
  MessagePartMaker parts(receiver);
  MessageMaker maker(parts);
  LineMaker lines(maker);
  StartReceiveAndEnd(lines, ConstData(std::string_view(message)));
}

class AnalysisReferences : public ::testing::Test {
 protected:
  void SetUp() override { m_list.Reset(); }
  AnalysisPropertyList m_list{URL(), 0};
};

TEST_F(AnalysisReferences, AddEachNewReferenceToTheActionList) {
  AnalysisReceiver receiver(m_list);
  Read(m_list, Analysis({Reference(kGood + "X-Keep-Statistics: TRUE\n"),
                         Reference("Corvane-Context: 78\nX-Property-Id: 4\nX-Result-Id: 502\nSite-Context: http://relay.example/other\nX-Keep-Statistics: yes\n")}),
       &receiver);
  ASSERT_EQ(m_list.GetProperties().size(), 2u);
  AnalysisProperty const& first = m_list.GetProperties().front();
  EXPECT_EQ(first.answerId, 501u);
  EXPECT_EQ(first.corvaneId, 77u);
  EXPECT_EQ(first.propertyId, 3u);
  EXPECT_TRUE(first.keepStatistics);
  EXPECT_FALSE(first.question);
  EXPECT_FALSE(m_list.GetProperties().back().keepStatistics);
  EXPECT_EQ(m_list.SiteTable(), (std::vector<std::string>{"http://relay.example/site", "http://relay.example/other"}));
  EXPECT_EQ(receiver.GetCorvaneID(), 78u);
  EXPECT_EQ(receiver.GetSiteContext(), "http://relay.example/other");
}

TEST_F(AnalysisReferences, AKnownAnswerIdIsMarkedValidAndNotAddedAgain) {
  m_list.AddAnalysisProperty(501, URL(ConstData(std::string_view("http://relay.example/site"))), 77, 3, false, false)
      .valid = false;
  Read(m_list, Analysis({Reference(kGood)}));
  ASSERT_EQ(m_list.GetProperties().size(), 1u);
  EXPECT_TRUE(m_list.GetProperties().front().valid);
}

struct SkippedCase {
  char const* name;
  std::string part;
};

void PrintTo(SkippedCase const& c, std::ostream* out) { *out << c.name; }

class SkippedParts : public AnalysisReferences, public ::testing::WithParamInterface<SkippedCase> {};

TEST_P(SkippedParts, AddNothing) {
  Read(m_list, Analysis({GetParam().part}));
  EXPECT_TRUE(m_list.GetProperties().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Parts, SkippedParts,
    ::testing::Values(
        SkippedCase{"result id 0", Reference("Corvane-Context: 77\nX-Property-Id: 3\nX-Result-Id: 0\nSite-Context: http://s/\n")},
        SkippedCase{"no property id", Reference("Corvane-Context: 77\nX-Result-Id: 5\nSite-Context: http://s/\n")},
        SkippedCase{"no site", Reference("Corvane-Context: 77\nX-Property-Id: 3\nX-Result-Id: 5\n")},
        SkippedCase{"not decimal", Reference("Corvane-Context: 7x\nX-Property-Id: 3\nX-Result-Id: 5\nSite-Context: http://s/\n")},
        SkippedCase{"past 64 bits",
                    Reference("Corvane-Context: 77\nX-Property-Id: 3\nX-Result-Id: 18446744073709551616\nSite-Context: http://s/\n")},
        SkippedCase{"a site beyond ASCII",
                    Reference("Corvane-Context: 77\nX-Property-Id: 3\nX-Result-Id: 5\nSite-Context: http://s\xc3\xa9/\n")},
        SkippedCase{"another type", "Content-Type: text/plain\n" + kGood + "\nbody\n"}));

TEST_F(AnalysisReferences, OnlyDigestRelatedAndSignedBodiesAreEntered) {
  Read(m_list, Analysis({Reference(kGood)}, "mixed"));
  EXPECT_TRUE(m_list.GetProperties().empty());
  Read(m_list, Analysis({Reference(kGood)}, "related"));
  EXPECT_EQ(m_list.GetProperties().size(), 1u);
}

TEST(DecimalFields, TakeDigitsAndWhiteSpaceWithin64Bits) {
  struct Case {
    char const* text;
    bool valid;
    std::uint64_t value;
  };
  Case const cases[] = {{"42", true, 42}, {" 4 2\t", true, 42}, {"18446744073709551615", true, UINT64_MAX},
                        {"18446744073709551616", false, 0}, {"", false, 0}, {"  ", false, 0}, {"-1", false, 0},
                        {"0", true, 0}};
  for (Case const& c : cases) {
    std::uint64_t value = 99;
    EXPECT_EQ(ReadDecimalField(c.text, value), c.valid) << c.text;
    if (c.valid) {
      EXPECT_EQ(value, c.value) << c.text;
    }
  }
  EXPECT_TRUE(KeepStatisticsSet("TrUe"));
  EXPECT_FALSE(KeepStatisticsSet("yes"));
  EXPECT_FALSE(KeepStatisticsSet("true "));
}

}  // namespace

}  // namespace analysis_receiver_test
