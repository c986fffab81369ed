// The packed version number a bundle's "CFBundleVersion" text gives. A text that packs must
// hold exactly the numbers its fields say: the number's canonical text packs to the same
// number, and every field is within its bound.

#include <cstdint>
#include <string>
#include <string_view>

#include "FuzzInput.h"
#include "Inspectors/Mac/FileSystem/BundleVersions.h"

extern "C" int LLVMFuzzerTestOneInput(unsigned char const* data, std::size_t size) {
  if (fuzz::OverCap(size, 256)) return 0;
  std::string_view const text(reinterpret_cast<char const*>(data), size);
  std::uint32_t const number = MacintoshPlatform::PackedVersionNumber(text);
  if (number == 0) return 0;
  std::uint32_t const tens = number >> 28, units = number >> 24 & 0xF;
  fuzz::Check(tens <= 9 && units <= 9, "a major version that is no pair of decimal digits");
  std::uint32_t const stage = number >> 8 & 0xFF;
  char const letter = stage == 0x20 ? 'd' : stage == 0x40 ? 'a' : stage == 0x60 ? 'b' : stage == 0x80 ? 'f' : '?';
  fuzz::Check(letter != '?', "a stage that no letter names");
  std::string const canonical = std::to_string(tens * 10 + units) + "." + std::to_string(number >> 20 & 0xF) + "." +
                                std::to_string(number >> 16 & 0xF) + letter + std::to_string(number & 0xFF);
  fuzz::Check(MacintoshPlatform::PackedVersionNumber(canonical) == number, "the canonical text packs otherwise");
  return 0;
}
