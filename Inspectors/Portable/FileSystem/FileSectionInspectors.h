#pragma once
// Settings files of the INI kind: the value of a key anywhere in a file, a section found by its
// header ("[name]", and the same in "()", "{}" or "<>"), and the value of a key in a section's
// body. Names and keys match without regard to ASCII case; the first match wins. Lines are read
// through 65,536 bytes; a key or header cut by that length is not seen.

#include <cstdint>

#include "Files/FileLocation.h"
#include "Inspectors/Portable/Engine/InspectorDefinitions.h"
#include "Inspectors/Portable/FileSystem/FileSystemObjectInspectors.h"
#include "Strings/IANANamedTextEncoding.h"

// Where a section's body lies: from the line after its header to the next header of the same
// bracket kind, or to the file's end. Offsets are 64-bit, so a section past 4 GiB is read from
// its own place.
class file_section {
 public:
  file_section(FileLocation const& location, std::uint64_t start, std::uint64_t end,
               IANANamedTextEncoding const& encoding)
      : m_location(location), m_start(start), m_end(end > start ? end : 0), m_encoding(encoding) {}

  FileLocation const& Location() const { return m_location; }
  std::uint64_t Start() const { return m_start; }
  // 0 for a section without a body.
  std::uint64_t End() const { return m_end; }
  IANANamedTextEncoding const& Encoding() const { return m_encoding; }

  // "file section".
  static char const* TypeName();

 private:
  FileLocation m_location;
  std::uint64_t m_start;
  std::uint64_t m_end;
  IANANamedTextEncoding m_encoding;
};

inline constexpr std::uint64_t kSettingsLineBufferSize = 65536;

// NoSuchObject when no line sets the key; lines that do not convert are passed over.
inspector_string key_of_file(inspector_string const& key, Of, file const& value);
// NoSuchObject when no header names the section; a line that does not convert fails it.
file_section section_of_file(inspector_string const& name, Of, file const& value);
inspector_string key_of_section(inspector_string const& key, Of, file_section const& section);
