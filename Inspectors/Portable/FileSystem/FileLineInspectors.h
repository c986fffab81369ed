#pragma once
// The lines of text files: a line by its number, the first and last lines, every line, the lines
// starting with or containing a string, the first or last N lines, and from a line the next or
// previous one. "line" phrases convert each line strictly (bytes invalid in the file's encoding
// fail the expression); "rawline" phrases leniently. "locked" phrases read as their plain twins:
// this platform takes no lock for reading.
//
// Lines are read through 2,048 bytes: a longer line comes in pieces of at most that size, each a
// line of its own. A "file line" is a string that remembers where it was read, holding the open
// file so that the next and previous lines read on from it.

#include <cstdint>
#include <memory>

#include "Inspectors/Portable/Engine/BuiltIn/StringInspectors.h"
#include "Inspectors/Portable/Engine/InspectorDefinitions.h"
#include "Inspectors/Portable/FileSystem/FileSystemObjectInspectors.h"
#include "Inspectors/Portable/FileSystem/TextFileReading.h"
#include "Strings/SharedUString.h"

class Fingerprinter;

class file_line : public inspector_string {
 public:
  file_line(AutoUString<UTF8> text, std::int64_t index, std::uint64_t begin, std::uint64_t end, bool hasBreak,
            std::shared_ptr<TextFile const> file)
      : inspector_string(std::move(text)),
        m_index(index),
        m_begin(begin),
        m_end(end),
        m_hasBreak(hasBreak),
        m_file(std::move(file)) {}
  // The text of `characters` characters in `bytes` bytes, counted by the caller.
  file_line(SharedUString<UTF8> const& text, std::uint64_t characters, std::uint64_t bytes,
            std::int64_t index, std::uint64_t begin, std::uint64_t end, bool hasBreak,
            std::shared_ptr<TextFile const> file)
      : inspector_string(text, 0, characters, ByteOffsets{0, bytes}),
        m_index(index),
        m_begin(begin),
        m_end(end),
        m_hasBreak(hasBreak),
        m_file(std::move(file)) {}

  // Counted from 0; users see index + 1.
  std::int64_t Index() const { return m_index; }
  // The line's bytes with its break, counted after any byte-order mark.
  std::uint64_t Begin() const { return m_begin; }
  std::uint64_t End() const { return m_end; }
  bool HasBreak() const { return m_hasBreak; }
  std::shared_ptr<TextFile const> const& File() const { return m_file; }

  // "file line".
  static char const* TypeName();

 private:
  std::int64_t m_index;
  std::uint64_t m_begin;
  std::uint64_t m_end;
  bool m_hasBreak;
  std::shared_ptr<TextFile const> m_file;
};

// The text alone: two equal lines of different files or places fingerprint alike.
Fingerprinter& operator<<(Fingerprinter& fingerprinter, file_line const& line);

// The size of the line buffer of every line phrase.
inline constexpr std::uint64_t kFileLineBufferSize = 2048;

// The number of lines the iterations deliver; 0 for an empty file.
std::int64_t countTotalLines(file const& value, bool locked);
// Line number n (from 1); NoSuchObject below 1 or past the last line.
file_line MakeNumberedLine(std::int64_t n, file const& value, bool locked, bool raw);
file_line NextLine(file_line const& line, bool raw);
file_line PreviousLine(file_line const& line, bool raw);

// The state of every iterated line phrase.
class line_iterator {
 public:
  line_iterator() = default;
  line_iterator(line_iterator const&) = delete;
  line_iterator& operator=(line_iterator const&) = delete;

  void Start(Of, file const& value) { Starter(value, false, false); }
  void UncheckedStart(Of, file const& value) { Starter(value, false, true); }
  void StartLocked(Of, file const& value) { Starter(value, true, false); }
  void UncheckedStartLocked(Of, file const& value) { Starter(value, true, true); }
  void StartWithText(inspector_string const&, Of, file const& value) { Starter(value, false, false); }
  void UncheckedStartWithText(inspector_string const&, Of, file const& value) { Starter(value, false, true); }
  void StartLockedWithText(inspector_string const&, Of, file const& value) { Starter(value, true, false); }
  void UncheckedStartLockedWithText(inspector_string const&, Of, file const& value) {
    Starter(value, true, true);
  }
  void StartFirstLines(integer const&, Of, file const& value) { Starter(value, false, false); }
  void UncheckedStartFirstLines(integer const&, Of, file const& value) { Starter(value, false, true); }
  void StartLastLines(integer const& n, Of, file const& value) { StarterLastLines(n.Value(), value, false); }
  void UncheckedStartLastLines(integer const& n, Of, file const& value) {
    StarterLastLines(n.Value(), value, true);
  }

  bool Finished() const;

  file_line Next(Of, file const&) { return Step(); }
  // The number of lines Next would still give, up to the limit, each read and checked as Next
  // reads it (the same failures at the same line) without a value made for it.
  std::uint64_t CountRest(std::uint64_t limit, Of, file const&);
  file_line NextStartingWith(inspector_string const& prefix, Of, file const&);
  file_line NextContaining(inspector_string const& part, Of, file const&);
  file_line NextFirstLines(integer const& n, Of, file const&);
  file_line NextLastLines(integer const&, Of, file const&) { return Step(); }

 private:
  void Starter(file const& value, bool locked, bool raw);
  void StarterLastLines(std::int64_t n, file const& value, bool raw);
  // The next line; NoSuchObject at the end.
  file_line Step();

  // The loop reads through the file and the buffer, so it is declared after them and goes first.
  std::shared_ptr<TextFile const> m_file;
  unsigned char m_buffer[kFileLineBufferSize];
  std::unique_ptr<unsigned char[]> m_readAhead;
  std::unique_ptr<NumberedLineLoop> m_loop;
  // The text the walk's lines share in turn (see Deliver).
  SharedUString<UTF8> m_text;
  std::int64_t m_count = 0;
  bool m_ended = false;
};
