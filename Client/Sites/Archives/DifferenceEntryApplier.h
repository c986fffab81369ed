#pragma once
// Rebuilds one file from a difference entry of a difference archive: the entry's data is a
// command stream played against the current copy of the file. A command is one byte, whose low
// four bits give the number of count bytes that follow (1 to 4, little-endian) and whose high
// four bits the kind: 0x10 inserts the next count bytes of the entry, 0x20 skips count bytes of
// the current file, 0x40 copies the next count bytes of the current file. The read position in
// the current file only moves forward. The stream must use up the entry's data exactly.

#include <cstdint>

class DataReader;
class ExtractedFileWriter;
class FileReader;

class DifferenceEntryApplier {
 public:
  // Insert and copy data move in pieces of at most this many bytes.
  static constexpr std::uint32_t kPieceSize = 1024;
  // Counts from this value up are refused.
  static constexpr std::uint64_t kCountLimit = std::uint64_t(1) << 31;

  // Reads exactly `length` bytes of commands from the archive. Throws
  // DifferenceCommandNotRecognized, DifferenceCountTooLarge, DifferenceCommandPastEntryEnd, the
  // archive reader's end-of-data error, and the current file's end-of-file error for a copy
  // beyond its end.
  static void Apply(DataReader& archive, std::uint64_t length, FileReader& current, ExtractedFileWriter& output);
};
