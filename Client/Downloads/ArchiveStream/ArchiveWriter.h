#pragma once
// The archive stream: files and folders, each with a relative name ("/" between components, a
// folder's name ending in "/"), a modification time and a size, one after the other, then the
// end marker "_", 0x00. One entry: "2" when the name holds a byte of 0x80 or more (it is UTF-8),
// "_" (a 4-byte size) or "1" (an 8-byte size, for 2^32 bytes or more), the name's length with
// its terminator, the name, 0x00, the time text's length and the time text (UTC,
// "Sun, 01 Jan 2006 00:00:00 +0000"), the size, little-endian, and that many content bytes.
// ArchiveWriter writes the stream either as it is or inside the compressed file container.
// Scanner archives, file-set archives and the extract command share it.

#include <cstdint>
#include <memory>

#include "Core/Exceptions/Exceptions.h"
#include "Core/StringFamily/UStringRef.h"
#include "Core/Streams/DataReceiver.h"
#include "Core/Time.h"

class FileLocation;
class FileWritingPath;
class CompressedFileWriter;
class FileDataSink;

// An entry the stream cannot hold: an empty name, or one of 255 bytes or more.
class ArchiveWriterError : public DebuggableException {};
// A file at or above the writer's largest file size.
class ArchiveWriterFileTooBigError : public ArchiveWriterError {};

class ArchiveWriter {
 public:
  enum Format : int { Compressed = 0, Uncompressed = 1 };
  // Whether the receiving server takes 8-byte sizes.
  enum MaxFileSize : int { Max4GB = 0, Max64Bit = 1 };
  // Whether the receiving server takes UTF-8 names; the entries are the same either way.
  enum FilenameEncoding : int { NoUTF8 = 0, AllowUTF8 = 1 };

  static constexpr std::uint64_t kMaxNameBytes = 254;

  // Into a file the caller has opened: inside the compressed container, or as it is.
  ArchiveWriter(FileWritingPath const& path, Format format, MaxFileSize maxFileSize, FilenameEncoding encoding);
  // Into the caller's receiver, which the writer does not own; under Compressed the container
  // writer goes in front of it.
  ArchiveWriter(DataReceiver& receiver, Format format, MaxFileSize maxFileSize, FilenameEncoding encoding);
  ArchiveWriter(ArchiveWriter const&) = delete;
  ArchiveWriter& operator=(ArchiveWriter const&) = delete;
  ~ArchiveWriter();

  // One entry head. A non-empty name of 255 bytes or more throws ArchiveWriterError before
  // anything is written.
  void WriteHeader(UStringRef<UTF8> const& name, Instant time, std::uint64_t size);
  // A folder entry: the name with "/" added, size 0. An empty name throws ArchiveWriterError.
  void StartDirectory(UStringRef<UTF8> const& name, Instant time);
  // A file entry's head; the caller then passes exactly `size` content bytes to the receiver
  // returned (its Start and ReceiveEnd do nothing). A size at or above the largest file size
  // throws ArchiveWriterFileTooBigError, then an empty name ArchiveWriterError.
  DataReceiver& StartFile(UStringRef<UTF8> const& name, Instant time, std::uint64_t size);
  // A folder's entry (not its contents), or a file's entry with the file's bytes. A file that
  // ends before the length it had when opened throws ArchiveWriterError: the stream is then
  // broken and must be given up.
  void AddFile(FileLocation const& file, UStringRef<UTF8> const& name, Instant time);
  // The end marker; ends the output (finishes the container, closes the stream).
  void End();

  std::uint64_t MaximumFileSize() const { return m_maxFileSize; }

 private:
  void Begin(Format format, DataReceiver* receiver, FileWritingPath const* path);

  std::unique_ptr<CompressedFileWriter> m_compressor;
  std::unique_ptr<FileDataSink> m_sink;
  std::uint64_t m_maxFileSize;
  FilenameEncoding m_encoding;
  DataAppender m_appender;
  DataReceiver* m_output = nullptr;
};

// The archive manager's working files: "Index.txt", "Archive.dat", "Index.tmp".
inline constexpr char gArchIndexFileNameStr[] = "Index.txt";
inline constexpr char gArchFileNameStr[] = "Archive.dat";
inline constexpr char gArchTempFileNameStr[] = "Index.tmp";
// Names beginning with it are work in progress of the archive manager and its upload buffer.
inline constexpr char cMarkerStr[] = "_";

// True for the three working-file names, ignoring ASCII case, and for names beginning with "_".
bool ArchivedReservedName(UStringRef<UTF8> const& name);
