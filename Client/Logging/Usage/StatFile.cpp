#include "Client/Logging/Usage/StatFile.h"

#include <algorithm>
#include <cstring>

#include "Core/Ascii/Ascii.h"
#include "Core/Overflow.h"
#include "Strings/EncodingValidation.h"

namespace {

std::uint32_t Read32(unsigned char const* p) {
  return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

std::uint64_t Read64(unsigned char const* p) { return std::uint64_t(Read32(p)) | std::uint64_t(Read32(p + 4)) << 32; }

void Put32(std::string& out, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(char(value >> (8 * i) & 0xFF));
}

void Put64(std::string& out, std::uint64_t value) {
  Put32(out, std::uint32_t(value));
  Put32(out, std::uint32_t(value >> 32));
}

// The first 76 bytes are common to versions 4, 5 and 6.
StatRecord ReadRecord(unsigned char const* p) {
  StatRecord record;
  record.launches = std::int32_t(Read32(p));
  record.firstSeen = std::int64_t(Read64(p + 4));
  record.runStart = std::int64_t(Read64(p + 12));
  record.lastSeen = std::int64_t(Read64(p + 20));
  record.runningTime = std::int64_t(Read64(p + 28));
  record.size = Read64(p + 36);
  char const* const variant = reinterpret_cast<char const*>(p + 44);
  record.variant.assign(variant, strnlen(variant, StatFile::kVariantBytes));
  return record;
}

void PutRecord(std::string& out, StatRecord const& record) {
  Put32(out, std::uint32_t(record.launches));
  Put64(out, std::uint64_t(record.firstSeen));
  Put64(out, std::uint64_t(record.runStart));
  Put64(out, std::uint64_t(record.lastSeen));
  Put64(out, std::uint64_t(record.runningTime));
  Put64(out, record.size);
  std::string variant = record.variant.substr(0, StatFile::kVariantBytes);
  variant.resize(StatFile::kVariantBytes, '\0');
  out += variant;
  Put64(out, 0);
}

}  // namespace

namespace StatFile {

StatFileContent Parse(ConstData bytes, bool withTrailer) {
  std::uint64_t const size = bytes.size();
  unsigned char const* const p = bytes.begin();
  StatFileContent content;
  if (size == 40) {
    content.version = 3;
    StatRecord record;
    record.launches = std::int32_t(Read32(p + 4));
    record.firstSeen = std::int64_t(Read64(p + 8));
    record.runStart = std::int64_t(Read64(p + 16));
    record.lastSeen = std::int64_t(Read64(p + 24));
    record.runningTime = std::int64_t(Read64(p + 32));
    content.records.push_back(std::move(record));
    return content;
  }
  if (size == 80) {
    content.version = 4;
    content.records.push_back(ReadRecord(p + 4));
    return content;
  }
  if (size < kHeaderBytes + kRecordBytes) throw InvalidStatFile();
  content.version = Read32(p);
  if (content.version == 4) {
    std::uint64_t const count = (size - 4) / 76;
    if (count > UINT32_MAX) throw RequiredValueWouldOverflow();
    for (std::uint64_t i = 0; i < count; ++i) content.records.push_back(ReadRecord(p + 4 + i * 76));
    return content;
  }
  if (content.version != 5 && content.version != 6) throw InvalidStatFile();
  std::uint64_t const recordBytes = content.version == 5 ? 80 : kRecordBytes;
  std::uint64_t const count = Read32(p + 4);
  std::uint64_t offset = kHeaderBytes + count * recordBytes;
  if (offset > size) throw InvalidStatFile();
  content.records.reserve(count);
  for (std::uint64_t i = 0; i < count; ++i)
    content.records.push_back(ReadRecord(p + kHeaderBytes + i * recordBytes));
  if (!withTrailer || offset == size) return content;
  for (StatRecord& record : content.records) {
    if (size - offset < 4) throw InvalidStatFile();
    std::uint64_t const length = Read32(p + offset);
    offset += 4;
    if (length > size - offset) throw InvalidStatFile();
    record.path.assign(reinterpret_cast<char const*>(p + offset), length);
    offset += length;
  }
  return content;
}

std::string Serialize(std::vector<StatRecord> const& records, bool withPaths) {
  std::string out = SerializeImage(records);
  for (StatRecord const& record : records) {
    std::string_view const path = withPaths ? std::string_view(record.path) : std::string_view();
    Put32(out, std::uint32_t(path.size()));
    out += path;
  }
  return out;
}

std::string SerializeImage(std::vector<StatRecord> const& records) {
  std::string out;
  out.reserve(kHeaderBytes + kRecordBytes * records.size());
  Put32(out, kVersion);
  Put32(out, std::uint32_t(records.size()));
  for (StatRecord const& record : records) PutRecord(out, record);
  return out;
}

std::string FileNameFor(std::string_view key) {
  // Room for the extension and the name the replacing write gives its new file.
  constexpr std::size_t kMaximumKeyBytes = 200;
  // Program names differ in letter case between runs and enumerations: one file per program.
  std::string name = Ascii::LowerCase(ConstData(key.substr(0, kMaximumKeyBytes)));
  bool const utf8 = ValidateEncoding(UTF8Ref(name)).IsSuccess();
  for (char& c : name) {
    unsigned char const byte = static_cast<unsigned char>(c);
    if (c == '/' || byte < 0x20 || byte == 0x7F || (!utf8 && byte >= 0x80)) c = '_';
  }
  if (name.empty()) name = '_';  // a one-letter literal draws a false -Wrestrict from g++ 12
  return name + kExtension;
}

std::string_view KeyOf(std::string_view fileName) {
  std::string_view const extension = kExtension;
  if (fileName.size() <= extension.size() || !fileName.ends_with(extension)) return {};
  return fileName.substr(0, fileName.size() - extension.size());
}

}  // namespace StatFile
