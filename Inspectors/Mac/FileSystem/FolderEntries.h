#pragma once
// The names inside one folder, read at once and kept in one block: a folder of a million
// entries costs its names and five bytes an entry, not an allocation per name. Each entry keeps
// the kind the folder read reported, so walks tell files from folders without examining them;
// only links and entries of unreported kind need a status call.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class FolderEntries {
 public:
  // What the folder read says an entry is. A link is not followed here.
  enum Kind : unsigned char { Unknown = 0, Regular, Directory, Link, Other };

  // Called every few thousand names while a large folder is read, so a caller can stop a read
  // that takes too long by throwing.
  using Check = void (*)();

  // Reads the entries of the folder at the path (in the local 8-bit encoding) without "." and
  // "..", keeps those whose names match the pattern (when `usePattern`), and orders them by the
  // locale's collation (byte order in the C locale). A folder that cannot be opened or read
  // gives no entries, without error; a read that fails part way keeps what it had. Past
  // `kMaxEntries` entries or `kMaxNameBytes` bytes of names the rest are passed over.
  void Read(char const* path, std::string_view pattern, bool usePattern, Check check = nullptr);

  std::size_t Count() const { return m_offsets.size(); }
  std::string_view Name(std::size_t index) const;
  Kind KindOf(std::size_t index) const { return static_cast<Kind>(m_kinds[index]); }

  static constexpr std::size_t kMaxEntries = 16'000'000;
  static constexpr std::size_t kMaxNameBytes = std::size_t(1) << 31;

 private:
  // Every name followed by a NUL byte, so that the collation can read them in place.
  std::string m_names;
  std::vector<std::uint32_t> m_offsets;
  std::vector<unsigned char> m_kinds;
};

// Whether the name matches the pattern byte for byte: "*" any run of bytes (none too), "?"
// exactly one byte, every other byte itself, letter case counting.
bool MatchesPattern(std::string_view name, std::string_view pattern);
