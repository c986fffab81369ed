#include "Client/Reports/AnalysisTemplateReceivers.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "Client/Evaluation/ContentStore/MessageFile.h"
#include "Client/Evaluation/ContentStore/MessageLocation.h"
#include "Core/Overflow.h"
#include "tests/Client/Reports/ReportFixture.h"

namespace analysis_template_receivers_test {

namespace {

std::string Property(std::string const& fields, std::string const& body) {
  return "Content-Type: application/x-Zelnor-ItClient-Property\n" + fields + "\n" + body;
}

// The template message: a digest of the property parts.
std::string Template(std::vector<std::string> const& parts) {
  std::string digest = "Content-Type: multipart/digest; boundary=P\n\n";
  for (std::string const& part : parts) digest += "--P\n" + part;
  return digest + "--P--\n";
}

// A message of the site: its template part inside a body of the given subtype, beside a
// signature.
std::string Message(std::string const& templateMessage, std::string const& outer = "signed") {
  return "Content-Type: multipart/" + outer + "; boundary=S\n\n--S\nContent-Type: application/x-Zelnor-Analysis-Template\n\n" +
         templateMessage + "--S\nContent-Type: text/plain\n\nsig\n--S--\n";
}

Instant const kModified(std::int64_t{1'700'000'000} * 1'000'000);
std::string const kSiteURL = "http://relay.example/an%20alysis";
std::string const kPrefix = "some earlier message of the file\n";

class TemplateReaders : public zln_test::ReportFolder {
 protected:
  void SetUp() override {
    ReportFolder::SetUp();
    m_site = &MakeSite("analyses", kSiteURL);
  }
  void TearDown() override {
    m_location.reset();
    m_file.reset();
    ReportFolder::TearDown();
  }
  // The message file holds another message, then this one, which the location covers.
  MessageLocation& Store(std::string const& message, std::uint64_t corvaneId = 77) {
    m_location.reset();
    m_file.reset();
    m_bytes = kPrefix + message + "trailing bytes of the next message\n";
    std::string const path = m_root + "/messages";
    WriteFile(path, m_bytes);
    m_file = std::make_unique<MessageFile>(*m_site, FileLocation(UTF8Ref(path)), m_bytes.size(), kModified);
    m_location = std::make_unique<MessageLocation>(m_file.get(), 0, std::uint32_t(kPrefix.size()),
                                                   std::uint32_t(kPrefix.size() + message.size()), 0,
                                                   InspectionFingerprint(), corvaneId);
    return *m_location;
  }
  void Parse(AnalysisPropertyList& list, std::string const& message, bool allowAdd = true) {
    MessageLocation& location = Store(message);
    Client::AnalysisTemplateReceiver receiver(list, location, allowAdd);
    AnalysisTemplateCorvaneReceiver reader(location, receiver);
    reader.Parse();
  }
  std::string Body(AnalysisProperty const& property) const {
    return m_bytes.substr(property.bodyRange.start, property.bodyRange.end - property.bodyRange.start);
  }

  Site* m_site = nullptr;
  std::string m_bytes;
  std::unique_ptr<MessageFile> m_file;
  std::unique_ptr<MessageLocation> m_location;
  AnalysisPropertyList m_list{URL(UTF8Ref(kSiteURL)), 77};
};

TEST_F(TemplateReaders, EachPropertyPartIsRecordedWithItsBodyRange) {
  Parse(m_list, Message(Template({Property("X-Property-Id: 3\nX-Relevance-Evaluation-Period: 01:00:00\n"
                                           "X-Keep-Statistics: TRUE\n",
                                           "exists file \"/x\"\n"),
                                  Property("X-Property-Id: 4\nX-Keep-Statistics: yes\n", "names of files\nof folder \"/\"\n")})));
  ASSERT_EQ(m_list.GetProperties().size(), 2u);
  AnalysisProperty const& first = m_list.GetProperties().front();
  EXPECT_EQ(first.propertyId, 3u);
  EXPECT_EQ(first.corvaneId, 77u);
  EXPECT_EQ(first.answerId, 0u);
  EXPECT_TRUE(first.keepStatistics);
  EXPECT_EQ(first.evaluationPeriod, TimeInterval::FromSeconds(3600));
  EXPECT_EQ(first.definitionTime, kModified);
  EXPECT_TRUE(first.defined);
  EXPECT_EQ(Body(first), "exists file \"/x\"");
  AnalysisProperty const& second = m_list.GetProperties().back();
  EXPECT_EQ(second.propertyId, 4u);
  EXPECT_FALSE(second.keepStatistics);
  EXPECT_EQ(second.evaluationPeriod, TimeInterval());
  EXPECT_EQ(Body(second), "names of files\nof folder \"/\"");
  // The decoded locator of the message's site.
  EXPECT_EQ(m_list.SiteTable(), (std::vector<std::string>{"http://relay.example/an alysis"}));
}

struct SkipCase {
  char const* name;
  std::string message;
};

void PrintTo(SkipCase const& c, std::ostream* out) { *out << c.name; }

class SkippedTemplates : public TemplateReaders, public ::testing::WithParamInterface<SkipCase> {};

TEST_P(SkippedTemplates, RecordNothing) {
  Parse(m_list, GetParam().message);
  EXPECT_TRUE(m_list.GetProperties().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Messages, SkippedTemplates,
    ::testing::Values(
        SkipCase{"inside a mixed body", Message(Template({Property("X-Property-Id: 3\n", "1\n")}), "mixed")},
        SkipCase{"no property id", Message(Template({Property("X-Keep-Statistics: true\n", "1\n")}))},
        SkipCase{"property id not decimal", Message(Template({Property("X-Property-Id: 3a\n", "1\n")}))},
        SkipCase{"another part type",
                 Message(Template({"Content-Type: text/plain\nX-Property-Id: 3\n\n1\n"}))},
        SkipCase{"not a template part",
                 "Content-Type: multipart/signed; boundary=S\n\n--S\nContent-Type: application/x-other\n\n" +
                     Template({Property("X-Property-Id: 3\n", "1\n")}) + "--S--\n"}));

TEST_F(TemplateReaders, APropertyIdCountsItsFirst64Bytes) {
  // The second id's last digit lies past the bound: what is left reads as 0.
  Parse(m_list, Message(Template({Property("X-Property-Id: " + std::string(63, '0') + "3\n", "1\n"),
                                  Property("X-Property-Id: " + std::string(64, '0') + "4\n", "2\n")})));
  ASSERT_EQ(m_list.GetProperties().size(), 2u);
  EXPECT_EQ(m_list.GetProperties().front().propertyId, 3u);
  EXPECT_EQ(m_list.GetProperties().back().propertyId, 0u);
}

TEST_F(TemplateReaders, APeriodThatDoesNotParseIsNoPeriod) {
  Parse(m_list, Message(Template({Property("X-Property-Id: 3\nX-Relevance-Evaluation-Period: soon\n", "1\n")})));
  ASSERT_EQ(m_list.GetProperties().size(), 1u);
  EXPECT_EQ(m_list.GetProperties().front().evaluationPeriod, TimeInterval());
}

TEST_F(TemplateReaders, AllowAddKeepsEveryPartOfOnePropertyId) {
  std::string const message =
      Message(Template({Property("X-Property-Id: 3\n", "1\n"), Property("X-Property-Id: 3\n", "2\n")}));
  Parse(m_list, message);
  ASSERT_EQ(m_list.GetProperties().size(), 2u);
  EXPECT_EQ(Body(m_list.GetProperties().back()), "2");
  // Without, an empty template list gains nothing, and a known property is updated in place.
  AnalysisPropertyList other(URL(UTF8Ref(kSiteURL)), 77);
  Parse(other, message, false);
  EXPECT_TRUE(other.GetProperties().empty());
  Parse(m_list, Message(Template({Property("X-Property-Id: 3\nX-Keep-Statistics: true\n", "3\n")})), false);
  ASSERT_EQ(m_list.GetProperties().size(), 2u);
  EXPECT_TRUE(m_list.GetProperties().front().keepStatistics);
  EXPECT_EQ(Body(m_list.GetProperties().front()), "3");
}

TEST_F(TemplateReaders, ADamagedMessageKeepsWhatWasReadBeforeTheDamage) {
  std::string message = Message(Template({Property("X-Property-Id: 3\n", "1\n"), Property("X-Property-Id: 4\n", "2\n")}));
  // Nesting past the reader's depth after the first part.
  std::string deep;
  for (int i = 0; i < 40; ++i) deep += "Content-Type: multipart/digest; boundary=N" + std::to_string(i) + "\n\n--N" + std::to_string(i) + "\n";
  message.insert(message.find("--P\nContent-Type: application/x-Zelnor-ItClient-Property\nX-Property-Id: 4"), "--P\n" + deep);
  EXPECT_NO_THROW(Parse(m_list, message));
  ASSERT_GE(m_list.GetProperties().size(), 1u);
  EXPECT_EQ(m_list.GetProperties().front().propertyId, 3u);
  // A file gone before reading records nothing and throws nothing.
  MessageLocation& location = Store(Message(Template({Property("X-Property-Id: 5\n", "1\n")})));
  std::filesystem::remove(m_root + "/messages");
  m_file->RealClose();
  AnalysisPropertyList other(URL(UTF8Ref(kSiteURL)), 77);
  Client::AnalysisTemplateReceiver receiver(other, location, true);
  AnalysisTemplateCorvaneReceiver reader(location, receiver);
  EXPECT_NO_THROW(reader.Parse());
  EXPECT_TRUE(other.GetProperties().empty());
}

TEST_F(TemplateReaders, ABodyPastThe32BitOffsetsThrows) {
  MessageLocation& near = Store("x");
  MessageLocation far(m_file.get(), 0, 0xFFFFFFF0u, 0xFFFFFFFFu, 0, InspectionFingerprint(), 77);
  std::string const part = Template({Property("X-Property-Id: 3\n", "1\n")});
  for (MessageLocation* location : {&near, &far}) {
    Client::AnalysisTemplateReceiver receiver(m_list, *location, true);
    MessagePartMaker parts(receiver);
    MessageMaker maker(parts);
    LineMaker lines(maker);
    if (location == &far)
      EXPECT_THROW(StartReceiveAndEnd(lines, ConstData(std::string_view(part))), RequiredValueWouldOverflow);
    else
      EXPECT_NO_THROW(StartReceiveAndEnd(lines, ConstData(std::string_view(part))));
  }
  ASSERT_EQ(m_list.GetProperties().size(), 1u);
  EXPECT_EQ(m_list.GetProperties().front().bodyRange.start, kPrefix.size() + part.find("\n\n1\n") + 2);
}

TEST(AnalysisTemplates, AreOrderedBySiteThenCorvaneAndCarryTheirTemplateList) {
  AnalysisTemplate const a("http://a/", 9);
  AnalysisTemplate const b("http://b/", 1);
  AnalysisTemplate const a2("http://a/", 10);
  EXPECT_TRUE(a < b);
  EXPECT_FALSE(b < a);
  EXPECT_TRUE(a < a2);
  EXPECT_FALSE(a2 < a);
  EXPECT_FALSE(a < a);
  EXPECT_TRUE(a.seen);
  EXPECT_EQ(a2.templateList.CorvaneId(), 10u);
  EXPECT_FALSE(a2.templateList.HasAnswerIds());
  EXPECT_EQ(AsStringView(a2.templateList.SiteURL().UText()), "http://a/");
}

}  // namespace

}  // namespace analysis_template_receivers_test
