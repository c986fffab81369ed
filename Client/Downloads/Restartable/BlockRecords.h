#pragma once
// The hash file beside a partial download ("{n}_hash"): a 64-byte header, "hash2.0" and zeros,
// then one 64-byte record per complete 10,000-byte block of the partial file, the block's SHA-256
// digest as lower-case hexadecimal text. A resume keeps only the blocks it proves with them.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "Core/Bytes.h"

namespace RestartableDownload {

inline constexpr std::uint64_t kBlockSize = 10000;
inline constexpr std::size_t kRecordSize = 64;
inline constexpr std::string_view kHashHeader = "hash2.0";

// The header record: "hash2.0" and 57 zero bytes.
std::string HashFileHeader();
// The record of one block: its digest in lower-case hexadecimal, 64 characters.
std::string BlockRecord(ConstData block);

// Bytes read at an offset: up to the buffer's size, fewer only at the end of the data. Errors
// are thrown.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  virtual std::size_t ReadAt(std::uint64_t offset, unsigned char* into, std::size_t size) = 0;
};

// The number of leading blocks of the partial file that the records prove: 0 when the header
// is not "hash2.0", else the blocks that match before the first record that does not or the
// end of the records (a trailing piece shorter than a record counts as the end). A record
// whose block the partial file does not hold in full proves nothing at all: 0. Each step reads
// one block, so the work is bounded by the partial file's length.
std::uint64_t ProvenBlocks(ByteSource& records, ByteSource& partial);

}  // namespace RestartableDownload
