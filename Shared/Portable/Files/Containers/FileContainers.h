#pragma once
// The compressed ("##SC001") and plain ("##SN001") file containers. Both begin with the same
// 12-byte header: the seven signature characters and a zero byte, then the CRC-32/BZIP2 of the
// payload, most significant byte first, or four zero bytes when the container was not written to
// a file (the field is filled in afterwards, which a stream cannot do). The compressed payload is
// one zlib stream running to the end of the container; the plain payload follows unchanged.
// Readers do not test the checksum.

#include <cstdint>

#include "Core/Streams/DataReceiver.h"
#include "Core/Streams/LineReceiver.h"
#include "Crypto/Checksum/ChecksumReceiver.h"
#include "Files/Containers/ZlibFilter.h"
#include "Files/DataReader.h"
#include "Files/FileIO.h"
#include "Files/FileLocation.h"

class MessageReceiver;

inline constexpr std::uint64_t kContainerHeaderLength = 12;
// The signatures, zero byte included.
ConstData CompressedFileSignature();
ConstData UncompressedFileSignature();

class FileStartingBytesNotRecognized : public FormatError {};

// What the two writers share: where the container goes, and the checksum of the payload.
class ContainerFileWriter : public DataReceiver {
 public:
  using DataReceiver::Receive;
  ContainerFileWriter(ContainerFileWriter const&) = delete;
  ContainerFileWriter& operator=(ContainerFileWriter const&) = delete;

 protected:
  ContainerFileWriter() = default;
  ~ContainerFileWriter() override;

  void Attach(DataReceiver& next);
  void Attach(FileWritingPath const& path, unsigned long long offset);
  // Resets the checksum, starts the next receiver and passes the header with a zero checksum.
  void StartContainer(ConstData signature);
  // Fills in the checksum when writing to a file, then ends the next receiver.
  void EndContainer();

  DataReceiver* m_next = nullptr;
  FileWritingPath const* m_path = nullptr;
  unsigned long long m_offset = 0;
  FileDataSink m_sink;
  ChecksumReceiver m_checksum;
};

class CompressedFileWriter : public ContainerFileWriter {
 public:
  CompressedFileWriter() = default;
  // The container goes to a receiver; its checksum field stays zero.
  CompressedFileWriter& operator()(DataReceiver& next);
  // The container goes into the file from the offset, and its checksum is filled in at the end.
  CompressedFileWriter& operator()(FileWritingPath const& path, unsigned long long offset);

  void Start() override;
  void Receive(ConstData data) override;
  void ReceiveEnd() override;

 private:
  ZlibCompressor m_compressor;
};

class UncompressedFileWriter : public ContainerFileWriter {
 public:
  UncompressedFileWriter() = default;
  UncompressedFileWriter& operator()(DataReceiver& next);
  UncompressedFileWriter& operator()(FileWritingPath const& path, unsigned long long offset);

  void Start() override;
  void Receive(ConstData data) override;
  void ReceiveEnd() override;
};

// Reads the payload of a compressed container from another reader or from a file.
class CompressedFileReader : public DataReader {
 public:
  static constexpr std::size_t kInputSize = 32768;
  static constexpr std::size_t kReadAheadSize = 1024;

  using DataReader::operator>>;
  CompressedFileReader();
  explicit CompressedFileReader(DataReader& source);
  explicit CompressedFileReader(FileReadingPath const& path);
  CompressedFileReader(CompressedFileReader const&) = delete;
  CompressedFileReader& operator=(CompressedFileReader const&) = delete;
  ~CompressedFileReader() override;

  CompressedFileReader& operator()(DataReader& source);
  // Read the header (FileStartingBytesNotRecognized for another signature, NoMoreData for a
  // source shorter than the header) and the first bytes of the payload.
  void Start(DataReader& source);
  void Start(FileReadingPath const& path);

  // The most bytes (header included) the reader may produce; 0, the default, sets no limit.
  // Data from elsewhere is read with a limit, so that a small container cannot expand without
  // bound.
  void SetLimit(std::uint64_t limit) { m_limit = limit; }
  // 12 for the header plus every decompressed byte produced.
  std::uint64_t Count() const { return m_count; }

  // Back to the first byte of the payload: the source is reset and the header read again, with a
  // fresh zlib stream and empty buffers, so that a second pass reads what the first read.
  void Reset() override;
  // True when the whole payload has been delivered.
  bool Finished() const override;
  // Throws UntrustedByteLimitExceeded once more than the limit has been produced.
  void operator>>(Buffer& buffer) override;

 private:
  void StartReading();
  void Decompress(Buffer& target);

  ZlibDecompressor m_decompressor;
  FileReader m_file;
  unsigned char m_input[kInputSize];
  ConstBuffer m_pending;
  BufferOfSize<kReadAheadSize> m_readAhead;
  std::uint64_t m_limit = 0;
  std::uint64_t m_count = 0;
  DataReader* m_source = nullptr;
};

// Reads a compressed file chunk by chunk through the caller's buffer:
//   for (CompressedFileReadingLoop loop(buffer, path); loop.Unfinished(); ++loop) use(loop.Chunk());
class CompressedFileReadingLoop {
 public:
  explicit CompressedFileReadingLoop(Data buffer) : m_buffer(buffer) {}
  CompressedFileReadingLoop(Data buffer, FileReadingPath const& path);
  CompressedFileReadingLoop(CompressedFileReadingLoop const&) = delete;
  CompressedFileReadingLoop& operator=(CompressedFileReadingLoop const&) = delete;

  void Start(FileReadingPath const& path);
  bool Unfinished() const { return m_chunkEnd != m_chunkBegin || !m_reader.Finished(); }
  ConstData Chunk() const { return ConstData(m_chunkBegin, m_chunkEnd); }
  CompressedFileReadingLoop& operator++();
  CompressedFileReader& Reader() { return m_reader; }

 private:
  void Read();

  Data m_buffer;
  unsigned char const* m_chunkBegin = nullptr;
  unsigned char const* m_chunkEnd = nullptr;
  CompressedFileReader m_reader;
};

// The payload of a compressed file into a receiver (started and ended here), split into lines
// for a line receiver, read as a message for a message receiver.
void ReadCompressedFile(FileLocation const& location, DataReceiver& receiver);
void ReadCompressedFile(FileLocation const& location, LineReceiver& receiver);
void ReadCompressedFile(FileLocation const& location, MessageReceiver& receiver);
// The source file as a compressed container in the target (made, or emptied when present).
void CompressFile(FileLocation const& source, FileLocation const& target);
// The payload of the compressed source file into the target (made, or emptied when present).
void UncompressFile(FileLocation source, FileLocation const& target);

// Passes a stream on without the compression when it is a compressed container, unchanged
// otherwise (a plain container keeps its header). The first 12 bytes decide; a stream of fewer
// bytes passes unchanged.
class CompressionRemover : public DataReceiver {
 public:
  using DataReceiver::Receive;
  CompressionRemover() = default;
  CompressionRemover& operator()(DataReceiver& next);
  void Start() override;
  void Receive(ConstData data) override;
  void ReceiveEnd() override;

 private:
  DataReceiver* m_next = nullptr;
  DataReceiver* m_current = nullptr;
  BufferOfSize<kContainerHeaderLength> m_head;
  bool m_decided = false;
  ZlibDecompressingDataMaker m_decompressor;
};
