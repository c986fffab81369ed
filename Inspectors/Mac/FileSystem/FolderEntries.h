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

// An open folder, closed when dropped.
class FolderHandle {
 public:
  FolderHandle() = default;
  explicit FolderHandle(int descriptor) : m_descriptor(descriptor) {}
  FolderHandle(FolderHandle&& other) noexcept : m_descriptor(other.m_descriptor) { other.m_descriptor = -1; }
  FolderHandle& operator=(FolderHandle&& other) noexcept;
  FolderHandle(FolderHandle const&) = delete;
  FolderHandle& operator=(FolderHandle const&) = delete;
  ~FolderHandle() { Close(); }

  int Get() const { return m_descriptor; }
  bool IsOpen() const { return m_descriptor >= 0; }
  void Close();

  // The folder at the path, a link at its last step followed; closed, and the error number in
  // `error`, when it cannot be opened.
  static FolderHandle Open(char const* path, int& error);
  // The folder of that name (one component, not "." or "..") directly inside this open one, a
  // link at the name not followed: a walk that goes down by names alone cannot be led out of
  // its tree, however long the path grows. Closed, and the error number in `error`, when it cannot be opened.
  FolderHandle OpenInside(std::string_view name, int& error) const;

 private:
  int m_descriptor = -1;
};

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
  // Reads an open folder as Read does; the folder stays open. 0, or the error number that kept
  // it from being read (nothing is read then).
  int Read(FolderHandle const& folder, std::string_view pattern, bool usePattern, Check check = nullptr);
  // The folder the last read opened; none when it could not be opened.
  std::optional<Identity> const& Folder() const { return m_folder; }

  std::size_t Count() const { return m_offsets.size(); }
  std::string_view Name(std::size_t index) const;
  Kind KindOf(std::size_t index) const { return static_cast<Kind>(m_kinds[index]); }

  static constexpr std::size_t kMaxEntries = 16'000'000;
  static constexpr std::size_t kMaxNameBytes = std::size_t(1) << 31;

 private:
  void Clear();
  // Reads the open folder and closes the descriptor; 0 or the error number.
  int ReadOpened(int descriptor, std::string_view pattern, bool usePattern, Check check);

  // Every name followed by a NUL byte, so that the collation can read them in place.
  std::string m_names;
  std::vector<std::uint32_t> m_offsets;
  std::vector<unsigned char> m_kinds;
  std::optional<Identity> m_folder;
};

// Where the open folder lies; none when it cannot be told.
std::optional<FolderEntries::Identity> FolderIdentity(FolderHandle const& folder);

// Whether the name matches the pattern byte for byte: "*" any run of bytes (none too), "?"
// exactly one byte, every other byte itself, letter case counting.
bool MatchesPattern(std::string_view name, std::string_view pattern);
