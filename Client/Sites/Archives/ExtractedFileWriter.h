#pragma once
// Writes a file produced from an archive and feeds every byte written to a digest at the same
// time, so that the check needs no second reading of the file. With a buffer, small pieces (the
// commands of a difference entry) are gathered before they reach the file. The file may not grow
// past the length the list gives it: a difference entry can expand far beyond what its archive
// holds, and a file longer than listed could never be kept anyway.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "Core/Bytes.h"
#include "Files/FileIO.h"

class DataReceiver;

class ExtractedFileWriter {
 public:
  // The digest receiver is started here; a buffer size of 0 writes every piece straight through.
  ExtractedFileWriter(FileWritingPath const& path, DataReceiver& digest, std::size_t bufferSize,
                      std::uint64_t maxLength);
  ExtractedFileWriter(ExtractedFileWriter const&) = delete;
  ExtractedFileWriter& operator=(ExtractedFileWriter const&) = delete;

  // Throws ArchiveFileLongerThanListed, writing nothing of the piece, when the piece would take
  // the file past its length limit.
  void Write(ConstData bytes);
  // Writes what the buffer holds and ends the digest.
  void Finish();

  std::uint64_t Written() const { return m_written; }

 private:
  void Flush();

  FileWriter m_writer;
  DataReceiver& m_digest;
  std::vector<unsigned char> m_buffer;
  std::size_t m_filled = 0;
  std::uint64_t m_written = 0;
  std::uint64_t m_maxLength;
};
