#pragma once
// The special folders: which folder each four-character folder type stands for in each folder
// domain. Callers name folders by the platform's folder types and domain numbers; this table
// gives each a system path in the folder layout the agent keeps on every platform ("/Library",
// "/System/Library", "/Users/{user}/Library", ...), which lies under the configurable system
// root (Files/SystemRoot.h). The special-folder constructor of FileLocation looks folders up
// here.

#include <cstdint>
#include <string>

namespace SpecialFolders {

// Folder domains.
inline constexpr short kOnSystemDisk = -32768;
inline constexpr short kOnAppropriateDisk = -32767;
inline constexpr short kSystemDomain = -32766;
inline constexpr short kLocalDomain = -32765;
inline constexpr short kNetworkDomain = -32764;
inline constexpr short kUserDomain = -32763;
inline constexpr short kClassicDomain = -32762;

// A folder type from its four bytes, the first in the most significant byte. Folder types are
// byte codes: some hold the byte 0xC4, which is written as "\xC4" here.
constexpr std::uint32_t FolderType(char const (&code)[5]) {
  return (std::uint32_t(static_cast<unsigned char>(code[0])) << 24) |
         (std::uint32_t(static_cast<unsigned char>(code[1])) << 16) |
         (std::uint32_t(static_cast<unsigned char>(code[2])) << 8) |
         std::uint32_t(static_cast<unsigned char>(code[3]));
}

// The absolute system path of the folder, before the system root is put in front of it
// ("/Library/Application Support" for "asup" in the local domain); empty when the type has no
// folder in the domain. The user domain is the home of the effective user: "/Users/{name}",
// and "/var/root" for the superuser.
std::string SystemPath(std::uint32_t folderType, short domain);

}  // namespace SpecialFolders
