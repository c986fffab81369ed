#pragma once
// An evaluation context's transcoding whose local character set is Latin-1: names are converted
// to UTF-8 and recorded; a name holding 0xFF fails after its converted beginning was written, as
// a conversion may leave it.

#include <string>
#include <string_view>
#include <vector>

#include "Inspectors/Portable/Contexts/InspectorTranscodeContext.h"
#include "Strings/CharacterSet.h"

namespace zln_test {

class Latin1NamesContext : public InspectorTranscodeContext {
 public:
  bool RequiredForVkfAndUTF8() const override { return false; }
  CharacterSetResult VkfToUTF8(UStringRef<IANANamedTextEncoding> const&, AutoUString<UTF8>&) const override {
    return Failure();
  }
  CharacterSetResult UTF8ToVkf(UStringRef<UTF8> const&, AutoUString<IANANamedTextEncoding>&) const override {
    return Failure();
  }
  bool RequiredForLocalAndUTF8() const override { return localDiffers; }
  CharacterSetResult LocalToUTF8(UStringRef<IANANamedTextEncoding> const& text, AutoUString<UTF8>& output) const override {
    std::string_view const local(reinterpret_cast<char const*>(text.begin()), text.SizeInUnits());
    converted.emplace_back(local);
    std::string utf8;
    for (unsigned char const c : local) {
      if (c == 0xFF) {
        output += UTF8Ref(utf8);
        return Failure();
      }
      if (c < 0x80) {
        utf8 += char(c);
      } else {
        utf8 += char(0xC0 | (c >> 6));
        utf8 += char(0x80 | (c & 0x3F));
      }
    }
    output += UTF8Ref(utf8);
    return CharacterSetResult(ICUResult("LocalToUTF8"));
  }
  CharacterSetResult UTF8ToLocal(UStringRef<UTF8> const&, AutoUString<IANANamedTextEncoding>&) const override {
    return Failure();
  }
  void LogError(CharacterSetResult const&) const override {}

  bool localDiffers = true;
  // The library's error code of a failed conversion (above 0; 1 is its first, an illegal argument).
  int failureCode = 10;
  // The local names asked for, in order.
  mutable std::vector<std::string> converted;

 private:
  CharacterSetResult Failure() const { return CharacterSetResult(ICUResult(failureCode, "LocalToUTF8")); }
};

}  // namespace zln_test
