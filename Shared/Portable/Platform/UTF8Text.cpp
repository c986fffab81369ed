/*
 * Checks, encodes and decodes UTF-8 without keeping any state. The checker and the decoder share
 * one table of lead bytes. The decoder relies on the checker having passed the text: it takes
 * continuation bytes without testing them or the end of the text.
 */
#include "Platform/UTF8Text.h"

namespace {

// The length of the sequence a lead byte starts, 0 for a byte that cannot lead.
int SequenceLength(unsigned char lead) {
  if (lead < 0x80) return 1;
  // 0xC0 and 0xC1 are left out because they could only start overlong forms of values below 0x80.
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

}  // namespace

bool IsWellFormedUTF8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    auto const lead = static_cast<unsigned char>(text[i]);
    int const length = SequenceLength(lead);
    // Tested before the continuation bytes are read, so the loop below stays inside the text.
    if (length == 0 || text.size() - i < std::size_t(length)) return false;
    for (int k = 1; k < length; ++k) {
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
    }
    if (length > 2) {
      auto const second = static_cast<unsigned char>(text[i + 1]);
      // The second byte decides overlong forms, surrogates and the upper bound.
      if (lead == 0xE0 && second < 0xA0) return false;
      if (lead == 0xED && second > 0x9F) return false;
      if (lead == 0xF0 && second < 0x90) return false;
      if (lead == 0xF4 && second > 0x8F) return false;
    }
    i += std::size_t(length);
  }
  return true;
}

void AppendUTF8(std::string& text, char32_t c) {
  if (c < 0x80) {
    text += static_cast<char>(c);
  } else if (c < 0x800) {
    // U+00E9 gives 0xC0 | 3 and 0x80 | 0x29, the bytes C3 A9.
    text += static_cast<char>(0xC0 | (c >> 6));
    text += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    text += static_cast<char>(0xE0 | (c >> 12));
    text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    text += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    text += static_cast<char>(0xF0 | (c >> 18));
    text += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    text += static_cast<char>(0x80 | (c & 0x3F));
  }
}

char32_t NextCodePoint(std::string_view text, std::size_t& position) {
  auto const lead = static_cast<unsigned char>(text[position]);
  int const length = SequenceLength(lead);
  if (length <= 1) {
    ++position;
    return lead;
  }
  // The mask drops the length marker from the lead byte. For E2 82 AC it is 0x0F, leaving 2; the
  // loop then makes 0x82 and 0x20AC.
  char32_t c = lead & (0x7F >> length);
  for (int k = 1; k < length; ++k) c = (c << 6) | (static_cast<unsigned char>(text[position + k]) & 0x3F);
  position += std::size_t(length);
  return c;
}
