#pragma once
// A write buffer for a file produced in one pass and often read back at once: the data stays in
// memory up to the capacity, and the file is made only when the data outgrows it or when asked
// for. Unless kept, the file is removed with the object. Main thread only.

#include <cstdint>
#include <memory>

#include "Core/Buffers.h"
#include "Core/Bytes.h"
#include "Files/FileIO.h"
#include "Files/FileLocation.h"

class MemoryFile {
 public:
  // A capacity of 0 counts as 1.
  MemoryFile(FileLocation location, std::uint32_t capacity);
  MemoryFile(MemoryFile const&) = delete;
  MemoryFile& operator=(MemoryFile const&) = delete;
  // Removes the file unless WriteToFile kept it; failures are swallowed.
  ~MemoryFile();

  // Back to offset 0: reads start again, writes overwrite and shorten the length (and the
  // file, once the data is in one).
  void Start() { m_position = 0; }
  // To the end: the next write appends.
  void End() { m_position = m_length; }
  // A failure while writing the file removes it and passes on; RequiredValueWouldOverflow
  // beyond 32 bits. Once the data has spilled and the file is closed (kept, or removed after a
  // failure), FileNotOpenError: the buffer no longer holds the data.
  MemoryFile& operator<<(ConstData data);
  // Makes the file hold the data and keeps it; FileNotOpenError as for writing.
  void WriteToFile();
  // EndOfFileError past the length; FileNotOpenError as for writing.
  void operator>>(Buffer& buffer);
  bool Finished() const { return m_position >= m_length; }
  bool Unfinished() const { return m_position < m_length; }
  std::uint32_t Length() const { return m_length; }
  bool Spilled() const { return m_path.IsOpen(); }

 private:
  void WriteFile(ConstData data);
  void Discard() noexcept;
  void RequireData() const;

  FileLocation m_location;
  std::uint32_t m_position = 0;
  std::uint32_t m_length = 0;
  std::uint32_t m_capacity;
  std::unique_ptr<unsigned char[]> m_buffer;
  FileWritingPath m_path;
  bool m_keep = false;
  // The data went to the file: the buffer holds at most its first bytes, and those may have
  // been overwritten in the file since.
  bool m_inFile = false;
};
