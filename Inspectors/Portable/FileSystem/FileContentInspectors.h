#pragma once
// A file's content, as the left side of "contains" (optionally mapped to upper or lower case),
// and the single bytes of a file.
//
// The search reads line by line through 32,768 bytes and stops at the first hit: a string
// matches within one line (with its own break), never across two lines or across the cut of a
// longer line. The string itself is never case-mapped.

#include <cstdint>

#include "Inspectors/Portable/FileSystem/FileSystemObjectInspectors.h"

class content {
 public:
  enum CaseMode : std::int32_t { AsStored = 0, LowerCase = 1, UpperCase = 2 };

  // Keeps a copy of the file, so the content never outlives what it reads.
  content(file const& value, CaseMode mode, bool locked) : m_file(value), m_mode(mode), m_locked(locked) {}

  file const& File() const { return m_file; }
  CaseMode Mode() const { return m_mode; }
  bool Locked() const { return m_locked; }

  // "file content".
  static char const* TypeName();

 private:
  file m_file;
  CaseMode m_mode;
  bool m_locked;
};

// The file's fingerprint: the case mode and the locked request do not enter it.
Fingerprinter& operator<<(Fingerprinter& fingerprinter, content const& value);

// The largest string a search looks for; a longer one has no answer.
inline constexpr std::uint64_t kContentSearchBufferSize = 32768;
// The reads of a search of UTF-8 text, as stored, for a string without a line break: whole
// lines at a time, searched as they lie, which answers as the line-by-line search would.
inline constexpr std::uint64_t kContentSearchBlockSize = 262144;

// True for the empty string without opening the file. NoSuchObject for a string longer than the
// search buffer. Open failures throw the file errors, a line invalid in the file's encoding the
// character-set error.
bool Contains(content const& value, inspector_string const& text);
