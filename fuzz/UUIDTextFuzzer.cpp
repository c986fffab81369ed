// The relevance language's readers of uuid text and bit-set text, as content hands them any
// string: the first byte chooses the reader, the rest is the text. A uuid that reads must print
// in both orders as text that reads back as the same value, and its digits must be the first 32
// hexadecimal digits of the text; a bit set must agree with a plain reading of binary digits.

#include <cstdint>
#include <string>

#include "Inspectors/Portable/Engine/BuiltIn/ByteStringInspectors.h"
#include "Inspectors/Portable/Engine/BuiltIn/StringInspectors.h"
#include "Inspectors/Portable/Engine/EngineErrors.h"
#include "Inspectors/Portable/Identifiers/UUIDInspectors.h"
#include "Inspectors/Portable/Numbers/BitSetInspectors.h"
#include "fuzz/FuzzInput.h"

namespace {

inspector_string StringOf(ConstData bytes) {
  return inspector_string(UStringRef<UTF8>(bytes.begin(), bytes.end()));
}

bool IsHex(unsigned char byte) {
  return (byte >= '0' && byte <= '9') || (byte >= 'a' && byte <= 'f') || (byte >= 'A' && byte <= 'F');
}

char Lowered(unsigned char byte) { return static_cast<char>(byte >= 'A' && byte <= 'F' ? byte + 32 : byte); }

void CheckUuid(ConstData text) {
  uuid value;
  try {
    value = StringAsUuid(text, true);
  } catch (InvalidUUID const&) {
    return;
  }
  // The value's digits are the first 32 digits after the "{" (or from the start).
  std::string digits;
  std::string const whole(reinterpret_cast<char const*>(text.begin()), text.size());
  std::size_t const open = whole.find('{');
  for (std::size_t i = open == std::string::npos ? 0 : open + 1; i < whole.size() && digits.size() < 32;
       ++i) {
    if (IsHex(static_cast<unsigned char>(whole[i]))) digits += Lowered(static_cast<unsigned char>(whole[i]));
  }
  inspector_string const plain = uuidToString(value, ConstData(), true);
  fuzz::Check(std::string(reinterpret_cast<char const*>(plain.BeginByte()), plain.SizeInBytes()) == digits,
              "a uuid's digits are not those of its text");
  fuzz::Check(StringAsUuid(UuidAsString(value)) == value, "a uuid's text does not read back");
  fuzz::Check(StringAsUuid(UuidAsString(value, false).Bytes(), false) == value,
              "a uuid's byte form does not read back");
  fuzz::Check(BinaryStringAsUuid(UuidAsBinaryString(value)) == value, "a uuid's bytes do not read back");
}

void CheckBitSet(ConstData text) {
  // The reference: binary digits only, at most 64 after the leading zeros.
  bool valid = true;
  std::uint64_t bits = 0;
  std::size_t significant = 0;
  for (unsigned char const byte : text) {
    if (byte != '0' && byte != '1') valid = false;
    if (byte == '1' || significant != 0) ++significant;
    bits = bits << 1 | (byte == '1' ? 1 : 0);
  }
  valid = valid && significant <= 64;
  bool read = true;
  bit_set value;
  try {
    value = StringAsBitSet(StringOf(text));
  } catch (NoSuchObject const&) {
    read = false;
  }
  fuzz::Check(read == valid, "the bit-set reader disagrees with a plain reading");
  if (!read) return;
  fuzz::Check(value.Bits() == bits, "the bit-set reader reads other bits");
  fuzz::Check(StringAsBitSet(BitSetAsString(value)) == value, "a bit set's text does not read back");
  fuzz::Check(StringAsBitSet(PaddedBitsString(value)) == value, "a bit set's padded text does not read back");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
  fuzz::InputCursor input(data, size);
  std::uint8_t const mode = input.TakeByte() % 2;
  ConstData const text = input.Rest();
  if (mode == 0) {
    CheckUuid(text);
  } else {
    CheckBitSet(text);
  }
  return 0;
}
