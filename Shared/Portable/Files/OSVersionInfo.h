#pragma once
// The operating system's product version, as the distribution states it: "VERSION_ID" of
// "/etc/os-release", else the first line of "/etc/debian_version", both under the system root.

#include <optional>
#include <string>
#include <string_view>

class OSVersionInfo {
 public:
  // The version text, read afresh on each call; nothing when neither file gives one (missing,
  // unreadable, larger than 64 KiB, or without a non-empty version).
  static std::optional<std::string> ProductVersion();

  // The value of "VERSION_ID" in os-release text: quotes removed and the shell escapes of a
  // double-quoted value undone; nothing when the key is missing or its value empty.
  static std::optional<std::string> VersionIdOf(std::string_view osRelease);
  // The first line of the text without surrounding white space; nothing when that is empty.
  static std::optional<std::string> FirstLineOf(std::string_view text);
};
