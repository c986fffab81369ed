/*
 * Walks DNS names through whole messages, compares them with names and dotted text, turns them
 * into text and writes them in full or compressed. Pointers count from the start of the message,
 * so a name is built from its own bytes together with the whole message, and twelve zero bytes
 * stand in front where a header would be. Building a name checks only its first step, so a looping
 * name can be built, and the walks over it must give up by themselves. CompressorTest holds a
 * message, the room left in it and the compressor; each Compress call moves that room forward, so
 * the order of calls decides the offsets.
 */
#include <gtest/gtest.h>

#include <string>

#include "Network/DNS/DNSName.h"
#include "Strings/LocalEncoding.h"
#include "tests/BoundedRun.h"
#include "tests/Shared/Portable/Network/DNS/DNSTestSupport.h"

namespace dns_name_test {

using namespace dnstest;

namespace {

// The name at `offset` of the message.
DNSName At(std::string const& message, std::size_t offset) {
  // Only a view of the caller's string, so the tests keep the message alive for as long as they
  // use the name.
  ConstData const bytes = Of(message);
  return DNSName(DNSCompressedName(bytes.From(offset)), bytes);
}

std::string BadNameText(std::string const& message, std::size_t offset) {
  try {
    (void)At(message, offset);
  } catch (BadDNSName const& e) {
    return Str(ConstData(e.uwhat()));
  }
  return "(accepted)";
}

// Two names at 12 and 16 that each point back at their own first label.
std::string const kTwoLoops = kHeaderRoom + W({0x01, "a", 0xC0, 0x0C, 0x01, "a", 0xC0, 0x10});

TEST(DNSNameTest, WalksLabelsAndFollowsPointers) {
  std::string const message = kHeaderRoom + W({0x05, "relay", 0x04, "corp", 0x00, 0x02, "eu", 0xC0, 0x12});
  // The 0xC0 0x12 after "eu" points at offset 18, the label "corp". Offset 23, used below, is the
  // closing zero byte, which is a name of its own: the root.
  DNSName const name = At(message, 24);
  EXPECT_EQ(Str(name.HeadComponent()), "eu");
  DNSName const tail = name.TailComponents();
  EXPECT_EQ(Str(tail.HeadComponent()), "corp");
  EXPECT_TRUE(tail.Identical(At(message, 18)));
  EXPECT_TRUE(tail.TailComponents().IsRoot());
  EXPECT_EQ(MakeString(name), "eu.corp.");
  EXPECT_EQ(MakeString(At(message, 23)), ".");
  EXPECT_TRUE(DNSName().IsRoot());
}

TEST(DNSNameTest, RefusesEveryStepThatLeavesTheMessageOrLoops) {
  // A pointer must land on a label length below 64. A pointer to another pointer and a pointer to
  // itself, tried next, therefore fail alike, and the 192 in the text is the byte found at the
  // target.
  EXPECT_EQ(BadNameText(kHeaderRoom + W({0xC0, 0x0E, 0xC0, 0x0C}), 12),
            "DNSName(): *name >= uncompressedEnd, *name= 192");
  EXPECT_EQ(BadNameText(kHeaderRoom + W({0xC0, 0x0C}), 12),
            "DNSName(): *name >= uncompressedEnd, *name= 192");
  // 0x0E is 14, the length of the whole message, so the pointer lands just past the last byte.
  EXPECT_EQ(BadNameText(kHeaderRoom + W({0xC0, 0x0E}), 12),
            "DNSName(): offset >= message.Length(), theMessage = " + kHeaderRoom + W({0xC0, 0x0E}));
  EXPECT_EQ(BadNameText(kHeaderRoom + W({0xC0}), 12),
            "DNSName(): message.End() - name < 2, theMessage = " + kHeaderRoom + W({0xC0}));
  EXPECT_EQ(BadNameText(kHeaderRoom + W({0x05, "ab"}), 12),
            "DNSName():  *name >= message.End() - name, *name= 5");
  EXPECT_EQ(BadNameText(kHeaderRoom + W({0x41, "ab"}), 12), "DNSName(): *name >= uncompressedEnd, *name= 65");
  // A last label with nothing after it.
  std::string const unended = kHeaderRoom + W({0x02, "ab"});
  // The label itself fits, as its length 2 is less than the 3 bytes left, so it is the step past
  // it that has to be refused.
  EXPECT_THROW((void)At(unended, 12).TailComponents(), BadDNSName);
}

// The text of the BadDNSName the call throws, or "(no error)".
template <typename Call>
std::string LoopErrorText(Call call) {
  try {
    call();
  } catch (BadDNSName const& e) {
    return Str(ConstData(e.uwhat()));
  }
  return "(no error)";
}

// A walk that did not give up would never end (and one that builds a text would grow until the
// memory ran out): each walk runs in a child process with a time bound.
template <typename Call>
void ExpectLoopRefused(Call call, std::string const& expectedStart) {
  // A failed assertion in the child would not count in the parent, so the outcome travels as text,
  // empty for success, and as the exit code. Only the start of the error is compared, since its
  // end may hold a very long name.
  EXPECT_EXIT(zln_test::RunBounded([&] {
                std::string const text = LoopErrorText(call);
                return text.rfind(expectedStart, 0) == 0 ? std::string() : "the walk gave: " + text;
              }),
              ::testing::ExitedWithCode(0), "")
      << expectedStart;
}

TEST(DNSNameTest, GivesUpOnALoopAfter255Labels) {
  // Both names read a.a.a. without end but loop at different offsets, 12 and 16. Two names at the
  // same position would be found equal at once and never reach the limit.
  DNSName const first = At(kTwoLoops, 12);
  DNSName const second = At(kTwoLoops, 16);
  ExpectLoopRefused([&] { (void)(first == second); }, "DNSName(): operator== ");
  ExpectLoopRefused([&] { (void)(first < second); }, "DNSName(): operator < ");
  ExpectLoopRefused(
      [&] {
        std::string dotted;
        // 300 labels, more than the 255 allowed, so that the text does not run out before the walk
        // gives up.
        for (int i = 0; i < 300; ++i) dotted += "a.";
        (void)(first == Of(dotted));
      },
      "DNSName(): operator==  DNSName a, ConstData b");
  ExpectLoopRefused(
      [&] {
        // 255 labels of 2 bytes take 510 bytes, so it is the label limit that ends the writing and
        // not the room.
        unsigned char room[2000];
        (void)(Data(room, sizeof room) << first);
      },
      "DNSName(): operator<<");
  ExpectLoopRefused([&] { (void)MakeString(first).size(); }, "DNSName(): MakeString() : name = a.a.");
  ExpectLoopRefused([&] { (void)MakeUString(first, GetUTF8Encoding()).SizeInUnits(); },
                    "DNSName(): MakeUString() : name = a.a.");
  // Names that meet at one position are equal without walking on.
  EXPECT_TRUE(first == first.TailComponents());
}

TEST(DNSNameTest, OrdersLabelByLabelIgnoringCase) {
  std::string const message =
      kHeaderRoom + W({0x02, "ab", 0x00, 0x03, "abc", 0x00, 0x03, "ABC", 0x00, 0x01, "b", 0xC0, 0x0C});
  DNSName const ab = At(message, 12);
  DNSName const abc = At(message, 16);
  DNSName const upper = At(message, 21);
  DNSName const bab = At(message, 26);
  EXPECT_TRUE(ab < abc);
  EXPECT_FALSE(abc < ab);
  // Neither name is less than the other, which has to agree with == below if names are to serve as
  // keys in a sorted container.
  EXPECT_FALSE(abc < upper);
  EXPECT_FALSE(upper < abc);
  EXPECT_TRUE(abc == upper);
  EXPECT_FALSE(ab == abc);
  EXPECT_TRUE(ab < bab);  // the leftmost label decides
  EXPECT_TRUE(DNSName() < ab);
  EXPECT_FALSE(ab < DNSName());
}

struct TextCase {
  char const* label;
  std::string text;
  bool equal;
};
void PrintTo(TextCase const& c, std::ostream* os) { *os << c.label; }

class DNSNameTextTest : public testing::TestWithParam<TextCase> {};

TEST_P(DNSNameTextTest, ComparesWithDottedText) {
  std::string const message = kHeaderRoom + W({0x05, "relay", 0x04, "corp", 0x00});
  EXPECT_EQ(At(message, 12) == Of(GetParam().text), GetParam().equal);
}

// One final dot is allowed, a second one is not. "relaycorp" has the right letters but lacks the
// label boundary, so it must differ too.
INSTANTIATE_TEST_SUITE_P(
    Cases, DNSNameTextTest,
    testing::Values(TextCase{"capitals", "RELAY.CORP", true}, TextCase{"finalDot", "relay.corp.", true},
                    TextCase{"longerLabel", "relay.corpx", false}, TextCase{"fewerLabels", "relay", false},
                    TextCase{"moreLabels", "relay.corp.x", false},
                    TextCase{"twoFinalDots", "relay.corp..", false}, TextCase{"noDot", "relaycorp", false}),
    [](auto const& info) { return std::string(info.param.label); });

TEST(DNSNameTest, RootEqualsTheEmptyTextAndTheDot) {
  EXPECT_TRUE(DNSName() == ""_cd);
  EXPECT_TRUE(DNSName() == "."_cd);
  EXPECT_FALSE(DNSName() == "a"_cd);
}

TEST(DNSNameTest, MakesUTF8TextFromTheLabelsEncoding) {
  // 0xE9 is é in ISO-8859-1 and becomes 0xC3 0xA9 in UTF-8. A label does not say how it is
  // encoded, so the caller names the encoding; read as UTF-8, a lone 0xE9 is malformed and must be
  // refused.
  std::string const message = kHeaderRoom + W({0x04, "caf", 0xE9, 0x00});
  EXPECT_EQ(Str(ConstData(MakeUString(At(message, 12), IANANamedTextEncoding("ISO-8859-1")).Ref())),
            W({"caf", 0xC3, 0xA9, "."}));
  try {
    (void)MakeUString(At(message, 12), GetUTF8Encoding());
    ADD_FAILURE() << "a byte that is not UTF-8 was accepted";
  } catch (BadDNSName const& e) {
    EXPECT_EQ(Str(ConstData(e.uwhat())), "DNSName(): MakeUString() failed the transcoder");
  }
}

struct WriteCase {
  char const* label;
  bool absolute;
  std::string text;
  std::string bytes;  // empty: refused with BadDNSName
};
void PrintTo(WriteCase const& c, std::ostream* os) { *os << c.label; }

class DNSNameWriteTest : public testing::TestWithParam<WriteCase> {};

TEST_P(DNSNameWriteTest, WritesDottedText) {
  WriteCase const& c = GetParam();
  unsigned char room[100];
  // The absolute form ends with the zero byte of the root and the relative form does not, so a
  // relative name can be followed by more labels.
  auto write = [&] {
    return c.absolute ? WriteAbsoluteDNSName(Data(room, 100), Of(c.text))
                      : WriteRelativeDNSName(Data(room, 100), Of(c.text));
  };
  // The refusal is marked by a word because an empty result is a real expectation: "relativeEmpty"
  // succeeds and writes nothing.
  if (c.bytes == "refused") {
    EXPECT_THROW(write(), BadDNSName);
    return;
  }
  Data const rest = write();
  EXPECT_EQ(Str(ConstData(room, rest.begin())), c.bytes);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DNSNameWriteTest,
    testing::Values(
        WriteCase{"absolute", true, "relay.corp", W({0x05, "relay", 0x04, "corp", 0x00})},
        WriteCase{"absoluteFinalDot", true, "relay.corp.", W({0x05, "relay", 0x04, "corp", 0x00})},
        WriteCase{"absoluteDot", true, ".", W({0x00})}, WriteCase{"absoluteEmpty", true, "", W({0x00})},
        WriteCase{"absoluteTwoDots", true, "a..b", "refused"},
        WriteCase{"absoluteLeadingDot", true, ".a", "refused"},
        WriteCase{"relative", false, "a.b", W({0x01, "a", 0x01, "b"})},
        WriteCase{"relativeFinalDot", false, "a.b.", W({0x01, "a", 0x01, "b"})},
        WriteCase{"relativeEmpty", false, "", ""}, WriteCase{"relativeTwoDots", false, "a..b", "refused"}),
    [](auto const& info) { return std::string(info.param.label); });

// The caller has to name the error type, since it cannot be deduced. An error of another type is
// not caught here and fails the test.
template <typename E, typename F>
std::string ErrorText(F const& f) {
  try {
    f();
  } catch (E const& e) {
    return Str(ConstData(e.uwhat()));
  }
  return "(no error)";
}

TEST(DNSNameTest, NamesTheLabelOrTextThatCannotBeWritten) {
  // 64 is the first length that is too long, as a label holds at most 63 bytes.
  std::string const long64(64, 'x');
  unsigned char room[100];
  EXPECT_EQ(ErrorText<BadDNSName>([&] { (void)WriteDNSNameComponent(Data(room, 100), Of(long64)); }),
            "WriteDNSNameComponent(): component length >= 64, component = " + long64);
  EXPECT_EQ(ErrorText<DNSNameTooLong>([&] { (void)WriteDNSNameComponent(Data(room, 3), "abc"_cd); }),
            "WriteDNSNameComponent(): component length +1 > destination, component = abc");
  EXPECT_EQ(ErrorText<DNSNameTooLong>([&] { (void)WriteDNSRootName(Data(room, 0)); }),
            "WriteDNSNameComponent(): component length +1 > destination, component = ");
  // The text names what was left when the empty component turned up: "a" and its dot are already
  // consumed, so it shows ".b" and not the whole name.
  EXPECT_EQ(ErrorText<BadDNSName>([&] { (void)WriteAbsoluteDNSName(Data(room, 100), "a..b"_cd); }),
            "WriteAbsoluteDNSName(): component is empty for name = .b");
  EXPECT_EQ(ErrorText<BadDNSName>([&] { (void)WriteRelativeDNSName(Data(room, 100), ".a"_cd); }),
            "WriteRelativeDNSName(): component is empty for name = .a");
}

TEST(DNSNameTest, WritesACompressedNameInFull) {
  std::string const message = kHeaderRoom + W({0x04, "corp", 0x00, 0x05, "relay", 0xC0, 0x0C});
  unsigned char room[100];
  Data const rest = Data(room, 100) << At(message, 18);
  EXPECT_EQ(Str(ConstData(room, rest.begin())), W({0x05, "relay", 0x04, "corp", 0x00}));
}

// A message being written: the header's room, then what the compressor writes.
class CompressorTest : public testing::Test {
 protected:
  std::string Written() const { return Str(ConstData(m_message + 12, m_rest.begin())); }
  // Writes the dotted text as a name through the compressor.
  void Compress(ConstData text, unsigned depth = 256) {
    // This buffer is gone when the call returns, so later names can be matched only against what
    // stands in m_message. The name written here has no pointers, which is why its own bytes can
    // also serve as its message.
    unsigned char scratch[300];
    Data const end = WriteAbsoluteDNSName(Data(scratch, 300), text);
    ConstData const name(scratch, end.begin());
    m_rest = m_compressor.Compress(m_rest, DNSName(DNSCompressedName(name), name), depth);
  }

  // Declared before the two members below because their initialisers use it. Writing starts at 12,
  // so the first name gets offset 0x0C.
  unsigned char m_message[1200] = {};
  Data m_rest = Data(m_message + 12, m_message + sizeof m_message);
  DNSNameCompressor m_compressor{m_message};
};

TEST_F(CompressorTest, WritesARepeatedNameAsAPointer) {
  Compress("relay.corp"_cd);
  Compress("RELAY.corp."_cd);
  EXPECT_EQ(Written(), W({0x05, "relay", 0x04, "corp", 0x00, 0xC0, 0x0C}));
}

TEST_F(CompressorTest, PointsAtASharedSuffix) {
  Compress("a.relay.corp"_cd);
  Compress("b.relay.corp"_cd);
  Compress("corp"_cd);
  // "a" is at 12, "relay" at 14 (0x0E), "corp" at 20 (0x14) and "b" at 26. The second name shares
  // "relay.corp" and the third "corp" alone, so each points at the longest ending already written.
  EXPECT_EQ(Written(), W({0x01, "a", 0x05, "relay", 0x04, "corp", 0x00, 0x01, "b", 0xC0, 0x0E, 0xC0, 0x14}));
  // What it wrote reads back as the names it was given.
  std::string const message = Str(ConstData(m_message, m_rest.begin()));
  EXPECT_EQ(MakeString(At(message, 26)), "b.relay.corp.");
}

TEST_F(CompressorTest, RefusesANameDeeperThanTheLimit) {
  // Three labels use up a limit of 3 and leave the root still to be handled, which is why the text
  // names "." and not "a.b.c".
  EXPECT_EQ(ErrorText<BadDNSName>([&] { Compress("a.b.c"_cd, 3); }),
            "DNSNameCompressor::Compress(), name = .");
  std::string const message = kTwoLoops;
  DNSName const loop = At(message, 12);
  // A compressor that followed the loop without a limit would never end: bounded in a child.
  ExpectLoopRefused([&] { (void)m_compressor.Compress(m_rest, loop, 256); }, "DNSNameCompressor::Compress(), name = a.a.");
}

TEST_F(CompressorTest, NeedsTwoBytesForAPointer) {
  Compress("relay"_cd);
  // The room shrinks to one byte but keeps its place, so the repeated name is still written as a
  // pointer and fails for lack of its second byte.
  unsigned char* const at = m_rest.begin();
  m_rest = Data(at, at + 1);
  EXPECT_EQ(ErrorText<DNSNameTooLong>([&] {
              Compress("relay"_cd);
            }).rfind("DNSNameCompressor::WriteCompressionPointer(), destination= ", 0),
            0u);
}

TEST_F(CompressorTest, WritesQuestionsAndRecordsWithTheirFixedFields) {
  unsigned char scratch[20];
  Data const end = WriteAbsoluteDNSName(Data(scratch, 20), "r"_cd);
  ConstData const bytes(scratch, end.begin());
  DNSName const name(DNSCompressedName(bytes), bytes);
  // The question takes 3 name bytes and 4 fixed ones. The record after it can then name its owner
  // with the pointer 0xC0 0x0C, because both calls share one compressor.
  m_rest = WriteDNSQuestion(m_rest, name, 33, 1, m_compressor);
  m_rest = WriteDNSRecord(m_rest, name, 1, 1, 60, "\x0A\x00\x00\x01"_cd, m_compressor);
  EXPECT_EQ(Written(), W({0x01, "r",  0x00, 0x00, 0x21, 0x00, 0x01, 0xC0, 0x0C, 0x00, 0x01, 0x00,
                          0x01, 0x00, 0x00, 0x00, 0x3C, 0x00, 0x04, 0x0A, 0x00, 0x00, 0x01}));
  // With the name as a pointer, a question needs 2 + 4 = 6 bytes and the record below 2 + 10 + 4 =
  // 16. One byte less lets the name fit, so the error is that of the question or record.
  EXPECT_THROW((void)WriteDNSQuestion(Data(m_rest.begin(), 5), name, 33, 1, m_compressor),
               DNSQuestionTooLong);
  EXPECT_THROW(
      (void)WriteDNSRecord(Data(m_rest.begin(), 15), name, 1, 1, 60, "\x0A\x00\x00\x01"_cd, m_compressor),
      DNSRecordTooLong);
}

}  // namespace

}  // namespace dns_name_test
