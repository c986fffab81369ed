#include "TextObfuscator.h"

#include "Core/Bytes.h"
#include "Formats/MIME/TransferEncodings.h"

namespace textobfuscator {
namespace {

constexpr std::string_view kMarker = "{obf}";

}  // namespace

bool IsObfuscated(std::string_view text) { return text.substr(0, kMarker.size()) == kMarker; }

bool GetObfuscationStatus(std::string_view text) { return IsObfuscated(text); }

std::string Obfuscate(std::string_view text) {
  if (IsObfuscated(text)) return std::string(text);
  return std::string(kMarker) + Base64Encode(ConstData(text));
}

std::string Unobfuscate(std::string_view text) {
  if (!IsObfuscated(text)) return std::string(text);
  // Characters outside the Base64 alphabet are skipped, as stored values may carry stray ones.
  std::vector<unsigned char> const bytes = Base64Decode(ConstData(text.substr(kMarker.size())));
  return std::string(bytes.begin(), bytes.end());
}

std::string LegacyUnobfuscate(std::string_view text) { return std::string(text); }

std::string CheckAndUpgradeObfuscation(std::string_view) { return {}; }

std::string CheckAndReencryptPassword(std::string_view) { return {}; }

}  // namespace textobfuscator
