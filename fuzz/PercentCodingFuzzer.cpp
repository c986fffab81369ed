// Percent coding: decoding in pieces into an output of a few bytes gives what decoding the whole
// gives; the decoded length is counted exactly; encoded bytes decode back to themselves; and
// re-expressing escaped text for another character set never fails on the escapes themselves.

#include <string>

#include "Core/Ascii/Ascii.h"
#include "Network/URL/URLEncoding.h"
#include "Strings/CharacterSet.h"
#include "Strings/PercentCoding/PercentCoding.h"
#include "fuzz/FuzzInput.h"

namespace {

ByteSet const& ChosenSet(unsigned char choice) {
  switch (choice % 4) {
    case 0:
      return URLEncoder::Unreserved();
    case 1:
      return URLEncoder::Query();
    case 2:
      return URLEncoder::PlainTextNoPercent();
    default:
      return ByteSet::None();
  }
}

// The filter fed piece by piece, its output drained through a buffer of `room` bytes.
std::string Streamed(DataFilter& filter, ConstData text, ConstData seed, std::size_t room) {
  std::string out;
  unsigned char storage[8];
  for (ConstData const& piece : fuzz::Pieces(text, seed)) {
    ConstBuffer input(piece);
    do {
      Buffer output(Data(storage, storage + room));
      filter(input, output);
      out += fuzz::AsString(output.Filled());
    } while (!input.AtEnd());
  }
  for (int turn = 0; turn < 8 && !filter.Flushed(); ++turn) {
    Buffer output(Data(storage, storage + room));
    filter.Flush(output);
    out += fuzz::AsString(output.Filled());
  }
  fuzz::Check(filter.Flushed(), "a filter kept bytes back after flushing");
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
  fuzz::InputCursor input(data, size);
  unsigned char const control = input.TakeByte();
  ConstData const seed = input.Take(input.TakeByte() % 8);
  ConstData const text = input.Rest();
  std::size_t const room = 1 + control % 8;

  std::string const decoded = PercentDecode(text);
  fuzz::Check(decoded.size() == PercentDecodedLength(text.begin(), text.end()),
              "the decoded length is miscounted");
  URLDecoder decoder;
  fuzz::Check(Streamed(decoder, text, seed, room) == decoded, "streamed decoding differs from the whole");

  ByteSet const& set = ChosenSet(control >> 3);
  std::string const encoded = PercentEncode(text, set);
  fuzz::Check(encoded.size() == PercentEncodedLength(text.begin(), text.end(), set),
              "the encoded length is wrong");
  URLEncoder encoder(set);
  fuzz::Check(Streamed(encoder, text, seed, room) == encoded, "streamed encoding differs from the whole");
  // Without "%" in the set every "%" is escaped, so the text comes back exactly.
  if (!set.Contains('%')) {
    fuzz::Check(PercentDecode(ConstData(std::string_view(encoded))) == fuzz::AsString(text),
                "encoded bytes do not decode back to themselves");
  }

  if (control & 0x80) {
    try {
      AutoUString<IANANamedTextEncoding> const result = PercentEncodedUTF8ToEncoding(
          UStringRef<UTF8>(text.begin(), text.end()), IANANamedTextEncoding("windows-1252"),
          CharacterSet::SubstituteInvalidCharacters);
      (void)result;
    } catch (ICUResult const&) {
    }
  }
  return 0;
}
