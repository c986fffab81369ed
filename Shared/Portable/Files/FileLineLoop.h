#pragma once
// Reading a text file line by line in its own encoding, through a buffer the caller supplies:
//
//   unsigned char buffer[4096];
//   for (FileLineLoop loop(Data(buffer, sizeof buffer), path, 0, encoding, false); loop.Unfinished(); ++loop)
//     use(loop.Line(), loop.LineEnding());
//
// Line breaks are found by comparing bytes with carriage return and line feed as the file's
// encoding writes them, stepping by the encoding's smallest character, so no line is converted
// unless the caller asks (TranscodeHelper). CR, LF, CR LF and LF CR each end a line; a byte-order
// mark at the start of the file overrides the encoding the caller named. A line longer than the
// buffer comes in pieces with empty endings, each cut after its last complete character; a line
// break whose second half still lies in the file comes as a piece without an ending followed by
// an empty piece with the whole ending. The views stay valid until the next ++.
//
// FileLineReader is the convenient form over a file in the local encoding: whole lines in UTF-8.

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "Core/Bytes.h"
#include "Core/Exceptions/Exceptions.h"
#include "Core/StringFamily/UString.h"
#include "Files/FileIO.h"
#include "Strings/CharacterSet.h"
#include "Strings/IANANamedTextEncoding.h"

// A line filled the whole buffer without one complete character of the file's encoding: the
// file is not in the encoding it was read in.
class ExpectedFileEncodingMismatch : public DebuggableException {
 public:
  explicit ExpectedFileEncodingMismatch(IANANamedTextEncoding const& encoding);
  ExpectedFileEncodingMismatch(ExpectedFileEncodingMismatch const& other) = default;
  ExpectedFileEncodingMismatch& operator=(ExpectedFileEncodingMismatch const& other) = default;
  ~ExpectedFileEncodingMismatch() override;

  // "ExpectedFileEncodingMismatch: the file holds no complete character of <encoding> within
  // the line buffer".
  char const* what() const noexcept override;
  UStringRef<UTF8> uwhat() const override;
  IANANamedTextEncoding const& Encoding() const { return m_encoding; }

 private:
  IANANamedTextEncoding m_encoding;
  std::string m_message;
};

class FileLineLoop {
 public:
  // The smallest buffer: a line break of the widest encoding and the character after it.
  static constexpr std::uint64_t kMinimumBufferSize = 8;

  // Reads nothing: Start must follow. A buffer smaller than kMinimumBufferSize throws
  // DataTooSmall. The loop is strict (not tolerant).
  FileLineLoop(Data buffer, IANANamedTextEncoding const& encoding);
  // Starts at once; a tolerant loop never fails to convert a line (invalid characters become
  // substitutes).
  FileLineLoop(Data buffer, FileReadingPath const& path, unsigned long long offset,
               IANANamedTextEncoding const& encoding, bool tolerant);
  // The same reading the file through the read-ahead store in large reads, from which the line
  // buffer is filled exactly as it would be from the file: lines, pieces and endings do not
  // change, only the number of reads. Should a large read fail, the loop reads directly again
  // from the same place, so a read error shows where it would without the store.
  FileLineLoop(Data buffer, Data readAhead, FileReadingPath const& path, unsigned long long offset,
               IANANamedTextEncoding const& encoding, bool tolerant);
  FileLineLoop(FileLineLoop const&) = delete;
  FileLineLoop& operator=(FileLineLoop const&) = delete;

  // Reads the file from the offset, which counts from the first byte after any byte-order mark,
  // and produces the first line. An encoding the character set library does not know throws
  // ICUResult; read errors throw the file errors.
  void Start(FileReadingPath const& path, unsigned long long offset);
  FileLineLoop& operator++() {
    if (m_hasLine) Produce();
    return *this;
  }
  // True while there is a line to deliver.
  bool Unfinished() const { return m_hasLine; }

  UStringRef<IANANamedTextEncoding> Line() const;
  // Empty for a piece of a longer line and for a last line without a break.
  UStringRef<IANANamedTextEncoding> LineEnding() const;
  // The same bounds as bytes: the line's start, its end (the ending's start) and the ending's
  // end. Walks over many lines take them without the views' copies of the encoding.
  unsigned char const* LineBegin() const { return m_lineBegin; }
  unsigned char const* LineEnd() const { return m_lineEnd; }
  unsigned char const* LineEndingEnd() const { return m_endingEnd; }
  // The file's encoding: the mark's when the file has one.
  IANANamedTextEncoding const& Encoding() const { return m_encoding; }
  // Whether that encoding is UTF-8, whose lines convert by validation alone.
  bool IsUTF8() const { return m_utf8; }
  // Passes over up to `limit` whole lines from the current one on that the loop would deliver
  // unchanged, produces the line after them and returns their number, adding their bytes to
  // `bytes`. Each such line is ASCII, ends with a line feed whose next byte is in the buffer and
  // is no carriage return, and fits the buffer with room to spare, so it would come whole and
  // convert to itself. When the current line is not one (or the file is not UTF-8) nothing
  // changes and the answer is 0. The current line must begin a line: after a piece, what
  // follows continues that line.
  std::uint64_t PassPlainLines(std::uint64_t limit, std::uint64_t& bytes) {
    // Asked at every line: a pass begins only at a plain line, and most lines that are not
    // (CR LF endings, letters from 0x80) show it here without a look further.
    if (!m_utf8 || !m_byteBreaks || limit == 0 || !m_hasLine || m_endingEnd != m_lineEnd + 1 ||
        *m_lineEnd != '\n' || std::uint64_t(m_lineEnd - m_lineBegin) > m_buffer.size() - 2 || !LineIsASCII())
      return 0;
    return PassPlainLinesFromHere(limit, bytes);
  }
  // Whether every byte of the current line is below 0x80. The stretch of the buffer known so is
  // kept until the line passes its end, so a walk looks at each byte about once.
  bool LineIsASCII() const {
    if (m_asciiEnd == nullptr || m_lineBegin < m_asciiBegin || m_lineBegin > m_asciiEnd) LearnASCII();
    return m_lineEnd <= m_asciiEnd;
  }

  // The text, in the file's encoding, in the target encoding. Strict loops throw the
  // CharacterSetResult of invalid text with the context "FileLineLoop::TranscodeHelper".
  AutoUString<IANANamedTextEncoding> TranscodeHelper(IANANamedTextEncoding const& target,
                                                     UStringRef<IANANamedTextEncoding> const& text) const;
  AutoUString<UTF8> TranscodeHelper(UTF8 const& target, UStringRef<IANANamedTextEncoding> const& text) const;
  // Throws what TranscodeHelper into UTF-8 would throw for the text, without keeping the text:
  // text of a UTF-8 file is only validated.
  void CheckTranscodable(UTF8 const& target, UStringRef<IANANamedTextEncoding> const& text) const;
  // The same, appended to the output: whole lines gather without a string per piece.
  void TranscodeAppend(UTF8 const& target, UStringRef<IANANamedTextEncoding> const& text,
                       AutoUString<UTF8>& output) const;
  // The tolerant conversion: invalid characters become substitutes; never a conversion failure.
  AutoUString<IANANamedTextEncoding> BadTranscodeHelper(IANANamedTextEncoding const& target,
                                                        UStringRef<IANANamedTextEncoding> const& text) const;

  // Detects a byte-order mark in the file's first four bytes, takes the encoding it names and
  // returns its length (0 without one).
  unsigned ReadBomLength(FileReadingPath const& path);
  // Reads from the file into the part of the buffer, whose end becomes the data end.
  void ReadFromFile(Data part);

 private:
  // Delivers the next line or piece from the read position, refilling the buffer as needed.
  // Inline for the usual line, whose whole break lies well inside the buffer.
  void Produce() {
    unsigned char* const found = SearchBreak(m_position);
    if (found < m_dataEnd && std::uint64_t(m_dataEnd - found) >= 2 * m_step)
      return SetLine(m_position, found, EndingEnd(found));
    ProduceAtBufferEnd();
  }
  // PassPlainLines once a pass may take lines.
  std::uint64_t PassPlainLinesFromHere(std::uint64_t limit, std::uint64_t& bytes);
  // Produce for every other case, from the read position again.
  void ProduceAtBufferEnd();
  void SetLine(unsigned char* begin, unsigned char* end, unsigned char* endingEnd) {
    m_lineBegin = begin;
    m_lineEnd = end;
    m_endingEnd = endingEnd;
    m_position = endingEnd;
  }
  // The character converted into the file's encoding, kept in the storage.
  ConstData BreakPattern(char const* character, AutoUString<IANANamedTextEncoding>& storage);
  // The converter of tolerant conversions, opened on first use.
  CharacterSet& TolerantSet() const;
  // The first position from `from` where a break pattern begins, else the data end.
  unsigned char* SearchBreak(unsigned char* from) {
    if (!m_byteBreaks) return SearchPattern(from);
    // Line feeds end most lines and carriage returns are rare: the next carriage return in the
    // buffer is looked for once and kept until a line passes it, and each line takes one
    // vectorised scan for its line feed up to it.
    if (m_nextCarriageReturn == nullptr || m_nextCarriageReturn < from) FindCarriageReturn(from);
    auto* const lineFeed = static_cast<unsigned char*>(
        std::memchr(from, m_lineFeedBytes[0], std::size_t(m_nextCarriageReturn - from)));
    return lineFeed != nullptr ? lineFeed : m_nextCarriageReturn;
  }
  void FindCarriageReturn(unsigned char* from);
  // SearchBreak for breaks of more than one byte.
  unsigned char* SearchPattern(unsigned char* from) const;
  // The end of the line ending that begins with a break at `at`.
  unsigned char* EndingEnd(unsigned char* at) const {
    if (m_byteBreaks) {
      unsigned char const second =
          *at == m_carriageReturnBytes[0] ? m_lineFeedBytes[0] : m_carriageReturnBytes[0];
      return at + 1 < m_dataEnd && at[1] == second ? at + 2 : at + 1;
    }
    return PatternEndingEnd(at);
  }
  // The same for breaks of more than one byte.
  unsigned char* PatternEndingEnd(unsigned char* at) const;
  // Takes the stretch of ASCII bytes from the current line's start (see LineIsASCII).
  void LearnASCII() const;
  // The end of the last complete character of [begin, end); throws ExpectedFileEncodingMismatch
  // when there is none.
  unsigned char* CutToCompleteCharacter(unsigned char* begin, unsigned char* end) const;
  bool StartsWith(unsigned char const* at, ConstData pattern) const;
  // Whether no more bytes can come from the file than those in the buffer: the last read came
  // back short, or the file's length taken at the start is reached. A file that reports no
  // length (the kernel's generated files) is read until a read comes back short.
  bool Exhausted() const;
  // Moves the unconsumed bytes to the buffer's start and fills the rest.
  void Refill();
  // Reads the next run of the file into the read-ahead store; false when there is no store or
  // a read into it failed (the store is then given up).
  bool FillReadAhead();

  Data m_buffer;
  FileReader m_reader;
  // Empty without a store; [m_aheadBegin, m_aheadEnd) is what the store holds not yet taken.
  Data m_readAhead;
  unsigned char* m_aheadBegin = nullptr;
  unsigned char* m_aheadEnd = nullptr;
  unsigned char* m_dataEnd = nullptr;
  // Where the next line begins.
  unsigned char* m_position = nullptr;
  unsigned char* m_lineBegin = nullptr;
  unsigned char* m_lineEnd = nullptr;
  unsigned char* m_endingEnd = nullptr;
  // With byte breaks: the first carriage return at or after the last search's start, else the
  // data end; null when not yet looked for since the buffer was filled.
  unsigned char* m_nextCarriageReturn = nullptr;
  // [m_asciiBegin, m_asciiEnd) holds no byte from 0x80, and m_asciiEnd is such a byte or the
  // data end; m_asciiEnd is null when nothing is known since the buffer was filled.
  mutable unsigned char const* m_asciiBegin = nullptr;
  mutable unsigned char const* m_asciiEnd = nullptr;
  IANANamedTextEncoding m_encoding;
  // Opened by Start to stop at invalid characters.
  std::unique_ptr<CharacterSet> m_characterSet;
  mutable std::unique_ptr<CharacterSet> m_tolerantSet;
  AutoUString<IANANamedTextEncoding> m_carriageReturn;
  AutoUString<IANANamedTextEncoding> m_lineFeed;
  ConstData m_carriageReturnBytes;
  ConstData m_lineFeedBytes;
  std::uint64_t m_step = 1;
  // Whether CR and LF are one byte each in a one-byte step, the bytes then compared directly.
  bool m_byteBreaks = false;
  bool m_utf8 = false;
  bool m_singleByte = true;
  bool m_hasLine = false;
  bool m_tolerant = false;
};

// Whole lines of a file in the local encoding, in UTF-8, without their endings:
//   for (FileLineReader reader(location); reader.Unfinished(); ++reader) use(reader.Line());
class FileLineReader {
 public:
  static constexpr std::uint64_t kBufferSize = 2048;

  // Opens the file and reads the first line.
  explicit FileLineReader(FileLocation const& location);
  FileLineReader(FileLineReader const&) = delete;
  FileLineReader& operator=(FileLineReader const&) = delete;

  FileLineReader& operator++();
  bool Unfinished() const { return m_unfinished; }
  // Valid until the next ++.
  UStringRef<UTF8> Line() const { return m_text.Ref(); }

 private:
  void ReadLine();

  unsigned char m_buffer[kBufferSize];
  FileReadingPath m_path;
  FileLineLoop m_loop;
  bool m_unfinished = false;
  AutoUString<UTF8> m_text;
};
