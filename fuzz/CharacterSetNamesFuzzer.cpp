// Character-set names from settings, mastheads and relevance ("representable in"). A name either
// opens a converter or fails with ICUResult; name comparison is reflexive and symmetric and
// normalisation is idempotent; an opened set converts any bytes without harm.

#include <string>

#include "Strings/CharacterSet.h"
#include "Strings/EncodingNames.h"
#include "Strings/EncodingValidation.h"
#include "fuzz/FuzzInput.h"

namespace {

UStringRef<UTF8> Utf8(ConstData bytes) { return UStringRef<UTF8>(bytes.begin(), bytes.end()); }

void Names(ConstData first, ConstData second) {
  fuzz::Check(EquivalentCharacterSets(Utf8(first), Utf8(first)),
              "a character-set name is not equivalent to itself");
  fuzz::Check(EquivalentCharacterSets(Utf8(first), Utf8(second)) ==
                  EquivalentCharacterSets(Utf8(second), Utf8(first)),
              "character-set equivalence is not symmetric");
  (void)StandardizedCharacterSetName(Utf8(first));
  (void)GetIANACharacterSetDescription(fuzz::AsString(first));
  (void)GetInvalidEncodingMessage(fuzz::AsString(first));
  if (first.size() <= IANANamedTextEncoding::kMaximumNameLength) {
    IANANamedTextEncoding const tag(first);
    IANANamedTextEncoding const normal = NormalizeIANAEncoding(tag);
    fuzz::Check(NormalizeIANAEncoding(normal).Name() == normal.Name(),
                "name normalisation is not idempotent");
    fuzz::Check(tag == normal, "a name differs from its own normal form");
  }
}

void Convert(ConstData name, ConstData text) {
  std::string const cName = fuzz::AsString(name);
  // ICU reads the name as a C string: one holding a zero byte is another name.
  if (cName.find('\0') != std::string::npos) return;
  try {
    CharacterSet set(cName, CharacterSet::StopOnInvalidCharacter, true);
    (void)set.StandardName("IANA");
    (void)set.IsMultiByte();
    AutoUString<UTF8> utf8;
    auto const* bytes = reinterpret_cast<char const*>(text.begin());
    (void)set.ConvertToUTF8(UStringRef<Local8Bit>(bytes, bytes + text.size()), utf8);
    AutoUString<Local8Bit> local;
    (void)set.ConvertFromUTF8(Utf8(text), local);
    (void)GetInvalidEncodingCharacter(Utf8(text), cName);
    (void)ValidateEncoding(Utf8(text), cName);
  } catch (ICUResult const&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
  static bool const ready = (InitializeICU(), true);
  (void)ready;
  fuzz::InputCursor input(data, size);
  ConstData const first = input.Take(input.TakeByte() % 64u);
  ConstData const second = input.Take(input.TakeByte() % 64u);
  Names(first, second);
  Convert(first, input.Rest());
  return 0;
}
