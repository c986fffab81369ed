#pragma once
// The facts of a file that file servers keep beside its data: whether it is locked, visible,
// an alias or a stationery pad, its data and resource forks, and the four-character type and
// creator codes with the values that compare them.

#include <cstdint>

#include "Inspectors/Portable/FileSystem/FileSystemObjectInspectors.h"

// A file's data fork or resource fork. Each keeps a copy of the file's examined item, so that
// it outlives the file value it was taken from; its length is asked for when needed.
class datafork {
 public:
  explicit datafork(FileItem item) : m_item(std::move(item)) {}
  FileItem const& Item() const { return m_item; }
  // "datafork".
  static char const* TypeName();

 private:
  FileItem m_item;
};

class resfork {
 public:
  explicit resfork(FileItem item) : m_item(std::move(item)) {}
  FileItem const& Item() const { return m_item; }
  // "resfork".
  static char const* TypeName();

 private:
  FileItem m_item;
};

// A four-character code, its first character in the most significant byte: "APPL" is
// 0x4150504C, as the file system reports type and creator codes.
class file_type {
 public:
  constexpr file_type() = default;
  constexpr explicit file_type(std::uint32_t code) : m_code(code) {}
  constexpr std::uint32_t Code() const { return m_code; }
  // "file type".
  static char const* TypeName();

 private:
  std::uint32_t m_code = 0;
};

class file_signature {
 public:
  constexpr file_signature() = default;
  constexpr explicit file_signature(std::uint32_t code) : m_code(code) {}
  constexpr std::uint32_t Code() const { return m_code; }
  // "file signature".
  static char const* TypeName();

 private:
  std::uint32_t m_code = 0;
};

constexpr bool operator==(file_type const& a, file_type const& b) { return a.Code() == b.Code(); }
constexpr bool operator==(file_signature const& a, file_signature const& b) { return a.Code() == b.Code(); }

// The code of a text of exactly four bytes, taken as they are; NoSuchObject for any other length.
file_type file_type_of(inspector_string const& text);
file_signature file_signature_of(inspector_string const& text);

namespace MacintoshPlatform {
// The item's type and creator codes as they are now; 0 when it has none.
file_type type_of(file const& value);
file_signature creator_of(file const& value);
}  // namespace MacintoshPlatform
