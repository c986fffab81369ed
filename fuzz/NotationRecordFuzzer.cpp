// Stored notation records of 100 bytes, as the site store hands them back. A record that
// reads must write back byte for byte; one whose range ends before it begins, or at offset 0
// (a record never written), is refused whole.

#include "Client/Evaluation/ContentStore/Notation.h"
#include "fuzz/FuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
  if (size < kNotationBufferSize) return 0;
  NotationBuffer record;
  for (std::size_t i = 0; i < record.size(); ++i) record[i] = data[i];
  Notation notation;
  try {
    notation.Unpack(record);
  } catch (InvalidNotation const&) {
    fuzz::Check(notation.CorvaneID() == 0, "a refused record changed the notation");
    return 0;
  }
  fuzz::Check(notation.LocationData().rangeStart <= notation.LocationData().rangeEnd, "a reversed range was read");
  fuzz::Check(notation.LocationData().rangeEnd != 0, "a range ending at offset 0 was read");
  NotationBuffer again;
  notation.Pack(again);
  fuzz::Check(again == record, "a record does not write back as it was read");
  Notation copy(notation.CorvaneID() + 1, PersistentMessageLocationData{0, 1, 2, 3});
  copy.Transfer(record);
  fuzz::Check(copy.LocationData().rangeEnd == 2 && copy.Flags() == notation.Flags(),
              "a transfer took the wrong fields");
  return 0;
}
