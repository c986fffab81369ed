/*
 * Exercises receivers of streamed text: a builder that gathers pieces in one buffer, a receiver
 * that hands the gathered text to a target string when the stream ends, forwarders that pass on
 * the pieces alone, and a UTF-8 builder with assignment and append. A stream runs Start, Receive
 * for each piece, then ReceiveEnd; Write drives that order where a test need not look at the state
 * in between. Comparing begin() before and after a step shows whether storage was handed over or
 * copied.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "Strings/TextReceivers.h"
#include "tests/UStringText.h"

namespace text_receivers_test {

namespace {

using zln_test::Text;

// The result points into the bytes of `text`, so they must outlive it; a temporary string lasts
// long enough within the same full expression.
ConstArrayOf<unsigned char> Units(std::string_view text) {
  UStringRef<UTF8> const ref = UTF8Ref(text);
  return ConstArrayOf<unsigned char>(ref.begin(), ref.end());
}

// Writes a stream into the receiver.
template <typename E>
void Write(UTextReceiver<E>& receiver, E const& encoding, std::vector<std::string_view> const& pieces) {
  receiver.Start(encoding);
  for (std::string_view piece : pieces) {
    // The byte count of the piece is used as the unit count, so this fits only encodings with
    // one-byte units.
    auto const* p = reinterpret_cast<typename E::Unit const*>(piece.data());
    receiver.Receive(ConstArrayOf<typename E::Unit>(p, piece.size()));
  }
  receiver.ReceiveEnd();
}

// Records every call it receives.
class Recorder : public UTextReceiver<UTF8> {
 public:
  void Start(UTF8 const&) override { calls.push_back("Start"); }
  void Receive(ConstArrayOf<unsigned char> units) override {
    // Copied, so the record outlives the caller's buffer. A piece reading "Start" or "End" would
    // look like the call of that name.
    calls.push_back(std::string(reinterpret_cast<char const*>(units.begin()), units.size()));
  }
  void ReceiveEnd() override { calls.push_back("End"); }
  std::uint64_t SizeOfReceivedBytes(ConstArrayOf<unsigned char>) override { return 0; }

  std::vector<std::string> calls;
};

TEST(UStringBuilderTest, StartReservesTheSizeHintButAtLeastTheInlineUnits) {
  struct Case {
    std::uint64_t hint;
    std::uint64_t capacity;
  };
  // Hints up to 64 leave the capacity at 64; a hint of 100 is reserved exactly, without rounding
  // up.
  for (Case c : {Case{0, 64}, Case{10, 64}, Case{64, 64}, Case{100, 100}}) {
    UStringBuilder<UTF8> builder(c.hint);
    builder.Start(UTF8());
    EXPECT_EQ(builder.Body().CapacityInUnits(), c.capacity) << c.hint;
    EXPECT_EQ(builder.Body().SizeInUnits(), 0u);
  }
}

TEST(UStringBuilderTest, AHintedBuilderBuildsItsTextInItsFirstStorage) {
  UStringBuilder<UTF8> builder;
  // The hint must be set before Start, which makes the reservation. Twenty pieces of 10 units fill
  // the 200 exactly, so nothing forces the buffer to move.
  builder.SetSizeHint(200);
  builder.Start(UTF8());
  unsigned char const* const storage = builder.Body().begin();
  for (int i = 0; i < 20; ++i) builder.Receive(Units("0123456789"));
  builder.ReceiveEnd();
  EXPECT_EQ(builder.Body().begin(), storage);
  EXPECT_EQ(builder.Ref().SizeInUnits(), 200u);
}

TEST(UStringBuilderTest, CollectsThePiecesAndHandsThemOverWithoutACopy) {
  UStringBuilder<UTF8> builder;
  // The temporary string of b's lives until Write returns. The 6 + 100 + 6 = 112 units exceed the
  // 64 inline ones, so the text sits in storage that Release can hand over by address.
  Write<UTF8>(builder, UTF8(), {"alpha ", std::string_view(std::string(100, 'b')), " gamma"});
  EXPECT_EQ(Text(builder.Ref()), "alpha " + std::string(100, 'b') + " gamma");
  unsigned char const* const storage = builder.Body().begin();
  AutoUString<UTF8> const result = builder.Release();
  EXPECT_EQ(result.begin(), storage);
  EXPECT_EQ(result.SizeInUnits(), 112u);
  EXPECT_EQ(builder.Body().SizeInUnits(), 0u);
}

TEST(UStringBuilderTest, SizeOfReceivedBytesCountsBytes) {
  UStringBuilder<UTF8> utf8;
  utf8.Start(UTF8());
  utf8.Receive(Units("abc"));
  // The 3 bytes gathered plus the 2 offered.
  EXPECT_EQ(utf8.SizeOfReceivedBytes(Units("de")), 5u);

  UStringBuilder<UTF16> utf16;
  utf16.Start(UTF16());
  char16_t const units[] = {u'a', u'b', u'c'};
  utf16.Receive(ConstArrayOf<char16_t>(units));
  // UTF-16 units take two bytes: (3 + 2) * 2 = 10.
  EXPECT_EQ(utf16.SizeOfReceivedBytes(ConstArrayOf<char16_t>(units, 2)), 10u);
}

TEST(UStringBuilderTest, ReceivingItsOwnTextAppendsIt) {
  UStringBuilder<UTF8> builder;
  builder.Start(UTF8());
  builder.Receive(Units(std::string(40, 'z')));
  // Each round doubles the text from a view of the builder's own buffer: 40, 80, 160. Passing 64
  // units makes the buffer grow while the source still points into the old one, so that must stay
  // readable until its units are copied.
  for (int i = 0; i < 2; ++i) {
    UStringRef<UTF8> const own = builder.Ref();
    builder.Receive(ConstArrayOf<unsigned char>(own.begin(), own.end()));
  }
  EXPECT_EQ(Text(builder.Ref()), std::string(160, 'z'));
}

TEST(UStringReceiverTest, AnAutoUStringTargetTakesTheTextOver) {
  AutoUString<UTF8> target;
  UStringReceiver<AutoUString<UTF8>> receiver(target);
  receiver.Start(UTF8());
  receiver.Receive(Units(std::string(100, 'q')));
  // Read before ReceiveEnd, which empties the builder.
  unsigned char const* const storage = receiver.Builder().Body().begin();
  receiver.ReceiveEnd();
  EXPECT_EQ(target.begin(), storage);
  EXPECT_EQ(Text(target), std::string(100, 'q'));
  EXPECT_EQ(receiver.Builder().Body().SizeInUnits(), 0u);
  EXPECT_EQ(receiver.SizeOfReceivedBytes(Units("x")), 0u);
}

TEST(UStringReceiverTest, ACopiedUStringTargetIsAssignedACopy) {
  CopiedUString<UTF8> target(UTF8Ref("before"));
  UStringReceiver<CopiedUString<UTF8>> receiver(target);
  Write<UTF8>(receiver, UTF8(), {"after", " all"});
  EXPECT_EQ(Text(target), "after all");
  // The builder keeps its text here, because the target took a copy.
  EXPECT_EQ(Text(receiver.Builder().Ref()), "after all");
  EXPECT_NE(target.begin(), receiver.Builder().Ref().begin());
}

TEST(UStringReceiverTest, TheNamedEncodingTravelsWithTheText) {
  AutoUString<IANANamedTextEncoding> target;
  UStringReceiver<AutoUString<IANANamedTextEncoding>> receiver(target);
  IANANamedTextEncoding const latin("windows-1252");
  Write<IANANamedTextEncoding>(receiver, latin, {"caf\xe9"});
  EXPECT_EQ(std::string_view(target.Encoding().NameCString()), "windows-1252");
  EXPECT_EQ(target.SizeInUnits(), 4u);
}

template <typename Forwarder>
void ExpectOnlyThePiecesPassOn() {
  Recorder recorder;
  // Opened by hand and never closed, so a Start or ReceiveEnd passed on by the forwarder would
  // show as an extra entry.
  recorder.Start(UTF8());
  Forwarder forwarder(recorder);
  Write<UTF8>(forwarder, UTF8(), {"one", "two", "three"});
  EXPECT_EQ(forwarder.SizeOfReceivedBytes(Units("x")), 0u);
  EXPECT_EQ(recorder.calls, (std::vector<std::string>{"Start", "one", "two", "three"}));
}

TEST(UTextConcatenatorTest, PassesOnlyThePiecesOn) {
  ExpectOnlyThePiecesPassOn<UTextConcatenator<UTF8>>();
  ExpectOnlyThePiecesPassOn<UTextAppender<UTF8>>();
}

TEST(UTF8StringBuilderTest, TheEmptyBuilderGivesTheNullView) {
  UTF8StringBuilder builder;
  EXPECT_TRUE(builder.Ref().IsNull());
  builder += UTF8Ref("x");
  EXPECT_FALSE(builder.Ref().IsNull());
  // The null view depends on the text being empty now, not on whether the builder ever held any.
  builder = UTF8Ref("");
  EXPECT_TRUE(builder.Ref().IsNull());
  EXPECT_TRUE(UTF8StringBuilder(UTF8Ref("")).Ref().IsNull());
}

TEST(UTF8StringBuilderTest, CopiesAssignsAndAppends) {
  UTF8StringBuilder builder(UTF8Ref("abc"));
  builder += UTF8Ref("def");
  EXPECT_EQ(Text(builder), "abcdef");
  builder = UTF8Ref("xy");
  EXPECT_EQ(Text(builder), "xy");
  builder += builder.Ref();
  builder += builder.Ref();
  EXPECT_EQ(Text(builder), "xyxyxyxy");
  // The source is a slice of the destination: units 2 to 4 of "xyxyxyxy" become units 0 to 2, so
  // the assignment must cope with overlapping ranges.
  builder = builder.Ref().substr(2, 3);
  EXPECT_EQ(Text(builder), "xyx");
}

}  // namespace

}  // namespace text_receivers_test
