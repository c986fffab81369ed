/*
 * Checks conversion between text encodings, both as one call on a whole string and as a stream
 * that arrives in pieces. Convert runs the one-call form and turns InvalidTextEncoding into
 * nullopt, so that tables can list failures beside results; the streaming tests put a
 * StreamTranscoder in front of a receiver that records calls or collects text. The stream form
 * keeps state between calls, since a sequence may begin in one Receive and end in a later one, and
 * ReceiveEnd reports one left unfinished. The random tests compare the two forms over many ways of
 * cutting the input.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <random>
#include <string>
#include <typeinfo>
#include <vector>

#include "Core/Ascii/Ascii.h"
#include "Strings/EncodingNames.h"
#include "Strings/Transcoder.h"

namespace transcoder_test {

namespace {

using ::testing::ElementsAre;
using Named = IANANamedTextEncoding;
using Bytes = std::vector<unsigned char>;
using Units16 = std::vector<char16_t>;
using Units32 = std::vector<unsigned int>;

// Records the stream as "Start", "Receive:" + hexadecimal units, "End".
template <typename E>
class Recorder : public UTextReceiver<E> {
 public:
  void Start(E const&) override { calls.push_back("Start"); }
  void Receive(ConstArrayOf<typename E::Unit> units) override {
    std::string call = "Receive:";
    // Units are joined without a separator, so "Receive:61c3a9" is one call with three bytes, and
    // a different cut of the stream shows as a different number of entries.
    for (auto unit : units) call += Hex(unit);
    calls.push_back(call);
  }
  void ReceiveEnd() override { calls.push_back("End"); }
  std::uint64_t SizeOfReceivedBytes(ConstArrayOf<typename E::Unit>) override { return 0; }

  static std::string Hex(unsigned value) {
    char text[16];
    // The widths are minimums: 0x0A gives "0a", 0x20AC gives "20ac" and 0x1F600 gives "1f600".
    // Sixteen characters leave room for the 8 digits of a 32-bit value and the terminator.
    std::snprintf(text, sizeof text, value < 0x100 ? "%02x" : "%04x", value);
    return text;
  }

  std::vector<std::string> calls;
};

// The target encoding comes first, as in Transcoder. Only InvalidTextEncoding becomes nullopt;
// another exception leaves the function and fails the test.
template <typename To, typename From>
std::optional<std::vector<typename To::Unit>> Convert(std::vector<typename From::Unit> const& input) {
  try {
    AutoUString<To> const result =
        Transcoder<To, From>()(UStringRef<From>(input.data(), input.data() + input.size()));
    return std::vector<typename To::Unit>(result.begin(), result.end());
  } catch (InvalidTextEncoding const&) {
    return std::nullopt;
  }
}

TEST(EncodingNamesTest, NormalisedEquality) {
  struct Case {
    char const* a;
    char const* b;
    bool equal;
  } const cases[] = {
      {"utf-8", "UTF-8", true},          {"latin1", "ISO-8859-1", true}, {"ASCII", "us-ascii", true},
      {"ISO_646.IRV:1991", "US", true},  {"L1", "cp819", true},          {"utf8", "UTF-8", false},
      {"cp1252", "windows-1252", false}, {"latin1", "us-ascii", false},  {"", "", true},
  };
  // Equality ignores case and maps known aliases to one name, so "L1" equals "cp819". A spelling
  // that is no known alias stays a name of its own: "utf8" differs from "UTF-8", and "cp1252" from
  // "windows-1252".
  for (Case const& c : cases) EXPECT_EQ(Named(c.a) == Named(c.b), c.equal) << c.a << " " << c.b;

  EXPECT_EQ(NormalizeIANAEncoding(Named("IBM637")).Name(), "us-ascii"_cd);
  EXPECT_EQ(NormalizeIANAEncoding(Named("ISO_8859-1:1987")).Name(), "iso-8859-1"_cd);
  // A name without an alias entry is only put in lower case.
  EXPECT_EQ(NormalizeIANAEncoding(Named("Shift_JIS")).Name(), "shift_jis"_cd);
}

TEST(EncodingNamesTest, UnicodeTagNames) {
  EXPECT_EQ(IANAEncodingName(UTF8()).Name(), "UTF-8"_cd);
  EXPECT_EQ(IANAEncodingName(UTF16()).Name(), "UTF-16LE"_cd);
  EXPECT_EQ(IANAEncodingName(UTF32()).Name(), "UTF-32LE"_cd);
}

TEST(TranscoderTest, ApplyFilterToText) {
  AutoUString<UTF8> const text = ApplyFilter(UTF8Ref("Été"), Ascii::RaiseCase());
  EXPECT_EQ(AsStringView(text.Ref()), "ÉTé");  // only ASCII letters change; the UTF-8 bytes stay
}

TEST(TranscoderTest, EmptyInputGivesEmptyStrings) {
  // No input is valid input, so the result is an empty value and not nullopt. data() of an empty
  // vector may be null, so the transcoder must accept a null range.
  EXPECT_EQ((Convert<UTF16, UTF8>({})), Units16());
  EXPECT_EQ((Convert<UTF32, UTF8>({})), Units32());
  EXPECT_EQ((Convert<UTF8, UTF16>({})), Bytes());
  EXPECT_EQ((Convert<UTF8, UTF32>({})), Bytes());
  EXPECT_EQ((Convert<UTF8, USAscii>({})), Bytes());
  EXPECT_EQ((Convert<UTF8, Latin1>({})), Bytes());
  EXPECT_EQ((Convert<UTF8, UTF8>({})), Bytes());
}

// UTF-8 decoding: the UTF-32 and UTF-16 results, nullopt for InvalidTextEncoding.
struct DecodeCase {
  Bytes utf8;
  std::optional<Units32> utf32;
  std::optional<Units16> utf16;
};

// The input bytes in hexadecimal: "41 C3 A9".
void PrintTo(DecodeCase const& c, std::ostream* os) {
  for (std::size_t i = 0; i < c.utf8.size(); ++i) {
    char byte[4];
    std::snprintf(byte, sizeof byte, "%02X", c.utf8[i]);
    *os << (i == 0 ? "" : " ") << byte;
  }
}

class DecodeTest : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeTest, WholeString) {
  EXPECT_EQ((Convert<UTF32, UTF8>(GetParam().utf8)), GetParam().utf32);
  EXPECT_EQ((Convert<UTF16, UTF8>(GetParam().utf8)), GetParam().utf16);
}

// As an example, E2 82 AC carries the bits 0010, 000010 and 101100, together 0x20AC. F0 9F 98 80
// gives 0x1F600; UTF-16 takes off 0x10000 and splits the remaining 0xF600 into 0xD800 + 0x3D and
// 0xDC00 + 0x200, the pair D83D DE00. The lead byte 0x80 is tried both with three bytes after it
// and alone, to cover the middle and the end of the input.
INSTANTIATE_TEST_SUITE_P(
    Forms, DecodeTest,
    ::testing::Values(DecodeCase{{'A', 0xC3, 0xA9}, Units32{0x41, 0xE9}, Units16{0x41, 0xE9}},
                      DecodeCase{{0xE2, 0x82, 0xAC}, Units32{0x20AC}, Units16{0x20AC}},
                      DecodeCase{{0xF0, 0x9F, 0x98, 0x80}, Units32{0x1F600}, Units16{0xD83D, 0xDE00}},
                      DecodeCase{{0xF4, 0x8F, 0xBF, 0xBF}, Units32{0x10FFFF}, Units16{0xDBFF, 0xDFFF}},
                      // Overlong forms decode to their value.
                      DecodeCase{{0xC0, 0x80}, Units32{0}, Units16{0}},
                      DecodeCase{{0xE0, 0x80, 0xAF}, Units32{0x2F}, Units16{0x2F}},
                      // An encoded surrogate: UTF-32 keeps the value, UTF-16 cannot carry it.
                      DecodeCase{{0xED, 0xA0, 0x80}, Units32{0xD800}, std::nullopt},
                      DecodeCase{{0xED, 0x9F, 0xBF}, Units32{0xD7FF}, Units16{0xD7FF}},
                      // 4-byte values outside U+10000 to U+10FFFF have no UTF-16 form.
                      DecodeCase{{0xF0, 0x80, 0x80, 0x80}, Units32{0}, std::nullopt},
                      DecodeCase{{0xF0, 0x8F, 0xBF, 0xBF}, Units32{0xFFFF}, std::nullopt},
                      DecodeCase{{0xF4, 0x90, 0x80, 0x80}, Units32{0x110000}, std::nullopt},
                      DecodeCase{{0xF7, 0xBF, 0xBF, 0xBF}, Units32{0x1FFFFF}, std::nullopt},
                      // Rejected when the four-byte test fails.
                      DecodeCase{{0x80, 0x41, 0x42, 0x43}, std::nullopt, std::nullopt},
                      DecodeCase{{0xF8, 0x80, 0x80, 0x80}, std::nullopt, std::nullopt},
                      DecodeCase{{0xC3, 0x41, 0x42, 0x43}, std::nullopt, std::nullopt},
                      // Cut short at the end of the input.
                      DecodeCase{{0x41, 0xE2, 0x82}, std::nullopt, std::nullopt},
                      DecodeCase{{0x80}, std::nullopt, std::nullopt}));

TEST(TranscoderTest, SequenceSplitAcrossReceiveCalls) {
  Recorder<UTF32> recorder;
  StreamTranscoder<UTF32, UTF8> decoder(recorder);
  unsigned char const first[] = {0xE2, 0x82}, second[] = {0xAC};
  decoder.Start(UTF8());
  decoder.Receive(ConstArrayOf<unsigned char>(first));
  // An empty piece must leave the two pending bytes alone. Nothing is passed on until the third
  // byte completes the value, hence the single Receive.
  decoder.Receive(ConstArrayOf<unsigned char>());
  decoder.Receive(ConstArrayOf<unsigned char>(second));
  decoder.ReceiveEnd();
  EXPECT_THAT(recorder.calls, ElementsAre("Start", "Receive:20ac", "End"));

  Recorder<UTF16> cut;
  StreamTranscoder<UTF16, UTF8> cutDecoder(cut);
  cutDecoder.Start(UTF8());
  cutDecoder.Receive(ConstArrayOf<unsigned char>(first));
  EXPECT_THROW(cutDecoder.ReceiveEnd(), InvalidTextEncoding);
  // Two of three bytes were pending at the end. The exception comes before End is passed on, so
  // the target never sees a broken stream closed as if it were complete.
  EXPECT_THAT(cut.calls, ElementsAre("Start"));
  EXPECT_STREQ(InvalidTextEncoding().what(), "InvalidTextEncoding");
}

TEST(TranscoderTest, EncodeFromUTF32) {
  EXPECT_EQ((Convert<UTF8, UTF32>({0x10FFFF})), Bytes({0xF4, 0x8F, 0xBF, 0xBF}));
  // Values on both sides of each length limit: one byte up to 0x7F, two up to 0x7FF, three up to
  // 0xFFFF, then four. For 0x7FF, the bits 11111 and 111111 give 0xC0 + 0x1F = DF and 0x80 + 0x3F
  // = BF.
  EXPECT_EQ(
      (Convert<UTF8, UTF32>({0x7F, 0x80, 0x7FF, 0x800, 0xFFFF, 0x10000})),
      Bytes({0x7F, 0xC2, 0x80, 0xDF, 0xBF, 0xE0, 0xA0, 0x80, 0xEF, 0xBF, 0xBF, 0xF0, 0x90, 0x80, 0x80}));
  // Encoding is stricter than decoding to UTF-32, which lets 0x110000 and 0xD800 through as
  // values; what was decoded can therefore fail to encode again.
  EXPECT_EQ((Convert<UTF8, UTF32>({0x110000})), std::nullopt);
  EXPECT_EQ((Convert<UTF8, UTF32>({0xD800})), std::nullopt);
  EXPECT_EQ((Convert<UTF8, UTF32>({0xDFFF})), std::nullopt);
}

TEST(TranscoderTest, EncodeFromUTF16) {
  EXPECT_EQ((Convert<UTF8, UTF16>({0xD83D, 0xDE00})), Bytes({0xF0, 0x9F, 0x98, 0x80}));
  EXPECT_EQ((Convert<UTF8, UTF16>({0x41, 0xE9, 0x20AC})), Bytes({0x41, 0xC3, 0xA9, 0xE2, 0x82, 0xAC}));
  // Three broken pairs: a low surrogate with no high one before it, a high one followed by an
  // ordinary unit, and a high one at the end of the input.
  EXPECT_EQ((Convert<UTF8, UTF16>({0xDE00})), std::nullopt);
  EXPECT_EQ((Convert<UTF8, UTF16>({0xD83D, 0x0041})), std::nullopt);
  EXPECT_EQ((Convert<UTF8, UTF16>({0x41, 0xD83D})), std::nullopt);

  // A high surrogate ending one call pairs with the low one starting the next.
  Recorder<UTF8> recorder;
  StreamTranscoder<UTF8, UTF16> encoder(recorder);
  char16_t const high[] = {0x41, 0xD83D}, low[] = {0xDE00};
  encoder.Start(UTF16());
  encoder.Receive(ConstArrayOf<char16_t>(high));
  // The first call passes on 0x41 and holds back 0xD83D. This one completes 0x10000 + (0x3D << 10)
  // + 0x200 = 0x1F600 and passes on its four bytes together.
  encoder.Receive(ConstArrayOf<char16_t>(low));
  encoder.ReceiveEnd();
  EXPECT_THAT(recorder.calls, ElementsAre("Start", "Receive:41", "Receive:f09f9880", "End"));
}

TEST(TranscoderTest, EightBitSources) {
  // A Latin-1 byte is its own code point, so 0xE9 becomes C3 A9 and 0x80 becomes C2 80. ASCII ends
  // at 0x7F, and the same 0x80 fails there.
  EXPECT_EQ((Convert<UTF8, Latin1>({0xE9, 'a', 0x80})), Bytes({0xC3, 0xA9, 'a', 0xC2, 0x80}));
  EXPECT_EQ((Convert<UTF8, USAscii>({'a', 0x7F})), Bytes({'a', 0x7F}));
  EXPECT_EQ((Convert<UTF8, USAscii>({'a', 0x80})), std::nullopt);
  // The plain copy does not check.
  EXPECT_EQ((Convert<UTF8, UTF8>({0xFF, 0x80})), Bytes({0xFF, 0x80}));
}

// Random text through every Unicode conversion, fed in pieces of random sizes, comes back
// unchanged; long runs cross the output batches, and every kind of sequence is cut somewhere.
TEST(TranscoderTest, RoundTripsInRandomPieces) {
  // The fixed seed gives the same texts and cuts on each run, so a failure can be repeated.
  std::mt19937 random(7);
  for (int round = 0; round < 40; ++round) {
    Units32 text(random() % 6000);
    for (unsigned& c : text) {
      // Each case stays within one UTF-8 length, from one byte to four: up to 0x7F, 0x80 to 0x7FF,
      // 0x800 to 0xD7FF, and 0x10000 to 0x10FFFF. No surrogate can occur, so the encoding below
      // must succeed. Values from 0xE000 to 0xFFFF are not drawn.
      switch (random() % 4) {
        case 0:
          c = random() % 0x80;
          break;
        case 1:
          c = 0x80 + random() % 0x780;
          break;
        case 2:
          c = 0x800 + random() % 0xD000;
          break;  // below the surrogates
        default:
          c = 0x10000 + random() % 0x100000;
          break;
      }
    }
    std::optional<Bytes> const utf8 = Convert<UTF8, UTF32>(text);
    // An ASSERT, because the code below dereferences utf8.
    ASSERT_TRUE(utf8);

    AutoUString<UTF16> utf16;
    UStringReceiver<AutoUString<UTF16>> collector(utf16);
    StreamTranscoder<UTF16, UTF8> decoder(collector);
    decoder.Start(UTF8());
    for (std::size_t at = 0; at < utf8->size();) {
      // Pieces have 0 to 8 bytes. A draw of 0 sends an empty piece and leaves `at` unchanged; the
      // loop goes on until other draws reach the end.
      std::size_t const n = std::min<std::size_t>(random() % 9, utf8->size() - at);
      decoder.Receive(ConstArrayOf<unsigned char>(utf8->data() + at, n));
      at += n;
    }
    decoder.ReceiveEnd();

    Units16 const units(utf16.begin(), utf16.end());
    // The streamed UTF-16 is checked by encoding it back to the same UTF-8 bytes, and the one-call
    // decoder must return the UTF-32 text the round began with.
    EXPECT_EQ((Convert<UTF8, UTF16>(units)), utf8);
    EXPECT_EQ((Convert<UTF32, UTF8>(*utf8)), text);
  }
}

// Decoded in pieces of any size, a byte string gives what it gives whole, or fails as it does.
template <typename To>
std::optional<std::vector<typename To::Unit>> DecodeInPieces(Bytes const& utf8, std::mt19937& random) {
  AutoUString<To> result;
  UStringReceiver<AutoUString<To>> collector(result);
  StreamTranscoder<To, UTF8> decoder(collector);
  try {
    decoder.Start(UTF8());
    for (std::size_t at = 0; at < utf8.size();) {
      std::size_t const n = std::min<std::size_t>(random() % 5, utf8.size() - at);
      decoder.Receive(ConstArrayOf<unsigned char>(utf8.data() + at, n));
      at += n;
    }
    // The collector fills `result` only when this call reaches it. Output decoded before a failure
    // is dropped, and the caller gets nullopt as from Convert.
    decoder.ReceiveEnd();
  } catch (InvalidTextEncoding const&) {
    return std::nullopt;
  }
  return std::vector<typename To::Unit>(result.begin(), result.end());
}

TEST(TranscoderTest, PiecesDecodeAsTheWhole) {
  std::mt19937 random(11);
  // Continuation bytes from both ends of their range, lead bytes of two, three and four byte
  // sequences, and 0xF8, which starts none. Strings of 0 to 11 such bytes mix whole, overlong, cut
  // and broken sequences.
  unsigned char const alphabet[] = {0x41, 0x80, 0x9F, 0xA0, 0xBF, 0xC0, 0xC3,
                                    0xE0, 0xED, 0xEF, 0xF0, 0xF4, 0xF7, 0xF8};
  for (int round = 0; round < 3000; ++round) {
    Bytes utf8(random() % 12);
    for (unsigned char& b : utf8) b = alphabet[random() % sizeof alphabet];
    // Two failures compare equal as nullopt, so this checks that both forms fail, not at which
    // byte.
    ASSERT_EQ(DecodeInPieces<UTF32>(utf8, random), (Convert<UTF32, UTF8>(utf8)));
    ASSERT_EQ(DecodeInPieces<UTF16>(utf8, random), (Convert<UTF16, UTF8>(utf8)));
  }
}

TEST(TranscoderTest, OutputIsPassedOnInBatches) {
  struct Sizes : UTextReceiver<UTF8> {
    std::vector<std::uint64_t> sizes;
    void Start(UTF8 const&) override {}
    void Receive(ConstArrayOf<unsigned char> units) override { sizes.push_back(units.size()); }
    void ReceiveEnd() override {}
    std::uint64_t SizeOfReceivedBytes(ConstArrayOf<unsigned char>) override { return 0; }
  } target;
  StreamTranscoder<UTF8, Latin1> encoder(target);
  Bytes const latin1(3000, 0xE9);  // two bytes each
  encoder.Start(Latin1());
  // The 3000 characters make 6000 bytes. After 2046 characters 4 bytes are left, still enough for
  // the longest sequence; after 2047 only 2 are, so 4094 bytes go out. The other 953 characters
  // give 1906.
  encoder.Receive(ConstArrayOf<unsigned char>(latin1));
  // Passed on when 3 bytes or fewer of the 4096 are left.
  EXPECT_THAT(target.sizes, ElementsAre(4094u, 1906u));
}

TEST(SimpleIANATranscoderTest, SelectsThePathByName) {
  Recorder<UTF8> recorder;
  StreamTranscoder<UTF8, IANANamedTextEncoding> transcoder(recorder);
  unsigned char const text[] = {'a', 0xE9};
  ConstArrayOf<unsigned char> const units(text);

  // Start refuses a name it has no path for before the target hears of the stream, so the same
  // transcoder can be started again with another name.
  EXPECT_THROW(transcoder.Start(Named("windows-1252")), EncodingUnknownToSimpleIANATranscoder);
  EXPECT_THROW(transcoder.Start(Named("utf8")), EncodingUnknownToSimpleIANATranscoder);
  EXPECT_TRUE(recorder.calls.empty());

  // Each Start picks the conversion anew. The bytes 61 E9 come out as 61 C3 A9 under Latin1,
  // unchanged under UTF-8, and raise an error under ASCII.
  transcoder.Start(Named("Latin1"));
  transcoder.Receive(units);
  transcoder.ReceiveEnd();
  EXPECT_THAT(recorder.calls, ElementsAre("Start", "Receive:61c3a9", "End"));

  recorder.calls.clear();
  transcoder.Start(Named("UTF-8"));  // passed on unchecked
  transcoder.Receive(units);
  transcoder.ReceiveEnd();
  EXPECT_THAT(recorder.calls, ElementsAre("Start", "Receive:61e9", "End"));

  transcoder.Start(Named("ASCII"));
  // Receive itself fails, without waiting for ReceiveEnd, because no later byte could make 0xE9
  // valid ASCII.
  EXPECT_THROW(transcoder.Receive(units), InvalidTextEncoding);
}

TEST(TranscoderTest, ByteStreamAdapters) {
  std::string bytes;
  StringReceiver sink(bytes);
  // The remover lets text be written to a sink of plain bytes: the mark arrives in `bytes` as its
  // three UTF-8 bytes.
  TextEncodingDataRemover<UTF8> remover(sink);
  WriteByteOrderMark(remover);
  EXPECT_EQ(bytes, "\xef\xbb\xbf");

  Recorder<UTF8> recorder;
  WriteByteOrderMark(recorder);
  // The mark is sent without Start or End, so it can be written into a stream the caller opens and
  // closes.
  EXPECT_THAT(recorder.calls, ElementsAre("Receive:efbbbf"));

  AutoUString<IANANamedTextEncoding> named;
  UStringReceiver<AutoUString<IANANamedTextEncoding>> collector(named);
  // The labeller works the other way round: plain bytes go in, and the text stream behind it
  // starts with the given encoding. The two bytes are not converted, and the name keeps its
  // spelling.
  TextEncodingDataLabeller<IANANamedTextEncoding> labeller(collector, Named("Shift_JIS"));
  StartReceiveAndEnd(labeller, "\x82\xa0"_cd);
  EXPECT_EQ(named.Encoding().Name(), "Shift_JIS"_cd);
  EXPECT_EQ(AsStringView(named.Ref()), "\x82\xa0");
}

}  // namespace

}  // namespace transcoder_test
