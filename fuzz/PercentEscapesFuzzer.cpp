// Percent escapes in text that becomes bytes ("binary string of"): any text either decodes or
// fails with NotValidHEX; every byte string, written with one escape per byte, decodes back to
// itself; and a decoded text never grows.

#include <string>

#include "Inspectors/Portable/Engine/BuiltIn/ByteStringInspectors.h"
#include "Inspectors/Portable/Engine/BuiltIn/StringInspectors.h"
#include "Inspectors/Portable/Engine/EngineErrors.h"
#include "Strings/ByteStrings.h"
#include "fuzz/FuzzInput.h"

namespace {

ConstData BytesOf(binary_string const& bytes) {
  UStringRef<Binary8Bit> const ref = bytes.GetBinaryUTF8Ref();
  return ConstData(ref.begin(), ref.end());
}

std::string Escaped(ConstData bytes) {
  static char const kDigits[] = "0123456789abcdef";
  std::string text;
  for (unsigned char byte : bytes) {
    text += '%';
    text += kDigits[byte >> 4];
    text += kDigits[byte & 15];
  }
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
  fuzz::InputCursor input(data, size);
  ConstData const text = input.Rest();
  try {
    binary_string const decoded =
        binary_string_of(inspector_string(UStringRef<UTF8>(text.begin(), text.end())));
    fuzz::Check(BytesOf(decoded).size() <= text.size(), "decoding escapes made the text longer");
  } catch (NotValidHEX const&) {
  }

  std::string const escaped = Escaped(text);
  auto const* p = reinterpret_cast<unsigned char const*>(escaped.data());
  binary_string const again = binary_string_of(inspector_string(UStringRef<UTF8>(p, p + escaped.size())));
  // The empty text has no "%", so it is read as (no) hexadecimal pairs.
  fuzz::Check(BytesOf(again) == text, "escaped bytes do not decode back to themselves");
  return 0;
}
