/*
 * Packs a payload behind a 12-byte header, as one zlib stream or unchanged, and reads the
 * compressed form back. A writer starts its next receiver, sends the header, passes the payload on
 * while summing it, and at the end returns to the file to store the checksum. The reader pulls
 * input through the decompressor and keeps a small read-ahead, whose emptiness marks the end of
 * the payload. The loop and the whole-file functions build on that reader; the remover handles
 * pushed data and decides from its first 12 bytes.
 */
#include "Files/Containers/FileContainers.h"

#include "Files/FileErrors.h"
#include "Formats/MIME/MessageReader.h"

// The length is given because the literal holds a zero byte, which would end a plain C string:
// seven characters and the zero make 8.
ConstData CompressedFileSignature() { return ConstData("##SC001\0", 8); }
ConstData UncompressedFileSignature() { return ConstData("##SN001\0", 8); }

namespace {
constexpr std::uint64_t kSignatureLength = 8;
}

// --- Writers -----------------------------------------------------------------------------------

ContainerFileWriter::~ContainerFileWriter() = default;

// A null path tells EndContainer that there is no file to return to, also when this writer wrote
// to a file before.
void ContainerFileWriter::Attach(DataReceiver& next) {
  m_next = &next;
  m_path = nullptr;
}

// Only the address of the path is kept, so the path must outlive the container: EndContainer
// writes through it again.
void ContainerFileWriter::Attach(FileWritingPath const& path, unsigned long long offset) {
  m_path = &path;
  m_offset = offset;
  m_next = &m_sink(path, offset);
}

void ContainerFileWriter::StartContainer(ConstData signature) {
  m_checksum.Start();
  m_next->Start();
  unsigned char header[kContainerHeaderLength] = {};
  Data(header, kSignatureLength) << signature;
  m_next->Receive(ConstData(header, sizeof header));
}

void ContainerFileWriter::EndContainer() {
  if (m_path != nullptr) {
    // The checksum is known only now, after the payload. With an offset of 100 the field occupies
    // bytes 108 to 111 of the file.
    unsigned char field[4];
    Data(field, sizeof field) << BigEndian<4>(m_checksum.Checksum());
    FileWriter writer(*m_path, m_offset + kSignatureLength);
    writer << ConstData(field, sizeof field);
  }
  m_next->ReceiveEnd();
}

CompressedFileWriter& CompressedFileWriter::operator()(DataReceiver& next) {
  Attach(next);
  return *this;
}

CompressedFileWriter& CompressedFileWriter::operator()(FileWritingPath const& path,
                                                       unsigned long long offset) {
  Attach(path, offset);
  return *this;
}

void CompressedFileWriter::Start() {
  // A finished compressor takes no more input, so a second container from the same writer needs
  // the reset.
  m_compressor.Reset();
  StartContainer(CompressedFileSignature());
}

void CompressedFileWriter::Receive(ConstData data) {
  // The sum is taken before compression, so it covers the payload and not the zlib bytes.
  m_checksum.Receive(data);
  FilterInto(m_compressor, data, *m_next);
}

void CompressedFileWriter::ReceiveEnd() {
  // The compressor may still hold output; it has to reach the next receiver before EndContainer
  // ends that receiver.
  FlushInto(m_compressor, *m_next);
  EndContainer();
}

UncompressedFileWriter& UncompressedFileWriter::operator()(DataReceiver& next) {
  Attach(next);
  return *this;
}

UncompressedFileWriter& UncompressedFileWriter::operator()(FileWritingPath const& path,
                                                           unsigned long long offset) {
  Attach(path, offset);
  return *this;
}

void UncompressedFileWriter::Start() { StartContainer(UncompressedFileSignature()); }

void UncompressedFileWriter::Receive(ConstData data) {
  m_checksum.Receive(data);
  m_next->Receive(data);
}

void UncompressedFileWriter::ReceiveEnd() { EndContainer(); }

// --- Reader ------------------------------------------------------------------------------------

CompressedFileReader::CompressedFileReader() = default;
CompressedFileReader::CompressedFileReader(DataReader& source) { Start(source); }
CompressedFileReader::CompressedFileReader(FileReadingPath const& path) { Start(path); }
CompressedFileReader::~CompressedFileReader() = default;

CompressedFileReader& CompressedFileReader::operator()(DataReader& source) {
  Start(source);
  return *this;
}

// Keeps a pointer to the source, which must outlive the reading. A limit set earlier stays in
// force.
void CompressedFileReader::Start(DataReader& source) {
  m_source = &source;
  m_count = 0;
  StartReading();
}

void CompressedFileReader::Start(FileReadingPath const& path) {
  m_file.Start(path, 0);
  Start(m_file);
}

void CompressedFileReader::StartReading() {
  m_decompressor.Reset();
  // The pending input points into m_input and belongs to the earlier pass; left in place, it would
  // be fed to the new stream.
  m_pending = ConstBuffer();
  m_readAhead.Rewind();
  unsigned char header[kContainerHeaderLength];
  *m_source >> Data(header, kSignatureLength);
  // The signature is tested before the other 4 header bytes are read, so a foreign source of 8 to
  // 11 bytes is reported as not recognized and not as too short.
  if (!(ConstData(header, kSignatureLength) == CompressedFileSignature()))
    throw FileStartingBytesNotRecognized();
  *m_source >> Data(header + kSignatureLength, kContainerHeaderLength - kSignatureLength);
  m_count += kContainerHeaderLength;
  // Filling the read-ahead here lets Finished answer correctly before the first read, also for an
  // empty payload.
  Decompress(m_readAhead);
}

void CompressedFileReader::Reset() {
  m_count = 0;
  m_source->Reset();
  m_file.SetOffset(0);
  StartReading();
}

// Holds because Start and each read top up the read-ahead until it is full or the zlib stream has
// ended.
bool CompressedFileReader::Finished() const { return m_readAhead.FilledLength() == 0; }

void CompressedFileReader::operator>>(Buffer& buffer) {
  // The count includes the read-ahead. With a limit of 1000 and a payload of 5000 bytes, the count
  // after Start is 12 + 1024 = 1036, so the first read throws.
  if (m_limit != 0 && m_count > m_limit) throw UntrustedByteLimitExceeded();
  std::uint64_t const copied = std::min(m_readAhead.FilledLength(), buffer.RoomLength());
  buffer << m_readAhead.Filled().First(copied);
  // Room is left here only when the whole read-ahead was copied, so these bytes follow on
  // directly. A 3000-byte buffer gets 1024 copied and up to 1976 decompressed in place; a 100-byte
  // buffer is already full, and the read-ahead is then topped up by 100.
  Decompress(buffer);
  m_readAhead.ShiftOut(copied);
  Decompress(m_readAhead);
}

// Fills the target or stops at the end of the zlib stream. Input that was not used stays in
// m_pending for the next call.
void CompressedFileReader::Decompress(Buffer& target) {
  while (!target.Full() && !m_decompressor.Flushed()) {
    if (m_pending.AtEnd() && !m_source->Finished()) {
      Buffer input(Data(m_input, sizeof m_input));
      *m_source >> input;
      m_pending = ConstBuffer(input.Filled());
      // A source that claims more bytes but gives none would make this loop spin.
      if (m_pending.AtEnd()) throw NoMoreData();
    }
    std::uint64_t const before = target.FilledLength();
    if (!m_pending.AtEnd())
      m_decompressor(m_pending, target);
    else
      // The source is used up before the stream's end: zlib reports that it cannot go on.
      m_decompressor.Flush(target);
    m_count += target.FilledLength() - before;
  }
}

// --- Loop and whole files ----------------------------------------------------------------------

CompressedFileReadingLoop::CompressedFileReadingLoop(Data buffer, FileReadingPath const& path)
    : m_buffer(buffer) {
  Start(path);
}

void CompressedFileReadingLoop::Start(FileReadingPath const& path) {
  m_chunkBegin = m_chunkEnd = m_buffer.begin();
  m_reader.Start(path);
  // For an empty payload the chunk stays empty and the reader is finished, so the loop body never
  // runs.
  if (!m_reader.Finished()) Read();
}

CompressedFileReadingLoop& CompressedFileReadingLoop::operator++() {
  // The last chunk is still to be used when the reader finishes, so the loop ends one step later.
  // 5000 bytes through a 2048-byte buffer give chunks of 2048, 2048 and 904; the next step empties
  // the chunk.
  if (m_reader.Finished())
    m_chunkBegin = m_chunkEnd = m_buffer.begin();
  else
    Read();
  return *this;
}

void CompressedFileReadingLoop::Read() {
  Buffer buffer(m_buffer);
  m_reader >> buffer;
  m_chunkBegin = buffer.Start();
  m_chunkEnd = buffer.Cursor();
}

void ReadCompressedFile(FileLocation const& location, DataReceiver& receiver) {
  FileReadingPath path(location);
  unsigned char buffer[2048];
  // The loop reads the header before the receiver is started, so a file with another signature
  // throws with the receiver untouched.
  CompressedFileReadingLoop loop(Data(buffer, sizeof buffer), path);
  receiver.Start();
  for (; loop.Unfinished(); ++loop) receiver.Receive(loop.Chunk());
  receiver.ReceiveEnd();
}

void ReadCompressedFile(FileLocation const& location, LineReceiver& receiver) {
  LineMaker lines(receiver);
  ReadCompressedFile(location, lines);
}

void ReadCompressedFile(FileLocation const& location, MessageReceiver& receiver) {
  MessageMaker message(receiver);
  // The cast selects the overload that splits the payload into lines.
  ReadCompressedFile(location, static_cast<LineReceiver&>(message));
}

void CompressFile(FileLocation const& source, FileLocation const& target) {
  FileWritingPath path(target, FileWritingPath::OpenNewFileOrAsNewFile());
  CompressedFileWriter writer;
  ReadFile(source, writer(path, 0));
  path.Close();
}

void UncompressFile(FileLocation source, FileLocation const& target) {
  FileWritingPath path(target, FileWritingPath::OpenNewFileOrAsNewFile());
  FileDataSink sink;
  ReadCompressedFile(source, sink(path, 0));
  path.Close();
}

// --- Compression remover -----------------------------------------------------------------------

CompressionRemover& CompressionRemover::operator()(DataReceiver& next) {
  m_next = &next;
  return *this;
}

// The next receiver is not started yet: that waits until it is known whether the decompressor
// stands in front of it.
void CompressionRemover::Start() {
  m_head.Rewind();
  m_decided = false;
  m_current = m_next;
}

void CompressionRemover::Receive(ConstData data) {
  if (!m_decided) {
    // The head may arrive in pieces. After 5 bytes, a piece of 20 gives 7 to the head and leaves
    // 13 to pass on.
    std::uint64_t const taken = std::min(m_head.RoomLength(), data.size());
    m_head << data.First(taken);
    data = data.From(taken);
    if (!m_head.Full()) return;
    m_decided = true;
    // For a compressed container the 12 header bytes are dropped; otherwise they were held back
    // and must go on first.
    if (m_head.Filled().StartsWith(CompressedFileSignature())) {
      m_current = &m_decompressor(*m_next);
      m_current->Start();
    } else {
      m_current->Start();
      m_current->Receive(m_head.Filled());
    }
  }
  if (!data.empty()) m_current->Receive(data);
}

void CompressionRemover::ReceiveEnd() {
  // The stream ended before 12 bytes came, so the next receiver still has to be started and given
  // what was held.
  if (!m_decided) {
    m_current->Start();
    if (m_head.FilledLength() != 0) m_current->Receive(m_head.Filled());
  }
  m_current->ReceiveEnd();
}
