/*
 * Checks that messages and multipart bodies are written as expected and read back unchanged, and
 * that unusable boundaries and parts are refused. A test drives a writer through its receiver
 * interface into CrLfOutput, then compares the text or parses it again with MessageMaker or
 * MultipartSplitter. A writer has a random boundary from the start and may replace it, so tests
 * that look for a change keep the old one as a string of their own.
 */
#include <gtest/gtest.h>

#include <set>

#include "EventLog.h"
#include "Formats/MIME/Writers.h"

namespace writers_test {

using namespace mime_test;
using Events = std::vector<std::string>;

namespace {

// Everything written, with every line break as CR LF.
struct CrLfOutput {
  // Declared first because collected is built with a reference to it, and members are built in
  // order of declaration.
  std::string text;
  StringReceiver collected{text};
  LineFlattener flattener;
  LineReceiver& Lines() { return flattener(LineFlattener::crlf, collected); }
};

TEST(MessageWriter, WritesFieldsAnEmptyLineAndTheBody) {
  CrLfOutput out;
  MessageWriter writer;
  MessageReceiver& message = writer(out.Lines());
  message.Start(0);
  PutEntireField(message, "A", Bytes("1"));
  // The rest of a value after a break must not start in the first column, where it would read as a
  // new field, so a tab goes before it.
  PutEntireField(message, "B", Bytes("2\nmore"));
  LineReceiver& body = message.StartBody(0);
  body.Start(0);
  body.Receive(Bytes("x"));
  body.ReceiveEnd(0);
  message.ReceiveEnd(0);
  EXPECT_EQ(out.text, "A: 1\r\nB: 2\r\n\tmore\r\n\r\nx");
}

Events ReadMessage(std::string const& text) {
  EventLog log;
  LoggingMessage receiver(log);
  MessageMaker maker(receiver);
  FeedLines(maker, text);
  return log.Events();
}

TEST(MessageWriter, WhatItWritesReadsBackToTheSameEvents) {
  // This text already has the writer's form, with one space after each colon, so it can come back
  // byte for byte. The empty line inside the body shows that only the first one ends the fields.
  std::string const original =
      "subject: hello world\r\ncontent-type: text/plain\r\n\r\nline one\r\n\r\nline three\r\n";
  CrLfOutput out;
  MessageWriter writer;
  MessageMaker reader(writer(out.Lines()));
  FeedLines(reader, original);
  EXPECT_EQ(out.text, original);
  EXPECT_EQ(ReadMessage(out.text), ReadMessage(original));
}

bool FromAlphabet(ConstData boundary) {
  // Space and hyphen are left out: SetBoundary accepts both, but random characters are expected
  // from this smaller set.
  std::string const alphabet = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ'()+_,./:=?";
  for (unsigned char byte : boundary)
    if (alphabet.find(char(byte)) == std::string::npos) return false;
  return true;
}

TEST(MultipartWriter, ChoosesRandomBoundariesOf32Characters) {
  std::set<std::string> seen;
  for (int i = 0; i < 4; ++i) {
    MultipartWriter writer;
    ConstData const boundary = writer.Boundary().Text();
    EXPECT_EQ(boundary.size(), 32u);
    EXPECT_TRUE(FromAlphabet(boundary)) << Text(boundary);
    seen.insert(Text(boundary));
  }
  EXPECT_EQ(seen.size(), 4u);
}

TEST(MultipartBoundary, PrefixIsFollowedByASpaceAndRandomCharacters) {
  MultipartBoundary boundary;
  boundary.ChooseNewBoundary(Bytes("part"), true);
  EXPECT_EQ(boundary.Text().size(), 4u + 1u + 32u);
  EXPECT_EQ(Text(boundary.Text()).substr(0, 5), "part ");
  // A prefix that leaves no room for a valid result is refused, and the boundary is kept.
  EXPECT_THROW(boundary.ChooseNewBoundary(Bytes(std::string(60, 'p')), true), BadMultipartBoundary);
  // The refused text would have had 60 + 1 + 32 = 93 characters, more than the 70 a boundary may
  // have.
  EXPECT_EQ(Text(boundary.Text()).substr(0, 5), "part ");
}

struct BoundaryCase {
  char const* name;
  std::string boundary;
  bool accepted;
};
void PrintTo(BoundaryCase const& c, std::ostream* os) { *os << c.name; }

class SetBoundaryCases : public testing::TestWithParam<BoundaryCase> {};

TEST_P(SetBoundaryCases, AcceptOnlyUsableBoundaries) {
  MultipartWriter writer;
  std::string const before = Text(writer.Boundary().Text());
  if (GetParam().accepted) {
    writer.SetBoundary(Bytes(GetParam().boundary));
    EXPECT_EQ(Text(writer.Boundary().Text()), GetParam().boundary);
  } else {
    EXPECT_THROW(writer.SetBoundary(Bytes(GetParam().boundary)), BadMultipartBoundary);
    EXPECT_EQ(Text(writer.Boundary().Text()), before);
  }
}

// 70 characters are accepted and 71 are not. A space may stand inside the boundary but not at its
// end.
INSTANTIATE_TEST_SUITE_P(Texts, SetBoundaryCases,
                         testing::Values(BoundaryCase{"seventy_letters", std::string(70, 'a'), true},
                                         BoundaryCase{"seventy_one_bytes", std::string(71, 'a'), false},
                                         BoundaryCase{"trailing_space", "ab ", false},
                                         BoundaryCase{"semicolon", "a;b", false},
                                         BoundaryCase{"empty", "", false},
                                         BoundaryCase{"inner_space_and_hyphen", "a b-c'()+_,./:=?", true}),
                         [](testing::TestParamInfo<BoundaryCase> const& info) {
                           return std::string(info.param.name);
                         });

void WritePart(MultipartReceiver& multipart, std::string const& content) {
  LineReceiver& part = multipart.StartPart(0);
  FeedLines(part, content);
  multipart.EndPart(0);
}

// The content of every part read back, "|" for a break.
class PartCollector : public LineReceiver {
 public:
  // Opens the entry that the other methods append to, so it has to come first: back() on an empty
  // vector is undefined. Text is appended because a line may arrive in pieces.
  void Start(unsigned long long) override { parts.emplace_back(); }
  void Receive(ConstData text) override { parts.back() += Text(text); }
  void ReceiveLineBreak(Range<unsigned long long>) override { parts.back() += "|"; }
  void ReceiveEnd(unsigned long long) override {}
  std::vector<std::string> parts;
};

TEST(MultipartWriter, WritesPartsThatReadBack) {
  CrLfOutput out;
  MultipartWriter writer;
  writer.SetBoundary(Bytes("bnd"));
  MultipartReceiver& multipart = writer(out.Lines());
  multipart.Start(0);
  WritePart(multipart, "a");
  WritePart(multipart, "b\n");
  multipart.ReceiveEnd(0);
  // The break before a delimiter belongs to the delimiter and not to the part. So b with a break
  // of its own is followed by two, and reading gives back just one.
  EXPECT_EQ(out.text, "\r\n--bnd\r\na\r\n--bnd\r\nb\r\n\r\n--bnd--\r\n");

  PartCollector collector;
  auto const* bnd = reinterpret_cast<unsigned char const*>("bnd");
  MultipartSplitter splitter(collector, UStringRef<UTF8>(bnd, bnd + 3));
  FeedLines(splitter, out.text);
  EXPECT_EQ(collector.parts, (std::vector<std::string>{"a", "b|"}));
}

TEST(MultipartWriter, RefusesAPartHoldingADelimiterAndChoosesANewBoundary) {
  CrLfOutput out;
  MultipartWriter writer;
  std::string const before = Text(writer.Boundary().Text());
  MultipartReceiver& multipart = writer(out.Lines());
  multipart.Start(0);
  // The second line of the part is the delimiter itself, so a reader would end the part there.
  EXPECT_THROW(WritePart(multipart, "x\n--" + before + "\ny"), PartContainsPartBoundary);
  EXPECT_NE(Text(writer.Boundary().Text()), before);
}

TEST(MultipartWriter, RefusesABreakInsideText) {
  CrLfOutput out;
  MultipartWriter writer;
  MultipartReceiver& multipart = writer(out.Lines());
  multipart.Start(0);
  LineReceiver& part = multipart.StartPart(0);
  part.Start(0);
  // Breaks have to come through ReceiveLineBreak. A lone CR in the text is enough for a refusal.
  EXPECT_THROW(part.Receive(Bytes("a\rb")), LineContainsLineBreak);
}

}  // namespace

}  // namespace writers_test
