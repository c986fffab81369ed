#include "Client/Sites/Archives/DifferenceEntryApplier.h"

#include <algorithm>

#include "Client/Sites/Archives/ArchiveErrors.h"
#include "Client/Sites/Archives/ExtractedFileWriter.h"
#include "Files/FileIO.h"

namespace {

enum : unsigned char { kInsert = 0x10, kSkip = 0x20, kCopy = 0x40 };

// Moves count bytes from the source to the output, piece by piece.
void DifferenceEntryApplierMove(DataReader& source, std::uint64_t count, ExtractedFileWriter& output) {
  unsigned char piece[DifferenceEntryApplier::kPieceSize];
  while (count != 0) {
    std::uint64_t const n = std::min<std::uint64_t>(count, sizeof piece);
    source >> Data(piece, n);
    output.Write(ConstData(piece, n));
    count -= n;
  }
}

}  // namespace

void DifferenceEntryApplier::Apply(DataReader& archive, std::uint64_t length, FileReader& current,
                                   ExtractedFileWriter& output) {
  while (length != 0) {
    unsigned char command = 0;
    archive >> Data(&command, 1);
    --length;
    unsigned const countBytes = command & 0x0F;
    unsigned char const kind = command & 0xF0;
    if (countBytes < 1 || countBytes > 4 || (kind != kInsert && kind != kSkip && kind != kCopy))
      throw DifferenceCommandNotRecognized();
    if (countBytes > length) throw DifferenceCommandPastEntryEnd();
    unsigned char bytes[4] = {};
    archive >> Data(bytes, countBytes);
    length -= countBytes;
    std::uint64_t count = 0;
    for (unsigned i = countBytes; i > 0; --i) count = (count << 8) | bytes[i - 1];
    if (count >= kCountLimit) throw DifferenceCountTooLarge();
    switch (kind) {
      case kInsert:
        if (count > length) throw DifferenceCommandPastEntryEnd();
        DifferenceEntryApplierMove(archive, count, output);
        length -= count;
        break;
      case kSkip:
        current.SetOffset(current.Offset() + count);
        break;
      default:
        DifferenceEntryApplierMove(current, count, output);
        break;
    }
  }
}
