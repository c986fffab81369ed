#include "TextObfuscator.h"

namespace textobfuscator {
namespace {

constexpr std::string_view kMarker = "{obf}";
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int DigitValue(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

std::string Encode(std::string_view bytes) {
  std::string text;
  text.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t at = 0;
  for (; at + 3 <= bytes.size(); at += 3) {
    unsigned const group =
        (unsigned char)bytes[at] << 16 | (unsigned char)bytes[at + 1] << 8 | (unsigned char)bytes[at + 2];
    for (int shift = 18; shift >= 0; shift -= 6) text += kAlphabet[(group >> shift) & 63];
  }
  std::size_t const rest = bytes.size() - at;
  if (rest > 0) {
    unsigned group = (unsigned char)bytes[at] << 16;
    if (rest == 2) group |= (unsigned char)bytes[at + 1] << 8;
    text += kAlphabet[(group >> 18) & 63];
    text += kAlphabet[(group >> 12) & 63];
    text += rest == 2 ? kAlphabet[(group >> 6) & 63] : '=';
    text += '=';
  }
  return text;
}

std::string Decode(std::string_view text) {
  std::string bytes;
  unsigned group = 0;
  int bits = 0;
  for (char const c : text) {
    int const value = DigitValue(c);
    if (value < 0) continue;
    group = (group << 6 | unsigned(value)) & 0xFFFFFF;
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      bytes += char((group >> bits) & 0xFF);
    }
  }
  return bytes;
}

}  // namespace

bool IsObfuscated(std::string_view text) { return text.substr(0, kMarker.size()) == kMarker; }

bool GetObfuscationStatus(std::string_view text) { return IsObfuscated(text); }

std::string Obfuscate(std::string_view text) {
  if (IsObfuscated(text)) return std::string(text);
  return std::string(kMarker) + Encode(text);
}

std::string Unobfuscate(std::string_view text) {
  if (!IsObfuscated(text)) return std::string(text);
  return Decode(text.substr(kMarker.size()));
}

std::string LegacyUnobfuscate(std::string_view text) { return std::string(text); }

std::string CheckAndUpgradeObfuscation(std::string_view) { return {}; }

std::string CheckAndReencryptPassword(std::string_view) { return {}; }

}  // namespace textobfuscator
