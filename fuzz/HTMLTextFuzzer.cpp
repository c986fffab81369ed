// HTML text: markup decoded as "decoded string" decodes it, checked against a plain decoder that
// seeks each reference's semicolon as far as it lies; escaped text, which holds no markup
// characters, must decode back to itself; and markup cut into rope pieces must flatten and be
// searched as the whole text is. The first byte chooses how long the searched pattern is, the
// next eight the lengths of the pieces, and the pattern's bytes come before the text.

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>

#include "Core/Ascii/AsciiNumerals.h"
#include "Inspectors/Portable/Html/HTMLEscaping.h"
#include "Inspectors/Portable/Text/RopeInspectors.h"
#include "Strings/Transcoder.h"
#include "fuzz/FuzzInput.h"

namespace {

// The reference is quadratic on texts full of "&#" without semicolons: it runs on short ones.
constexpr std::size_t kReferenceLimit = 4096;

std::string Utf8(std::uint32_t codePoint) {
  unsigned int const unit = codePoint;
  AutoUString<UTF8> const bytes = Transcoder<UTF8, UTF32>()(UStringRef<UTF32>(&unit, &unit + 1));
  return std::string(reinterpret_cast<char const*>(bytes.begin()), bytes.SizeInUnits());
}

// The decoding rules read as plainly as they are stated; nullopt where a reference names no
// Unicode scalar value.
std::optional<std::string> ReferenceDecode(std::string const& text) {
  std::string out;
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] != '&') {
      out += text[i++];
      continue;
    }
    if (i + 1 < text.size() && text[i + 1] == '#') {
      std::size_t const semicolon = text.find(';', i + 2);
      if (i + 2 < text.size() && semicolon != std::string::npos) {
        bool const hex = semicolon > i + 2 && text[semicolon - 1] == 'H';
        std::string const digits = text.substr(i + 2, semicolon - (i + 2) - (hex ? 1 : 0));
        ConstData const numeral(std::string_view{digits});
        std::uint32_t value = 0;
        ReadNumeralResult::Value const read =
            hex ? TryReadAsciiHexNumeral(numeral, value) : TryReadAsciiDecimalNumeral(numeral, value);
        if (!digits.empty() && read == ReadNumeralResult::Read) {
          if (value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return std::nullopt;
          out += Utf8(value);
          i = semicolon + 1;
          continue;
        }
      }
      out += text[i++];
      continue;
    }
    bool matched = false;
    for (auto const& [entity, character] :
         {std::pair{HTMLEntity::amp, '&'}, std::pair{HTMLEntity::lt, '<'}, std::pair{HTMLEntity::gt, '>'},
          std::pair{HTMLEntity::quot, '"'}}) {
      if (text.compare(i, entity.size(), entity) == 0) {
        out += character;
        i += entity.size();
        matched = true;
        break;
      }
    }
    if (!matched) out += text[i++];
  }
  return out;
}

std::string Text(AutoUString<UTF8> const& text) {
  return std::string(reinterpret_cast<char const*>(text.begin()), text.SizeInUnits());
}

void Decode(ConstData text) {
  std::optional<std::string> decoded;
  try {
    decoded = Text(UnescapedHTML(text));
    fuzz::Check(decoded->size() <= text.size(), "decoding lengthened the text");
  } catch (InvalidTextEncoding const&) {
  }
  if (text.size() <= kReferenceLimit) {
    fuzz::Check(decoded == ReferenceDecode(fuzz::AsString(text)), "decoding differs from the plain rules");
  }
}

void Escape(ConstData text) {
  AutoUString<UTF8> escaped;
  AppendEscapedHTML(escaped, text);
  std::string const markup = Text(escaped);
  fuzz::Check(markup.find_first_of("<>\"") == std::string::npos, "escaped text holds a markup character");
  if (fuzz::AsString(text).find("&#") != std::string::npos) return;
  fuzz::Check(Text(UnescapedHTML(escaped.Ref())) == fuzz::AsString(text),
              "escaped text does not decode back");
}

void Pieces(ConstData pattern, ConstData text, ConstData seed) {
  rope joined;
  for (ConstData const piece : fuzz::Pieces(text, seed)) {
    inspector_string const string(UStringRef<UTF8>(piece.begin(), piece.end()));
    joined = joined.Node() ? Concatenate(joined, string) : rope_of(string);
  }
  fuzz::Check(AsString(joined).Bytes() == text, "a rope of the pieces flattens to other text");
  inspector_string const part(UStringRef<UTF8>(pattern.begin(), pattern.end()));
  fuzz::Check(Contains(joined, part) == text.Contains(pattern),
              "a rope search differs from the whole text's");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
  fuzz::InputCursor input(data, size);
  std::size_t const patternLength = input.TakeByte() % 8u;
  ConstData const seed = input.Take(8);
  ConstData const pattern = input.Take(patternLength);
  ConstData const text = input.Rest();
  Decode(text);
  Escape(text);
  Pieces(pattern, text, seed);
  return 0;
}
