#pragma once
// Site archives made at test time, byte by byte, without the code under test: records as the
// relay writes them, wrapped in the compressed container (its header and one zlib stream), and
// the new file list entries that vouch for their files.

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/obj_mac.h>
#include <stdlib.h>
#include <zlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Client/Sites/FileList/STDFileItem.h"
#include "Crypto/Digests/OpenSSLHashValue.h"
#include "Files/FileLocation.h"
#include "Network/URL/URL.h"

namespace archive_test {

inline constexpr char kTime[] = "Tue, 15 Dec 2026 12:00:00 +0000";

struct Record {
  std::string name;
  std::string data;
  char marker = '_';
  bool utf8 = false;
  std::string time = kTime;
};

inline std::string LittleEndian(std::uint64_t value, unsigned width) {
  std::string bytes;
  for (unsigned i = 0; i < width; ++i) bytes += char((value >> (8 * i)) & 0xFF);
  return bytes;
}

// One record; the data length as the marker says, or as given.
inline std::string RecordBytes(Record const& record) {
  std::string bytes;
  if (record.utf8) bytes += '2';
  bytes += record.marker;
  bytes += char(record.name.size());
  bytes += record.name;
  bytes += char(record.time.size());
  bytes += record.time;
  bytes += LittleEndian(record.data.size(), record.marker == '1' ? 8 : 4);
  bytes += record.data;
  return bytes;
}

inline std::string EndRecord(char marker = '_') { return std::string{marker, '\0'}; }

inline std::string Stream(std::vector<Record> const& records) {
  std::string stream;
  for (Record const& record : records) stream += RecordBytes(record);
  return stream + EndRecord();
}

// The container: "##SC001", a zero byte, four checksum bytes left zero, the zlib stream.
inline std::string Container(std::string const& stream) {
  uLongf length = compressBound(uLong(stream.size()));
  std::vector<Bytef> compressed(length);
  EXPECT_EQ(compress2(compressed.data(), &length, reinterpret_cast<Bytef const*>(stream.data()), uLong(stream.size()),
                      Z_BEST_SPEED),
            Z_OK);
  return std::string("##SC001", 8) + std::string(4, '\0') +
         std::string(reinterpret_cast<char const*>(compressed.data()), length);
}

inline std::string Sha256(std::string const& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
  return std::string(reinterpret_cast<char const*>(digest), length);
}

inline OpenSSLHashValue Sha256Value(std::string const& bytes) {
  std::string const digest = Sha256(bytes);
  return OpenSSLHashValue(ConstData(reinterpret_cast<unsigned char const*>(digest.data()), digest.size()), NID_sha256);
}

// A list entry for a file whose content is given: its SHA-256 (unless no digests are wanted),
// its size and a modification time in whole seconds.
inline STDFileItem Entry(std::string const& name, std::string const& content, std::int64_t modifiedSeconds = 1700000000,
                         std::vector<OpenSSLHashValue> digests = {}, bool digest = true) {
  if (digest && digests.empty()) digests.push_back(Sha256Value(content));
  return STDFileItem("FILE", URL(UTF8Ref("http://relay.example/files/" + name)), name,
                     Instant(modifiedSeconds * 1000000), content.size(), std::move(digests), ManyVersion{1},
                     ManyVersion{}, "");
}

inline std::string ReadAll(std::string const& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteAll(std::string const& path, std::string const& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

inline std::vector<std::string> Names(std::string const& folder) {
  std::vector<std::string> names;
  for (auto const& item : std::filesystem::directory_iterator(folder)) names.push_back(item.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// A fresh folder, removed with everything in it.
class ScratchFolder {
 public:
  ScratchFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "ArchiveTest.XXXXXX").string();
    if (::mkdtemp(pattern.data()) != nullptr) m_path = pattern;
  }
  ScratchFolder(ScratchFolder const&) = delete;
  ScratchFolder& operator=(ScratchFolder const&) = delete;
  ~ScratchFolder() {
    std::error_code ignored;
    if (!m_path.empty()) std::filesystem::remove_all(m_path, ignored);
  }
  std::string const& Path() const { return m_path; }
  std::string PathOf(std::string const& relative) const { return m_path + "/" + relative; }
  FileLocation Location(std::string const& relative) const { return FileLocation(UTF8Ref(PathOf(relative))); }

 private:
  std::string m_path;
};

}  // namespace archive_test
