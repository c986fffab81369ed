#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Client/Evaluation/ContentStore/AdviceList.h"
#include "Client/Evaluation/ContentStore/AdviceListReceiver.h"
#include "Client/Evaluation/ContentStore/AdviceMaker.h"
#include "Client/Evaluation/ContentStore/CorvaneHeaders.h"
#include "Client/Evaluation/ContentStore/DigestReceiver.h"
#include "Inspectors/Portable/Contexts/InspectorCorvaneData.h"
#include "tests/Client/Evaluation/ContentStore/AdviceListFixtures.h"

namespace digest_walk_test {

using zln_test::DigestFile;
using zln_test::MimePart;
using zln_test::MultipartPart;
using zln_test::TextMessage;

// Records every part the walk starts, by depth and type, reading content types; walks related
// and mixed bodies through StartLeafBody when asked.
class PartRecorder : public DigestReceiver {
 public:
  struct Part {
    std::uint32_t depth;
    std::string subject;
  };
  explicit PartRecorder(bool leafBodies) : m_leafBodies(leafBodies) {}
  void Start(unsigned long long position) override {
    DigestReceiver::Start(position);
    parts.push_back({Depth(), ""});
  }
  DataReceiver& StartField(unsigned long long position, ConstData name) override {
    std::string const field(name.AsStringView());
    if (field == "content-type") return ContentTypeField();
    if (field == "x-corvane-id") {
      m_idPart = parts.size() - 1;
      return m_id(parts[m_idPart].subject);
    }
    return DigestReceiver::StartField(position, name);
  }
  LineReceiver& StartBody(unsigned long long position) override {
    // The file itself is always walked as a digest.
    m_usedLeafBody.push_back(m_leafBodies && Depth() >= 2 &&
                             MIMEType::MajorOf(ContentType().Type()) == MIMEMajorType::multipart);
    if (m_usedLeafBody.back()) return StartLeafBody(position);
    return DigestReceiver::StartBody(position);
  }
  void ReceiveEnd(unsigned long long position) override {
    bool const leafBody = m_usedLeafBody.back();
    m_usedLeafBody.pop_back();
    if (leafBody)
      ReceiveLeafEnd(position);
    else
      DigestReceiver::ReceiveEnd(position);
    leaves.push_back(Leaf());
  }

  std::vector<Part> parts;
  std::vector<bool> leaves;

 private:
  class Collect : public DataReceiver {
   public:
    using DataReceiver::Receive;
    Collect& operator()(std::string& target) {
      m_target = &target;
      return *this;
    }
    void Start() override {}
    void Receive(ConstData data) override { m_target->append(data.AsStringView()); }
    void ReceiveEnd() override {}

   private:
    std::string* m_target = nullptr;
  };
  bool m_leafBodies;
  std::size_t m_idPart = 0;
  Collect m_id;
  std::vector<bool> m_usedLeafBody;
};

std::string RelatedAnalysis() {
  return MultipartPart("multipart/related", "R", {"X-Corvane-Id: 15"},
                       {MimePart({"Content-Type: text/plain", "X-Corvane-Id: 151"}, "first"),
                        MimePart({"Content-Type: text/plain", "X-Corvane-Id: 152"}, "second")},
                       "; type=\"application/x-zelnor-itclient-analysis\"");
}

std::vector<std::string> Walk(PartRecorder& recorder, std::string const& bytes, std::size_t piece) {
  AdviceMaker maker(recorder);
  maker.StartFile();
  for (std::size_t at = 0; at < bytes.size(); at += piece)
    maker.Input().Receive(ConstData(std::string_view(bytes).substr(at, piece)));
  maker.EndFile();
  std::vector<std::string> ids;
  for (auto const& part : recorder.parts) ids.push_back(std::to_string(part.depth) + ":" + part.subject);
  return ids;
}

TEST(DigestWalk, ARelatedPartIsALeafForStartBodyAndIsWalkedByStartLeafBody) {
  std::string const file = DigestFile({TextMessage("1"), RelatedAnalysis(), TextMessage("2")});
  for (std::size_t piece : {file.size(), std::size_t{7}, std::size_t{1}}) {
    PartRecorder plain(false);
    EXPECT_EQ(Walk(plain, file, piece), (std::vector<std::string>{"1:", "2:1", "2:15", "2:2"})) << piece;
    PartRecorder leafBodies(true);
    EXPECT_EQ(Walk(leafBodies, file, piece), (std::vector<std::string>{"1:", "2:1", "2:15", "3:151", "3:152", "2:2"}))
        << piece;
  }
}

TEST(DigestWalk, StartLeafBodyWalksMixedRelatedAndUnknownMultipartsButNoOtherBody) {
  std::vector<std::string> const inner = {MimePart({"X-Corvane-Id: 31"}, "one"), MimePart({"X-Corvane-Id: 32"}, "two")};
  struct Case {
    char const* type;
    bool walked;
  } const cases[] = {
      {"multipart/mixed", true},    {"multipart/related", true}, {"multipart/x-unknown", true},
      {"multipart/alternative", false}, {"multipart/digest", false}, {"multipart/signed", false},
  };
  for (Case const& c : cases) {
    std::string const file = DigestFile({MultipartPart(c.type, "M", {"X-Corvane-Id: 30"}, inner), TextMessage("4")});
    PartRecorder recorder(true);
    std::vector<std::string> const expected =
        c.walked ? std::vector<std::string>{"1:", "2:30", "3:31", "3:32", "2:4"} : std::vector<std::string>{"1:", "2:30", "2:4"};
    EXPECT_EQ(Walk(recorder, file, 9), expected) << c.type;
  }
}

TEST(DigestWalk, APartWithoutContentTypeIsAMessageInADigestAndTextOutside) {
  std::string const inner = MimePart({"Subject: inner", "X-Corvane-Id: 99"}, "inner body");
  std::string const signedContent = MimePart({"X-Corvane-Id: 20"}, MimePart({"X-Corvane-Id: 21"}, "not a message"));
  std::string const file = DigestFile({
      MimePart({"X-Corvane-Id: 16"}, inner),
      MultipartPart("multipart/signed", "S", {"X-Corvane-Id: 17"},
                    {signedContent, MimePart({"Content-Type: application/pkcs7-signature", "X-Corvane-Id: 18"}, "SIG")},
                    "; protocol=\"application/pkcs7-signature\""),
  });
  PartRecorder recorder(false);
  // The digest's part is a message whose own header names 99; the signed content is a text leaf
  // whose body is not looked into, and the signature is never reached.
  EXPECT_EQ(Walk(recorder, file, 5), (std::vector<std::string>{"1:", "2:16", "3:99", "2:17", "3:20"}));
}

TEST(DigestWalk, ContainersBeyondTheDepthBoundAreReadAsLeaves) {
  std::string nested = TextMessage("deep");
  for (int i = 0; i < 60; ++i) nested = MimePart({"Content-Type: message/rfc822"}, nested);
  PartRecorder recorder(false);
  std::vector<std::string> const parts = Walk(recorder, nested, 4096);
  EXPECT_EQ(parts.size(), DigestReceiver::kMaxDepth + 1);
  EXPECT_EQ(parts.back(), std::to_string(DigestReceiver::kMaxDepth + 1) + ":");
  // The part read as a leaf ends as one, and every container above it as a container.
  ASSERT_EQ(recorder.leaves.size(), parts.size());
  EXPECT_TRUE(recorder.leaves.front());
  for (std::size_t i = 1; i < recorder.leaves.size(); ++i) EXPECT_FALSE(recorder.leaves[i]) << i;
}

TEST(AdviceParsing, DecimalHelpers) {
  struct Case {
    char const* text;
    std::uint8_t as8;
    std::uint32_t as32;
  } const cases[] = {
      {"256", 0, 256}, {"12ab", 12, 0},  {"1 2", 1, 12},       {"12a", 12, 0},         {"", 0, 0},
      {"255", 255, 255}, {" 7", 0, 7}, {"4294967295", 0, 4294967295u}, {"4294967296", 0, 0}, {"007", 7, 7},
  };
  for (Case const& c : cases) {
    ConstData const text{std::string_view(c.text)};
    EXPECT_EQ(AdviceListReceiver::ConstDataToUint8(text), c.as8) << c.text;
    EXPECT_EQ(AdviceListReceiver::ConstDataToUint32(text), c.as32) << c.text;
  }
}

TEST(AdviceParsing, FloorDivisionOfIntervals) {
  struct Case {
    std::int64_t a, b, quotient, remainder;
  } const cases[] = {
      {-1'000'000, 1'000'000, -1, 0}, {-1, 1'000'000, -1, 999'999}, {0, 5, 0, 0},
      {7, 5, 1, 2},                   {-7, 5, -2, 3},                {-10, 5, -2, 0},
  };
  for (Case const& c : cases) {
    auto const [quotient, remainder] = AdviceListReceiver::tfloor(TimeInterval(c.a), TimeInterval(c.b));
    EXPECT_EQ(quotient, c.quotient) << c.a << "/" << c.b;
    EXPECT_EQ(remainder.Microseconds(), c.remainder) << c.a << "/" << c.b;
  }
}

TEST(CorvaneHeader, AnEmptyNameFindsTheFirstFieldAndTheRestStartsAtTheSecond) {
  std::string const header = "X-First: one\r\nX-Second: two\r\n\r\nbody";
  ConstData name;
  ConstData value;
  ConstData rest;
  ASSERT_TRUE(FRGetCorvaneHeader(ConstData(std::string_view(header)), name, value, rest));
  EXPECT_EQ(name.AsStringView(), "X-First");
  EXPECT_EQ(value.AsStringView(), "one");
  EXPECT_EQ(rest.AsStringView(), header.substr(header.find("X-Second")));
}

TEST(CorvaneHeader, EveryFieldIsFoundInTurnTheLastOneToo) {
  for (std::string const& header : {std::string("A: 1\r\nB: 2\r\nc: 3\r\n\r\nbody"), std::string("A: 1\nB: 2\nc: 3")}) {
    std::vector<std::string> found;
    ConstData rest{std::string_view(header)};
    for (int i = 0; i < 10; ++i) {
      ConstData name;
      ConstData value;
      ConstData next;
      if (!FRGetCorvaneHeader(rest, name, value, next)) break;
      found.push_back(std::string(name.AsStringView()) + "=" + std::string(value.AsStringView()));
      rest = next;
    }
    EXPECT_EQ(found, (std::vector<std::string>{"A=1", "B=2", "c=3"})) << header;
  }
}

TEST(CorvaneHeader, ANamedFieldIsMatchedWithoutRegardToCase) {
  std::string const header = "X-One: 1\r\nX-Corvane-ID: 42\r\nX-Two: 2\r\n\r\n";
  ConstData name{std::string_view("x-corvane-id")};
  ConstData value;
  ConstData rest;
  ASSERT_TRUE(FRGetCorvaneHeader(ConstData(std::string_view(header)), name, value, rest));
  EXPECT_EQ(value.AsStringView(), "42");
  EXPECT_EQ(rest.AsStringView().substr(0, 5), "X-Two");
  // Every letter counts, the last of the alphabet too.
  ConstData zone{std::string_view("x-zone-AZ")};
  std::string const zoned = "X-Zone-az: 9\r\n\r\n";
  ASSERT_TRUE(FRGetCorvaneHeader(ConstData(std::string_view(zoned)), zone, value, rest));
  EXPECT_EQ(value.AsStringView(), "9");
  ConstData missing{std::string_view("x-absent")};
  EXPECT_FALSE(FRGetCorvaneHeader(ConstData(std::string_view(header)), missing, value, rest));
}

TEST(CorvaneHeader, HeaderDataNeedsASize) {
  unsigned char buffer[8];
  InspectorCorvaneData data;
  data.headerBuffer = buffer;
  data.headerSize = 0;
  EXPECT_FALSE(FRGetCorvaneHeaderData(&data));
  EXPECT_FALSE(FRGetCorvaneHeaderData(nullptr));
  EXPECT_FALSE(FRGetCorvaneHeaderSize(nullptr));
  data.headerSize = 8;
  data.invalid = true;
  EXPECT_FALSE(FRGetCorvaneHeaderData(&data));
}

}  // namespace digest_walk_test
