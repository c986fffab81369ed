#include "Client/Downloads/ArchiveStream/ArchiveWriter.h"

#include <algorithm>
#include <string_view>

#include "Core/Ascii/Ascii.h"
#include "Core/Bytes.h"
#include "Core/Parsing/TimeText.h"
#include "Files/Containers/FileContainers.h"
#include "Files/FileIO.h"
#include "Files/FileInfo.h"
#include "Files/FileLocation.h"

namespace {

bool IsASCII(std::string_view text) {
  return std::none_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
}

bool EqualASCIICase(std::string_view a, std::string_view b) {
  return Ascii::EqualIgnoringCase(ConstData(a), ConstData(b));
}

void AppendLittleEndian(std::string& out, std::uint64_t value, unsigned width) {
  for (unsigned i = 0; i < width; ++i) out.push_back(char((value >> (8 * i)) & 0xFF));
}

}  // namespace

ArchiveWriter::ArchiveWriter(FileWritingPath const& path, Format format, MaxFileSize maxFileSize,
                             FilenameEncoding encoding)
    : m_maxFileSize(maxFileSize == Max64Bit ? UINT64_MAX : std::uint64_t(UINT32_MAX)), m_encoding(encoding) {
  Begin(format, nullptr, &path);
}

ArchiveWriter::ArchiveWriter(DataReceiver& receiver, Format format, MaxFileSize maxFileSize,
                             FilenameEncoding encoding)
    : m_maxFileSize(maxFileSize == Max64Bit ? UINT64_MAX : std::uint64_t(UINT32_MAX)), m_encoding(encoding) {
  Begin(format, &receiver, nullptr);
}

ArchiveWriter::~ArchiveWriter() = default;

void ArchiveWriter::Begin(Format format, DataReceiver* receiver, FileWritingPath const* path) {
  if (format == Compressed) {
    m_compressor = std::make_unique<CompressedFileWriter>();
    if (receiver)
      (*m_compressor)(*receiver);
    else
      (*m_compressor)(*path, 0);
    m_output = m_compressor.get();
  } else if (receiver) {
    m_output = receiver;
  } else {
    m_sink = std::make_unique<FileDataSink>();
    (*m_sink)(*path, 0);
    m_output = m_sink.get();
  }
  m_appender(*m_output);
  m_output->Start();
}

void ArchiveWriter::WriteHeader(UStringRef<UTF8> const& name, Instant time, std::uint64_t size) {
  std::string_view const bytes = AsStringView(name);
  if (bytes.size() > kMaxNameBytes) throw ArchiveWriterError();
  ConstDataOfCapacity<31> const timeText = TimeToText(time, TimeZone(0));
  std::string head;
  head.reserve(bytes.size() + 64);
  if (!IsASCII(bytes)) head.push_back('2');
  bool const wide = size > std::uint64_t(UINT32_MAX);
  head.push_back(wide ? '1' : '_');
  head.push_back(char(bytes.size() + 1));
  head.append(bytes);
  head.push_back('\0');
  ConstData const timeBytes(timeText);
  head.push_back(char(timeBytes.size()));
  head.append(reinterpret_cast<char const*>(timeBytes.begin()), timeBytes.size());
  AppendLittleEndian(head, size, wide ? 8 : 4);
  m_output->Receive(ConstData(reinterpret_cast<unsigned char const*>(head.data()), head.size()));
}

void ArchiveWriter::StartDirectory(UStringRef<UTF8> const& name, Instant time) {
  if (name.empty()) throw ArchiveWriterError();
  std::string folder(AsStringView(name));
  folder.push_back('/');
  WriteHeader(UTF8Ref(folder), time, 0);
}

DataReceiver& ArchiveWriter::StartFile(UStringRef<UTF8> const& name, Instant time, std::uint64_t size) {
  if (size >= m_maxFileSize) throw ArchiveWriterFileTooBigError();
  if (name.empty()) throw ArchiveWriterError();
  WriteHeader(name, time, size);
  return m_appender;
}

void ArchiveWriter::AddFile(FileLocation const& file, UStringRef<UTF8> const& name, Instant time) {
  if (file.IsDirectory()) {
    StartDirectory(name, time);
    return;
  }
  FileReadingPath path(file);
  std::uint64_t const length = path.Length();
  DataReceiver& content = StartFile(name, time, length);
  FileReader reader;
  reader.Start(path, 0, length);
  unsigned char chunk[16384];
  std::uint64_t left = length;
  while (left > 0) {
    Buffer buffer(Data(chunk, chunk + std::min<std::uint64_t>(left, sizeof chunk)));
    reader >> buffer;
    if (buffer.FilledLength() == 0) throw ArchiveWriterError();
    content.Receive(buffer.Filled());
    left -= buffer.FilledLength();
  }
}

void ArchiveWriter::End() {
  static unsigned char const kEnd[2] = {'_', 0};
  m_output->Receive(ConstData(kEnd, kEnd + 2));
  m_output->ReceiveEnd();
}

bool ArchivedReservedName(UStringRef<UTF8> const& name) {
  std::string_view const text = AsStringView(name);
  return EqualASCIICase(text, gArchIndexFileNameStr) || EqualASCIICase(text, gArchFileNameStr) ||
         EqualASCIICase(text, gArchTempFileNameStr) || text.starts_with(cMarkerStr);
}
