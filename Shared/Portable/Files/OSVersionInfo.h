#pragma once
// The operating system's product version, as the distribution states it, and the os-release
// file it comes from. Files are read under the system root.

#include <optional>
#include <string>
#include <string_view>

class OSVersionInfo {
 public:
  // The version text, read afresh on each call: "/etc/debian_version" when it is dotted decimal
  // that begins with "VERSION_ID" of the os-release file (a point release names itself only
  // there), else that "VERSION_ID", else the first line of "/etc/debian_version". Nothing when
  // no file gives one (missing, unreadable, larger than 64 KiB, or without a non-empty version).
  static std::optional<std::string> ProductVersion();
  // The text of "/etc/os-release", else of "/usr/lib/os-release"; nothing when neither is a
  // readable file of at most 64 KiB.
  static std::optional<std::string> OsReleaseText();

  // The shell value of the key in os-release text (see VersionIdOf); nothing when the key is
  // missing or its value empty.
  static std::optional<std::string> ValueOf(std::string_view osRelease, std::string_view key);

  // The value of "VERSION_ID" in os-release text: quotes removed and the shell escapes of a
  // double-quoted value undone; nothing when the key is missing or its value empty.
  static std::optional<std::string> VersionIdOf(std::string_view osRelease);
  // The first line of the text without surrounding white space; nothing when that is empty.
  static std::optional<std::string> FirstLineOf(std::string_view text);
  // The version that the two texts together name, as ProductVersion chooses it.
  static std::optional<std::string> ChooseVersion(std::optional<std::string> const& osRelease,
                                                  std::optional<std::string> const& debianVersion);
};
