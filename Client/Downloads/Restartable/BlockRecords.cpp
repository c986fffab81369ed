#include "Client/Downloads/Restartable/BlockRecords.h"

#include <vector>

#include "Crypto/Digests/OpenSSLHashReceiver.h"
#include "Crypto/Digests/OpenSSLHashValue.h"

namespace RestartableDownload {

std::string HashFileHeader() {
  std::string header(kRecordSize, '\0');
  header.replace(0, kHashHeader.size(), kHashHeader);
  return header;
}

std::string BlockRecord(ConstData block) { return HashData(block, DefaultNonSecurityHash()).AsHexString(); }

std::uint64_t ProvenBlocks(ByteSource& records, ByteSource& partial) {
  unsigned char record[kRecordSize];
  if (records.ReadAt(0, record, kRecordSize) != kRecordSize ||
      std::string_view(reinterpret_cast<char const*>(record), kHashHeader.size()) != kHashHeader) {
    return 0;
  }
  std::vector<unsigned char> block(kBlockSize);
  std::uint64_t proven = 0;
  for (;;) {
    if (records.ReadAt(kRecordSize * (proven + 1), record, kRecordSize) != kRecordSize) return proven;
    if (partial.ReadAt(proven * kBlockSize, block.data(), block.size()) != block.size()) return 0;
    std::string const digest = BlockRecord(ConstData(block.data(), block.data() + block.size()));
    if (digest.size() != kRecordSize || digest.compare(0, kRecordSize, reinterpret_cast<char const*>(record),
                                                       kRecordSize) != 0) {
      return proven;
    }
    ++proven;
  }
}

}  // namespace RestartableDownload
