// The Unicode transcoders and the strict UTF-8 validator. The first byte picks the direction and
// the rest are the piece lengths and the text: the stream fed in pieces must give what the whole
// text gives, and text the validator accepts must survive a trip through UTF-16 and UTF-32.

#include <cstring>
#include <optional>
#include <vector>

#include "Strings/CharacterSet.h"
#include "Strings/EncodingValidation.h"
#include "Strings/Transcoder.h"
#include "fuzz/FuzzInput.h"

namespace {

template <typename E>
class Collector : public UTextReceiver<E> {
 public:
  void Start(E const&) override { units.clear(); }
  void Receive(ConstArrayOf<typename E::Unit> received) override {
    units.insert(units.end(), received.begin(), received.end());
  }
  void ReceiveEnd() override { ended = true; }
  std::uint64_t SizeOfReceivedBytes(ConstArrayOf<typename E::Unit>) override { return 0; }

  std::vector<typename E::Unit> units;
  bool ended = false;
};

template <typename To, typename From>
std::optional<std::vector<typename To::Unit>> Whole(std::vector<typename From::Unit> const& input) {
  try {
    AutoUString<To> const result =
        Transcoder<To, From>()(UStringRef<From>(input.data(), input.data() + input.size()));
    return std::vector<typename To::Unit>(result.begin(), result.end());
  } catch (InvalidTextEncoding const&) {
    return std::nullopt;
  }
}

template <typename To, typename From>
std::optional<std::vector<typename To::Unit>> Streamed(std::vector<typename From::Unit> const& input,
                                                       ConstData seed) {
  Collector<To> collector;
  StreamTranscoder<To, From> transcoder(collector);
  try {
    transcoder.Start(From());
    std::size_t offset = 0;
    std::size_t turn = 0;
    while (offset < input.size()) {
      std::size_t const wanted = seed.empty() ? input.size() : seed.begin()[turn++ % seed.size()] % 8u + 1;
      std::size_t const n = wanted < input.size() - offset ? wanted : input.size() - offset;
      transcoder.Receive(ConstArrayOf<typename From::Unit>(input.data() + offset, n));
      offset += n;
    }
    transcoder.ReceiveEnd();
  } catch (InvalidTextEncoding const&) {
    return std::nullopt;
  }
  fuzz::Check(collector.ended, "a transcoder did not pass the end on");
  return collector.units;
}

template <typename To, typename From>
std::optional<std::vector<typename To::Unit>> Both(std::vector<typename From::Unit> const& input,
                                                   ConstData seed) {
  auto const whole = Whole<To, From>(input);
  fuzz::Check(Streamed<To, From>(input, seed) == whole, "a transcoder streamed gives other text than whole");
  return whole;
}

template <typename Unit>
std::vector<Unit> UnitsOf(ConstData bytes) {
  std::vector<Unit> units(bytes.size() / sizeof(Unit));
  if (!units.empty()) std::memcpy(units.data(), bytes.begin(), units.size() * sizeof(Unit));
  return units;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
  fuzz::InputCursor input(data, size);
  std::uint8_t const choice = input.TakeByte();
  ConstData const seed = input.Take(input.TakeByte() % 8u);
  ConstData const text = input.Rest();
  auto const bytes = UnitsOf<unsigned char>(text);
  switch (choice % 5u) {
    case 0: {
      // From UTF-8, checked against the strict validator.
      bool const strict = ValidateEncoding(UStringRef<UTF8>(text.begin(), text.end())).IsSuccess();
      auto const utf16 = Both<UTF16, UTF8>(bytes, seed);
      auto const utf32 = Both<UTF32, UTF8>(bytes, seed);
      if (strict) {
        fuzz::Check(utf16.has_value() && utf32.has_value(), "text the validator accepts does not decode");
        fuzz::Check(Both<UTF8, UTF16>(*utf16, seed) == bytes, "valid UTF-8 changes through UTF-16");
        fuzz::Check(Both<UTF8, UTF32>(*utf32, seed) == bytes, "valid UTF-8 changes through UTF-32");
      }
      if (utf16) {
        // What decodes to UTF-16 is well-formed, so it must encode again.
        fuzz::Check(Both<UTF8, UTF16>(*utf16, seed).has_value(), "decoded UTF-16 does not encode");
      }
      (void)Whole<UTF8, UTF8>(bytes);
      break;
    }
    case 1:
      (void)Both<UTF8, UTF16>(UnitsOf<char16_t>(text), seed);
      break;
    case 2:
      (void)Both<UTF8, UTF32>(UnitsOf<unsigned int>(text), seed);
      break;
    case 3: {
      auto const latin1 = Both<UTF8, Latin1>(bytes, seed);
      fuzz::Check(latin1.has_value(), "ISO-8859-1 text does not convert");
      fuzz::Check(
          ValidateEncoding(UStringRef<UTF8>(latin1->data(), latin1->data() + latin1->size())).IsSuccess(),
          "text converted from ISO-8859-1 is not valid UTF-8");
      break;
    }
    default:
      (void)Both<UTF8, USAscii>(bytes, seed);
      break;
  }
  return 0;
}
