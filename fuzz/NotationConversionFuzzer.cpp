// Notation records of older agents as the site-data conversion reads them from their files: a
// first byte that picks the layout (low three bits, 0 to 5) and whether the action state kind
// is cleared (bit 3), then the stream, a count and that many records. A conversion that
// finishes writes the count and one valid 92-byte record per legacy record.

#include <string>

#include "Client/Evaluation/ContentStore/NotationFile.h"
#include "Core/Streams/DataReceiver.h"
#include "Files/DataReader.h"
#include "Files/FileErrors.h"
#include "fuzz/FuzzInput.h"

namespace {

class Collected : public DataReceiver {
 public:
  using DataReceiver::Receive;
  void Start() override {}
  void Receive(ConstData data) override { bytes.append(reinterpret_cast<char const*>(data.begin()), data.size()); }
  void ReceiveEnd() override {}
  std::string bytes;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
  if (size < 1) return 0;
  auto const layout = static_cast<Notation::NotationBufferType>(data[0] & 7);
  if (layout > Notation::kNotationBuffer5) return 0;
  bool const clearType = (data[0] & 8) != 0;
  ConstDataReader input(ConstData(data + 1, size - 1));
  Collected output;
  NotationValidation found;
  try {
    NotationFile::TransformLegacyNotations(output, input, layout, clearType, found);
  } catch (NotationBufferError const&) {
    return 0;
  } catch (NoMoreData const&) {
    return 0;
  }
  fuzz::Check(output.bytes.size() >= 4, "the count was not written");
  std::uint32_t count = 0;
  for (int i = 3; i >= 0; --i) count = count << 8 | static_cast<unsigned char>(output.bytes[i]);
  fuzz::Check(output.bytes.size() == 4 + std::size_t{count} * kNotationBuffer5Size, "records went missing");
  NotationValidation again;
  for (std::uint32_t i = 0; i < count; ++i) {
    auto const* record = reinterpret_cast<unsigned char const*>(output.bytes.data()) + 4 + i * kNotationBuffer5Size;
    ValidateFileNotationBuffer(record, count, again);
    if (clearType) fuzz::Check((record[45] & 0x87) == 0 && (record[44] & 0xf8) == 0, "the kind was not cleared");
  }
  return 0;
}
