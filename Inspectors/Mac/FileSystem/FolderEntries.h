#pragma once
// The names inside one folder, read at once and kept in one block: a folder of a million
// entries costs its names and five bytes an entry, not an allocation per name. Each entry keeps
// the kind the folder read reported, so walks tell files from folders without examining them;
// only links and entries of unreported kind need a status call.

#include <cstddef>
#include <cstdint>
#include <optional>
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

  // Where a folder lies: its device and inode numbers.
  struct Identity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    friend bool operator==(Identity const&, Identity const&) = default;
  };

  // Reads the entries of the folder at the path (in the local 8-bit encoding) without "." and
  // "..", keeps those whose names match the pattern (when `usePattern`), and orders them by the
  // locale's collation (byte order in the C locale). A folder that cannot be opened or read
  // gives no entries, without error; a read that fails part way keeps what it had. Past
  // `kMaxEntries` entries or `kMaxNameBytes` bytes of names the rest are passed over.
  void Read(char const* path, std::string_view pattern, bool usePattern, Check check = nullptr);
  // Reads as Read does a folder that the folder `parent` named when it was read, for walks down
  // a tree, whose owners may swap its folders while it is walked. A link at the path's last step
  // is not followed, and a folder that is no longer directly inside `parent` (reached through
  // an ancestor since swapped for a link, or moved away) gives no entries: the walk never leaves
  // the tree it was asked for.
  void ReadInside(Identity const& parent, char const* path, std::string_view pattern, bool usePattern,
                  Check check = nullptr);
  // The folder the last read opened; none when it could not be opened.
  std::optional<Identity> const& Folder() const { return m_folder; }

  std::size_t Count() const { return m_offsets.size(); }
  std::string_view Name(std::size_t index) const;
  Kind KindOf(std::size_t index) const { return static_cast<Kind>(m_kinds[index]); }

  static constexpr std::size_t kMaxEntries = 16'000'000;
  static constexpr std::size_t kMaxNameBytes = std::size_t(1) << 31;

 private:
  // Reads the open folder and closes it.
  void ReadOpened(int descriptor, std::string_view pattern, bool usePattern, Check check);

  // Every name followed by a NUL byte, so that the collation can read them in place.
  std::string m_names;
  std::vector<std::uint32_t> m_offsets;
  std::vector<unsigned char> m_kinds;
  std::optional<Identity> m_folder;
};

// Whether the name matches the pattern byte for byte: "*" any run of bytes (none too), "?"
// exactly one byte, every other byte itself, letter case counting.
bool MatchesPattern(std::string_view name, std::string_view pattern);
