#pragma once
// Reads a results file (or a question source file) line by line through a fixed line buffer: a
// line longer than the buffer comes in consecutive pieces, none of its bytes lost between them,
// so that no file is held whole whatever its lines are. Used by the result comparisons of
// ReportFile.

#include <cstdint>
#include <memory>
#include <string_view>

#include "Files/FileIO.h"
#include "Files/FileLocation.h"

class ResultLineReader {
 public:
  // Opens the file (file errors pass on); a piece holds at most `bufferSize` - 1 bytes.
  ResultLineReader(FileLocation const& location, std::size_t bufferSize);
  ResultLineReader(ResultLineReader const&) = delete;
  ResultLineReader& operator=(ResultLineReader const&) = delete;

  // Discards what is left of the current line, then places the first piece of the next one;
  // false when the file has no more lines.
  bool GetNextLine();
  // The next piece of the current line, when the current piece does not end it; false when
  // there is none.
  bool LoadMore();
  // Discards the rest of the current line.
  void Advance();

  // The current piece, with the line break when it ends the line.
  std::string_view Piece() const { return std::string_view(m_piece.get(), m_length); }
  bool PieceEndsLine() const { return m_lineEnded; }

 private:
  bool ReadPiece();
  bool FillChunk();

  FileReadingPath m_path;
  MacintoshPlatform::FileReader m_reader;
  std::size_t m_limit;
  std::unique_ptr<char[]> m_piece;
  std::size_t m_length = 0;
  bool m_lineEnded = true;
  std::unique_ptr<unsigned char[]> m_chunk;
  std::size_t m_chunkAt = 0;
  std::size_t m_chunkFilled = 0;
  bool m_fileEnded = false;
};

// The decimal number at the start of the text up to the first other character; 0 when it does
// not begin with a digit.
std::uint64_t LeadingQuestionId(std::string_view text);
