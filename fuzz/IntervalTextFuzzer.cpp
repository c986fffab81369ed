// Interval text from settings, log lines and relevance: any text either fails with
// ParsingFailure or reads as a value whose canonical text reads back as the same value.

#include "Core/Parsing/IntervalText.h"
#include "fuzz/FuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
  NullOr<TimeInterval> const value = TryTextToInterval(ConstData(data, data + size));
  if (value.IsNull()) return 0;
  auto const text = IntervalToText(*value);
  NullOr<TimeInterval> const again = TryTextToInterval(text);
  fuzz::Check(!again.IsNull(), "the canonical interval text does not read back");
  fuzz::Check(*again == *value, "the canonical interval text reads back as another value");
  fuzz::Check(ConstData(IntervalToText(*again)) == ConstData(text),
              "the canonical interval text is not stable");
  return 0;
}
