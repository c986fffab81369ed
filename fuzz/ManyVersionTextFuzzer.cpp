// Many-component version text from file lists and peer messages, and their stored records: the
// first input byte chooses the size of the pieces the text is fed in; the text read whole and in
// pieces gives one version, whose text and record read back as the same version. The input read
// as a record either fails with an error or gives a version whose record is the input's prefix.

#include <string>

#include "Core/Streams/DataReceiver.h"
#include "Files/DataReader.h"
#include "Inspectors/Portable/Versions/ManyVersion/ManyVersion.h"
#include "fuzz/FuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
  fuzz::InputCursor input(data, size);
  std::size_t const piece = 1 + input.TakeByte() % 16;
  ConstData const text = input.Take(size);

  ManyVersion const whole = TextToManyVersion(text);
  ManyVersion pieces{1, 2, 3};
  ManyVersionMaker maker;
  DataReceiver& receiver = maker(pieces);
  receiver.Start();
  for (std::uint64_t at = 0; at < text.size(); at += piece) {
    std::uint64_t const n = text.size() - at < piece ? text.size() - at : piece;
    receiver.Receive(ConstData(text.begin() + at, text.begin() + at + n));
  }
  receiver.ReceiveEnd();
  fuzz::Check(whole == pieces, "the text fed in pieces reads as another version");

  ManyVersionText const printed = ManyVersionToText(whole);
  fuzz::Check(TextToManyVersion(printed) == whole, "the text form reads back as another version");

  std::string record;
  StringReceiver recordReceiver(record);
  DataSerialize(recordReceiver, whole);
  ManyVersion fromRecord;
  ConstDataReader recordReader(
      ConstData(reinterpret_cast<unsigned char const*>(record.data()),
                reinterpret_cast<unsigned char const*>(record.data()) + record.size()));
  DataSerialize(recordReader, fromRecord);
  fuzz::Check(fromRecord == whole, "the record reads back as another version");

  ManyVersion stored;
  ConstDataReader reader(ConstData(data, data + size));
  try {
    DataSerialize(reader, stored);
  } catch (...) {
    return 0;
  }
  std::string rewritten;
  StringReceiver rewrittenReceiver(rewritten);
  DataSerialize(rewrittenReceiver, stored);
  // Zero components are dropped from the end on writing, so only a prefix of the count is kept.
  fuzz::Check(rewritten.size() <= size && std::string(reinterpret_cast<char const*>(data) + 1,
                                                      rewritten.size() - 1) == rewritten.substr(1),
              "a stored record does not read as what it holds");
  return 0;
}
