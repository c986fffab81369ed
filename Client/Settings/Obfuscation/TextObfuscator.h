#pragma once
// Obfuscation of credential settings at rest: the marker "{obf}" and the Base64 text of the
// value. It only keeps a secret from a casual glance; the file that holds it must still be
// private to root.

#include <string>
#include <string_view>

namespace textobfuscator {

// Only a marker at the very start counts: a plain value with "{obf}" further in is plain.
bool IsObfuscated(std::string_view text);
bool GetObfuscationStatus(std::string_view text);
// Already obfuscated text is returned unchanged, so nothing is obfuscated twice.
std::string Obfuscate(std::string_view text);
// Plain text is returned unchanged; characters outside the Base64 alphabet are skipped.
std::string Unobfuscate(std::string_view text);
std::string LegacyUnobfuscate(std::string_view text);
// Nothing here is encrypted for a deployment, so there is never anything to upgrade.
std::string CheckAndUpgradeObfuscation(std::string_view text);
std::string CheckAndReencryptPassword(std::string_view text);

}  // namespace textobfuscator
