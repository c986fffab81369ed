// What a download's answer and a job folder's hash file give the restartable transfer: the
// header value it looks up, the content range and the size text it reads, and the blocks a hash
// file proves of a partial file. A found value lies in the block, begins a line's value and has
// no line end in it; a range that reads writes back to the same numbers; a size reads back from
// its decimal text; the proof never claims more blocks than the partial file holds, and the
// blocks it claims carry the records the file gives.
//
// Input: one byte of genuine records to put first (0 to 3, from the partial file), one byte of
// flags (bit 0: a wrong header; bits 1 to 4: how many more times the rest is repeated), two
// bytes of the header-block length, the header block (also the tail of the hash file), then the
// rest, which repeated makes the partial file (at most 40,000 bytes).

#include <string>
#include <string_view>

#include "Client/Downloads/Restartable/BlockRecords.h"
#include "Client/Downloads/Restartable/ContentRange.h"
#include "Crypto/OpenSSL/OpenSSLInitialization.h"
#include "fuzz/FuzzInput.h"

namespace {

using namespace RestartableDownload;

class StringSource : public ByteSource {
 public:
  explicit StringSource(std::string_view bytes) : m_bytes(bytes) {}
  std::size_t ReadAt(std::uint64_t offset, unsigned char* into, std::size_t size) override {
    if (offset >= m_bytes.size()) return 0;
    std::string_view const piece = m_bytes.substr(std::size_t(offset), size);
    piece.copy(reinterpret_cast<char*>(into), piece.size());
    return piece.size();
  }

 private:
  std::string_view m_bytes;
};

void CheckHeaderAndRange(std::string_view block) {
  std::string_view const value = FindHeaderValue(block, "content-range:");
  if (!value.empty()) {
    fuzz::Check(value.data() >= block.data() && value.data() + value.size() <= block.data() + block.size(),
                "the value lies inside the block");
    fuzz::Check(value.find_first_of("\r\n") == std::string_view::npos, "the value has no line end");
    fuzz::Check(value.front() != ' ' && value.front() != '\t', "the value's leading blanks are skipped");
    std::size_t const name = std::size_t(value.data() - block.data());
    fuzz::Check(name >= 14, "the name stands before the value");
  }
  ContentRange range;
  if (ParseContentRange(value, range)) {
    ContentRange again;
    std::string const text = "bytes " + std::to_string(range.first) + "-" + std::to_string(range.last) + "/" +
                             std::to_string(range.total);
    fuzz::Check(ParseContentRange(text, again), "a range read writes back");
    fuzz::Check(again.first == range.first && again.last == range.last && again.total == range.total,
                "a range written back reads the same");
  }
  std::uint64_t size = 0;
  if (ParseSizeText(value, size)) {
    std::uint64_t again = 1;
    fuzz::Check(ParseSizeText(std::to_string(size), again) && again == size, "a size reads back");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(unsigned char const* data, std::size_t size) {
  static bool const initialized = (InitializeOpenSSL(kFIPSOff, false), true);
  (void)initialized;
  if (size < 4) return 0;
  std::size_t const genuine = data[0] % 4;
  bool const wrongHeader = (data[1] & 1) != 0;
  std::size_t const blockLength = std::min<std::size_t>(std::size_t(data[2]) | std::size_t(data[3]) << 8, size - 4);
  std::string_view const block(reinterpret_cast<char const*>(data) + 4, blockLength);
  // The rest, repeated as the flags say, so that short inputs still make files of whole blocks.
  std::string_view const rest(reinterpret_cast<char const*>(data) + 4 + blockLength, size - 4 - blockLength);
  std::string partialBytes;
  for (unsigned copy = 0; copy <= ((data[1] >> 1) & 15) && !rest.empty(); ++copy) partialBytes += rest;
  std::string_view partial = partialBytes;
  if (partial.size() > 40000) partial = partial.substr(0, 40000);
  CheckHeaderAndRange(block);

  std::string records = HashFileHeader();
  if (wrongHeader) records[6] = '1';
  for (std::size_t k = 0; k < genuine && (k + 1) * kBlockSize <= partial.size(); ++k) {
    std::string_view const piece = partial.substr(k * kBlockSize, kBlockSize);
    records += BlockRecord(ConstData(piece));
  }
  records += block;
  StringSource recordSource(records), partialSource(partial);
  std::uint64_t const proven = ProvenBlocks(recordSource, partialSource);
  fuzz::Check(proven * kBlockSize <= partial.size(), "no more blocks than the partial file holds");
  fuzz::Check(!wrongHeader || proven == 0, "a wrong header proves nothing");
  for (std::uint64_t k = 0; k < proven; ++k) {
    std::string_view const piece = partial.substr(std::size_t(k) * kBlockSize, kBlockSize);
    fuzz::Check(records.compare(kRecordSize * (k + 1), kRecordSize, BlockRecord(ConstData(piece))) == 0,
                "a proven block carries its record");
  }
  return 0;
}
