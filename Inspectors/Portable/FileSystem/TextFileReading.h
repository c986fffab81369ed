#pragma once
// Opening a file whose text the inspectors read (lines, content, settings), and the reading of
// its lines as the line phrases number them.
//
// Content names the file, so it may name a FIFO, a device or a socket, also through a link:
// only a regular file is opened (FileReadingPath::OpenRegularFile), anything else is refused
// with NotARegularFile (the location; EISDIR for a folder) without being opened, so neither the
// open nor a read can hang an evaluation, and no device is opened on a user's say. Every step
// from one line to the next, and every pass over a run of plain lines (no more than a read's worth), gives
// the engine its interruption check, so a huge file ends with the evaluation's time. Offsets are 64-bit
// throughout.

#include <algorithm>
#include <cstdint>
#include <memory>

#include "Core/Bytes.h"
#include "Core/StringFamily/UString.h"
#include "Files/FileIO.h"
#include "Files/FileLineLoop.h"
#include "Files/FileLocation.h"
#include "Inspectors/Portable/Engine/InspectorContext.h"
#include "Strings/IANANamedTextEncoding.h"

// A file opened for reading its text, shared by the line values read from it.
struct TextFile {
  FileReadingPath path;
  // The location's own encoding, else the local one; a byte-order mark overrides it when a
  // line loop starts.
  IANANamedTextEncoding encoding;
};

// The encoding a location's text is read in before any byte-order mark is seen.
IANANamedTextEncoding TextEncodingOf(FileLocation const& location);
// Opens the location (see the top of this file). The locked request is accepted and ignored:
// this platform takes no lock for reading. Open failures throw the file errors.
std::shared_ptr<TextFile const> OpenTextFile(FileLocation const& location, bool locked);

// Whether every byte is below 0x80, looked at eight at a time. Such text in a file read as UTF-8
// is valid and converts to itself, so line and content reading take it as it stands.
bool IsASCIIText(unsigned char const* begin, unsigned char const* end);

// A line loop that passes over the remnant: the empty ending that follows a piece cut just
// before its break, which belongs to that piece and is neither delivered nor counted.
// The size of the read-ahead store of the walks over a whole file.
inline constexpr std::uint64_t kLineReadAheadSize = 65536;

class NumberedLineLoop {
 public:
  // Starts at the offset (counted after any byte-order mark). The previous line's break tells
  // whether an empty ending found first is a remnant. Raw loops convert leniently.
  NumberedLineLoop(TextFile const& file, Data buffer, std::uint64_t offset, bool raw, bool previousHadBreak);
  // The same reading through a read-ahead store (see FileLineLoop), for walks over many lines.
  NumberedLineLoop(TextFile const& file, Data buffer, Data readAhead, std::uint64_t offset, bool raw,
                   bool previousHadBreak);

  // Whether a line is there, after passing over a remnant; asks for interruption first.
  bool AtLine() {
    Check_For_Inspector_Interruption();
    if (!m_loop.Unfinished()) return false;
    if (!m_previousHadBreak && m_lineBegin == m_lineEnd && HasBreak()) PassRemnant();
    return m_loop.Unfinished();
  }
  // The current line's offset and its length with its break.
  std::uint64_t Offset() const { return m_offset; }
  std::uint64_t Length() const { return std::uint64_t(m_endingEnd - m_lineBegin); }
  bool HasBreak() const { return m_endingEnd != m_lineEnd; }
  // The current line's text in UTF-8, without its break. Strict loops throw the character-set
  // error of invalid text. Raw loops copy UTF-8 bytes as they are and give the empty text for a
  // line of another encoding that does not convert.
  AutoUString<UTF8> Text() const;
  // Fails as Text would, without making the text.
  void CheckText() const {
    // Raw lines of UTF-8 files are taken as they stand; ASCII lines are valid UTF-8.
    if (m_loop.IsUTF8() && (m_raw || m_loop.LineIsASCII())) return;
    CheckOtherText();
  }
  // Whether the file is read as UTF-8 and the current line is ASCII (see IsASCIIText); its text
  // is then its bytes.
  bool IsASCIILine() const { return m_loop.IsUTF8() && m_loop.LineIsASCII(); }
  // Whether the file is read as UTF-8 (its byte-order mark's encoding, when it has one).
  bool IsUTF8() const { return m_loop.IsUTF8(); }
  // The current line's bytes without its break.
  ConstData LineBytes() const { return ConstData(m_lineBegin, m_lineEnd); }
  // Moves over up to `limit` plain lines from the current one on, which need no check, and
  // returns their number: 0 when the current line is not one (see FileLineLoop::PassPlainLines).
  std::uint64_t PassPlainLines(std::uint64_t limit) {
    if (m_plainSkips != 0) {
      --m_plainSkips;
      return 0;
    }
    // After a piece the current line continues it.
    if (!m_previousHadBreak) return 0;
    std::uint64_t const passed = m_loop.PassPlainLines(limit, m_offset);
    if (passed == 0) {
      // Lines that are not plain tend to follow one another (CR LF endings, other letters):
      // after each such line in a row the next tries wait for more lines.
      m_plainSkips = m_plainBackOff = std::min(2 * m_plainBackOff + 1, 15u);
      return 0;
    }
    m_plainBackOff = 0;
    Sync();
    return passed;
  }
  // Moves past the current line.
  void Advance() {
    m_previousHadBreak = HasBreak();
    m_offset += Length();
    ++m_loop;
    Sync();
  }

 private:
  // Takes the bounds of the loop's current line.
  void Sync() {
    m_lineBegin = m_loop.LineBegin();
    m_lineEnd = m_loop.LineEnd();
    m_endingEnd = m_loop.LineEndingEnd();
  }
  void PassRemnant();
  // CheckText for lines that are not plain ASCII in UTF-8.
  void CheckOtherText() const;

  FileLineLoop m_loop;
  // The loop's current line and the end of its break, taken once per line: the loop's own
  // views carry the encoding's name, which a walk would otherwise copy several times a line.
  unsigned char const* m_lineBegin = nullptr;
  unsigned char const* m_lineEnd = nullptr;
  unsigned char const* m_endingEnd = nullptr;
  std::uint64_t m_offset;
  // The tries PassPlainLines still answers with 0 unasked, and the number it began with.
  unsigned m_plainSkips = 0;
  unsigned m_plainBackOff = 0;
  bool m_raw;
  bool m_previousHadBreak;
};
