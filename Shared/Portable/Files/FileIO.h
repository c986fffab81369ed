#pragma once
// Open files and the reading and writing of their bytes. Paths (FileReadingPath,
// FileWritingPath) own an open file; readers and writers (FileReader, FileWriter) are bound to a
// path without owning it, keep their own offset and give it with every call, so several of them
// may share one path. FileReadingLoop, ReadFile and ReadFileRange stream a file in chunks into
// the system's receivers; FileDataReceiver and FileDataSink fill a file from them.
//
// Files are opened close-on-exec at the open itself, so that a child process started by another
// thread at the same moment inherits none of them. Reads and writes go straight to the
// descriptor (pread, pwrite): no user-space buffer stands between two readers and writers of one
// path, and a write fails at once when the disk is full.
//
// Every failure of the operating system becomes a file error (Files/FileErrors.h) through one of
// three fixed tables (the ThrowError members): the class tells what went wrong, and the error
// carries the location of the path and the error number, so that its text says where and why.
//
// Writing follows a symbolic link at the location, as an administrator who keeps a
// configuration or log file as a link expects, except where following could be abused: a link in
// a folder that users other than the agent can write is refused (SymbolicLinkRefused), unless the
// folder is sticky and the agent owns the link; and a caller that writes under a base named by
// outside input (extraction, downloads; see MakeSafeSubLocationNoFollow) asks for every final
// link to be refused with FinalLink::Refuse.
//
// Paths, readers and writers belong to one thread.

#include <cstdint>

#include "Core/Buffers.h"
#include "Core/Bytes.h"
#include "Core/NullOr.h"
#include "Core/Range.h"
#include "Core/Streams/DataReceiver.h"
#include "Core/Streams/LineReceiver.h"
#include "Files/DataReader.h"
#include "Files/FileLocation.h"
#include "Strings/IANANamedTextEncoding.h"

// Whether an open follows a symbolic link at the location itself (links in the folders on the
// way are always followed).
enum class FinalLink {
  // Reading follows it; writing follows it unless the folder holding it is open to other users.
  FollowUnlessFolderShared,
  // Never followed: for locations under a base named by outside input.
  Refuse,
};

// Whether a symbolic link at the path may be followed for writing (see the top of this file);
// also for callers that create or replace an entry themselves.
bool FinalLinkMayBeFollowed(char const* path);

// Opening, for reading, a file that users name or place (the inspectors' files, read as root):
// only a regular file is opened. Whatever else stands at the path, also behind a symbolic link,
// is looked at without being opened, since the open itself is what does harm: a FIFO without a
// writer blocks it, and a device's driver acts on it (a watchdog arms, a serial line raises its
// control lines) before any check of an open descriptor could refuse the device.
struct RegularFileOpening {
  // Open for reading, close-on-exec, with blocking reads; the caller's to close. -1 when
  // refused or failed.
  int descriptor = -1;
  // The system's error number when the item could not be reached or opened; 0 otherwise.
  int error = 0;
  // Something other than a regular file stands there (a folder too); nothing was opened.
  bool notRegular = false;
  // Of those, a folder.
  bool folder = false;
  // The opened file's length, from the look that found it regular.
  std::uint64_t length = 0;
};
RegularFileOpening OpenRegularFileForReading(char const* path);
// What it falls back on where the kernel's list of the process's descriptors cannot be reached:
// the path opened without waiting, and kept only when what was opened is a regular file. A
// device has seen its open by then.
RegularFileOpening OpenCheckedForReading(char const* path);

namespace MacintoshPlatform {

class FileReadingPath {
 public:
  FileReadingPath() = default;
  FileReadingPath(FileReadingPath const&) = delete;
  FileReadingPath& operator=(FileReadingPath const&) = delete;
  // Closes the file; a failure there is swallowed.
  ~FileReadingPath();

  // Examines the location, then opens it with the open(2) flags given (close-on-exec is always
  // added). A location that cannot be examined throws FileNotFoundError, a folder NotAFileError
  // (-1302); an open path is closed first; other failures go through the table. Creating flags
  // skip the examination: the open itself then decides. A final symbolic link that must not be
  // followed (see FinalLink) throws SymbolicLinkRefused. A created file gets the mode less the
  // umask.
  void OpenInternal(::FileLocation const& location, int openFlags,
                    FinalLink finalLink = FinalLink::FollowUnlessFolderShared, unsigned newFileMode = 0666);
  // Opens the location for reading through OpenRegularFileForReading (see above); an open path
  // is closed first. Anything but a regular file throws NotAFileError (-1302) without being
  // opened; a location that cannot be examined FileNotFoundError; other failures go through
  // the table.
  void OpenRegularFile(::FileLocation const& location);
  // Closes the file when it is open; a failure of close goes through the table.
  void Close();
  bool IsOpen() const { return m_open; }
  // The file's size now. Throws FileNotOpenError when the path is not open.
  std::uint64_t Length() const;
  // The file's size as the open found it, for a caller that reads the file straight after
  // opening it and so need not ask again; 0 when the path is not open.
  std::uint64_t LengthAtOpen() const { return m_open ? m_lengthAtOpen : 0; }
  // The open descriptor; -1 when closed.
  int Descriptor() const { return m_descriptor; }
  // Copied from the location at the open; readers of text lines take it as the file's encoding.
  NullOr<IANANamedTextEncoding> const& ContentEncoding() const { return m_contentEncoding; }
  // The location opened last; the empty location before the first open.
  ::FileLocation const& Location() const { return m_location; }

  // The table of opening, closing, truncating and flushing: an error number to a file error,
  // made with the location when one is given and the error number as its code. 0 raises nothing.
  static void ThrowError(int error, ::FileLocation const* location = nullptr);

 private:
  ::FileLocation m_location;
  int m_descriptor = -1;
  bool m_open = false;
  std::uint64_t m_lengthAtOpen = 0;
  NullOr<IANANamedTextEncoding> m_contentEncoding;
};

class FileWritingPath {
 public:
  FileWritingPath() = default;

  // Truncates or extends the file. Failures (a negative length among them) go through the
  // reading-path table.
  void SetLength(long long length);
  // Writes are unbuffered, so there is nothing to push to the system; only a closed path is
  // refused (FileNotOpenError) so that callers learn of it.
  void Flush() const;
  // The file systems that needed this are not found on this platform.
  void FlushOnBrokenFilesystemsWithRetry(::FileLocation const& location, FileRetryLog const& log) const;
  void Close() { m_path.Close(); }
  bool IsOpen() const { return m_path.IsOpen(); }
  std::uint64_t Length() const { return m_path.Length(); }

  MacintoshPlatform::FileReadingPath const& ReadingPath() const { return m_path; }

 protected:
  MacintoshPlatform::FileReadingPath m_path;
};

class FileReader {
 public:
  FileReader() = default;
  // Binds to the path and takes the file's length now.
  void Start(MacintoshPlatform::FileReadingPath const& path, std::uint64_t offset);
  // The same with the length the caller has just taken of the open file.
  void Start(MacintoshPlatform::FileReadingPath const& path, std::uint64_t offset, std::uint64_t length);

  // Fills as much of the room as the file holds from the offset, fewer bytes at its end.
  void Read(Buffer& buffer);
  // Exactly the range's size, or EndOfFileError; the offset advances by what was read.
  void Read(Data range);

  std::uint64_t Offset() const { return m_offset; }
  void SetOffset(std::uint64_t offset) { m_offset = offset; }
  // The length taken at Start.
  std::uint64_t Length() const { return m_length; }

  // The reading table.
  static void ThrowError(int error, ::FileLocation const* location = nullptr);

 private:
  // Reads into the room until it is full, the file ends or an error stops it; the count read.
  std::uint64_t ReadAt(unsigned char* begin, std::uint64_t size);

  MacintoshPlatform::FileReadingPath const* m_path = nullptr;
  std::uint64_t m_offset = 0;
  std::uint64_t m_length = 0;
};

class FileWriter {
 public:
  FileWriter() = default;
  void Start(MacintoshPlatform::FileReadingPath const& path, std::uint64_t offset);
  // Writes all the bytes at the offset and advances it.
  void Write(ConstData bytes);
  std::uint64_t Offset() const { return m_offset; }

  // The writing table.
  static void ThrowError(int error, ::FileLocation const* location = nullptr);

 private:
  MacintoshPlatform::FileReadingPath const* m_path = nullptr;
  std::uint64_t m_offset = 0;
};

}  // namespace MacintoshPlatform

// ---------------------------------------------------------------------------------------------
// Paths.

class FileReadingPath : public MacintoshPlatform::FileReadingPath {
 public:
  FileReadingPath() = default;
  // The flag has no effect; it is kept for the callers that pass it.
  explicit FileReadingPath(FileLocation const& location, bool unused = false);
  void OpenExisting(FileLocation const& location, bool unused = false);
};

class FileWritingPath : public MacintoshPlatform::FileWritingPath {
 public:
  // The modes. Every open is for reading and writing; none truncates but OpenNewOrAsNew.
  // The file must exist.
  struct OpenExistingFile {};
  // Creates the file; anything standing at the location throws FileFoundError (with the
  // location), a symbolic link included, dangling or not.
  struct OpenNewFile {};
  // Creates the file when nothing stands there, otherwise opens it with its content.
  struct OpenExistingFileOrNewFile {};
  // As above, then truncates it to nothing.
  struct OpenNewFileOrAsNewFile {};

  // New files get the mode 0666 less the umask. A symbolic link at the location is followed
  // or refused as FinalLink says (see the top of this file).
  FileWritingPath() = default;
  explicit FileWritingPath(FileLocation const& location);
  FileWritingPath(FileLocation const& location, OpenExistingFile,
                  FinalLink finalLink = FinalLink::FollowUnlessFolderShared);
  FileWritingPath(FileLocation const& location, OpenNewFile,
                  FinalLink finalLink = FinalLink::FollowUnlessFolderShared);
  FileWritingPath(FileLocation const& location, OpenExistingFileOrNewFile,
                  FinalLink finalLink = FinalLink::FollowUnlessFolderShared);
  FileWritingPath(FileLocation const& location, OpenNewFileOrAsNewFile,
                  FinalLink finalLink = FinalLink::FollowUnlessFolderShared);

  void OpenExisting(FileLocation const& location, FinalLink finalLink = FinalLink::FollowUnlessFolderShared);
  void OpenNew(FileLocation const& location, FinalLink finalLink = FinalLink::FollowUnlessFolderShared);
  // As above; the new file gets this mode less the umask, for files others must not read.
  void OpenNew(FileLocation const& location, unsigned newFileMode,
               FinalLink finalLink = FinalLink::FollowUnlessFolderShared);
  void OpenExistingOrNew(FileLocation const& location,
                         FinalLink finalLink = FinalLink::FollowUnlessFolderShared);
  // As above; a new file gets this mode less the umask, for files others must not read.
  void OpenExistingOrNew(FileLocation const& location, unsigned newFileMode,
                         FinalLink finalLink = FinalLink::FollowUnlessFolderShared);
  void OpenNewOrAsNew(FileLocation const& location,
                      FinalLink finalLink = FinalLink::FollowUnlessFolderShared);
};

// ---------------------------------------------------------------------------------------------
// Readers and writers.

class FileReader : public DataReader {
 public:
  FileReader() = default;
  FileReader(FileReadingPath const& path, unsigned long long offset) { Start(path, offset); }
  FileReader(FileWritingPath const& path, unsigned long long offset) { Start(path, offset); }

  // Binds to the path, takes the file's length and sets the offset.
  void Start(FileReadingPath const& path, unsigned long long offset);
  void Start(FileWritingPath const& path, unsigned long long offset);
  // The same with the length the caller has just taken of the open file.
  void Start(FileReadingPath const& path, unsigned long long offset, unsigned long long length);

  void Reset() override { m_reader.SetOffset(0); }
  // True when the offset has reached the length taken at the start.
  bool Finished() const override { return m_reader.Offset() >= m_reader.Length(); }
  void operator>>(Buffer& buffer) override { m_reader.Read(buffer); }
  // Exactly the range's size, or EndOfFileError.
  void operator>>(Data range) override { m_reader.Read(range); }

  unsigned long long Offset() const { return m_reader.Offset(); }
  void SetOffset(unsigned long long offset) { m_reader.SetOffset(offset); }
  unsigned long long Length() const { return m_reader.Length(); }

 private:
  MacintoshPlatform::FileReader m_reader;
};

class FileWriter {
 public:
  // Starts at the file's length as it is when the writer is made.
  struct WritePositionEndOfFile {};

  FileWriter() = default;
  FileWriter(FileWritingPath const& path, unsigned long long offset) { Start(path, offset); }
  FileWriter(FileWritingPath const& path, WritePositionEndOfFile);
  virtual ~FileWriter();

  void Start(FileWritingPath const& path, unsigned long long offset);

  // Writes all the bytes at the offset and advances it.
  virtual FileWriter& operator<<(ConstData bytes);
  FileWriter& operator<<(UStringRef<UTF8> const& text) { return *this << ConstData(text); }

  unsigned long long Offset() const { return m_writer.Offset(); }

 private:
  MacintoshPlatform::FileWriter m_writer;
};

// ---------------------------------------------------------------------------------------------
// Chunked reading.

// Reads the bytes from a start offset to an end offset (the file's length when none is given)
// chunk by chunk through the caller's buffer:
//   for (FileReadingLoop loop(buffer, path, start); loop.Unfinished(); ++loop) use(loop.Chunk());
// The end is fixed at the start. A file that ends before it, also one that shrinks while it is
// read, throws FileReadingLoopEndOfFileError when the loop arrives at its end; so does a start
// beyond the end.
class FileReadingLoop {
 public:
  // An idle loop: finished until started.
  explicit FileReadingLoop(Data buffer) : m_buffer(buffer) {}
  FileReadingLoop(Data buffer, FileReadingPath const& path, unsigned long long start);
  FileReadingLoop(Data buffer, FileReadingPath const& path, unsigned long long start, unsigned long long end);
  FileReadingLoop(Data buffer, FileReadingPath const& path, Range<unsigned long long> range);
  FileReadingLoop(FileReadingLoop const&) = delete;
  FileReadingLoop& operator=(FileReadingLoop const&) = delete;

  // Each reads the first chunk, when there is one.
  void Start(FileReadingPath const& path, unsigned long long start);
  void Start(FileReadingPath const& path, unsigned long long start, unsigned long long end);
  void Start(FileReadingPath const& path, Range<unsigned long long> range);

  bool Unfinished() const { return m_remaining != 0; }
  bool Finished() const { return m_remaining == 0; }
  // The bytes of the buffer the last read filled.
  ConstData Chunk() const { return ConstData(m_chunkBegin, m_chunkEnd); }
  // Moves to the next chunk.
  FileReadingLoop& operator++();

 private:
  void ReadChunk();

  Data m_buffer;
  FileReader m_reader;
  unsigned char const* m_chunkBegin = nullptr;
  unsigned char const* m_chunkEnd = nullptr;
  unsigned long long m_remaining = 0;
};

// ---------------------------------------------------------------------------------------------
// Receivers over files.

// Writes a stream through a writer; Start and ReceiveEnd do nothing.
class FileDataReceiver : public DataReceiver {
 public:
  using DataReceiver::Receive;
  explicit FileDataReceiver(FileWriter& writer) : m_writer(&writer) {}
  void Start() override;
  void Receive(ConstData data) override;
  void ReceiveEnd() override;

 private:
  FileWriter* m_writer;
};

// Writes a stream into a file from an offset: the call operator binds the path and offset,
// Start starts the writer there.
class FileDataSink : public DataReceiver {
 public:
  // 0 (the default) flushes the path at ReceiveEnd; any other value does not.
  enum FlushMode : int { FlushAtEnd = 0, NoFlush = 1 };

  using DataReceiver::Receive;
  FileDataSink() = default;
  explicit FileDataSink(FlushMode mode) : m_flushMode(mode) {}
  FileDataSink& operator()(FileWritingPath const& path, unsigned long long offset);
  void Start() override;
  void Receive(ConstData data) override;
  void ReceiveEnd() override;

 private:
  FileWritingPath const* m_path = nullptr;
  unsigned long long m_offset = 0;
  FileWriter m_writer;
  FlushMode m_flushMode = FlushAtEnd;
};

// Writes a line stream into a file of its own, with every line break replaced by one chosen
// text; the file is closed when the closer is destroyed (or by Close, which reports failures).
class FileWriterCloser : public LineReceiver, public LineBreakReplacements {
 public:
  // Opens the location anew (OpenNewOrAsNew). The break text must outlive the closer: one of
  // the five it inherits.
  FileWriterCloser(FileLocation const& location, ConstData lineBreak);

  // Starts writing at offset 0.
  void Start(unsigned long long position) override;
  void Receive(ConstData text) override;
  void ReceiveLineBreak(Range<unsigned long long> lineBreak) override;
  void ReceiveEnd(unsigned long long position) override;

  void Close() { m_path.Close(); }

 private:
  FileWritingPath m_path;
  FileWriter m_writer;
  ConstData m_lineBreak;
};

// ---------------------------------------------------------------------------------------------
// Whole files into receivers.

// Where ReadFile gives way to other work: the caller's implementation may pause the thread to
// keep it to its share of the processor. Whatever Balance throws ends the reading.
class CpuBudget {
 public:
  virtual ~CpuBudget();
  virtual void Balance() = 0;
};

// Start, the file's bytes from the start offset to the end offset (its length when none is
// given) in chunks of 4,096 with the budget's Balance after each, ReceiveEnd. A failure passes
// through and the receiver gets no ReceiveEnd.
void ReadFile(FileLocation const& location, DataReceiver& receiver, unsigned long long start = 0,
              CpuBudget* budget = nullptr);
void ReadFile(FileLocation const& location, DataReceiver& receiver, unsigned long long start,
              unsigned long long end, CpuBudget* budget = nullptr);
// The same split into lines.
void ReadFile(FileLocation const& location, LineReceiver& receiver, unsigned long long start = 0);
void ReadFile(FileLocation const& location, LineReceiver& receiver, unsigned long long start,
              unsigned long long end);

// Start, the bytes of the range in chunks of at most 4,096, ReceiveEnd. Reading stops early
// where the file ends (the length the reader took when it was started).
void ReadFileRange(FileReader& reader, Range<unsigned long long> const& range, DataReceiver& receiver);
