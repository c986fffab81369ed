// Binary records from peers and child processes: a record of a count and texts, then a record of
// fixed-size values. Reading either fails with NoMoreData or RequiredValueWouldOverflow, or reads
// values that write back as exactly the bytes they were read from.

#include <string>
#include <vector>

#include "Formats/DataSerialize/DataSerialize.h"
#include "fuzz/FuzzInput.h"

namespace {

std::string Consumed(ConstData all, ConstDataReader const& reader) {
  return fuzz::AsString(ConstData(all.begin(), reader.Remaining().begin()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
  ConstData const all(data, data + size);
  ConstDataReader reader(all);
  try {
    std::vector<std::string> texts;
    DataSerialize(reader, texts);
    std::string written;
    StringReceiver writer(written);
    DataSerializeContainer(writer, texts);
    fuzz::Check(written == Consumed(all, reader), "texts write back as other bytes");

    ConstData const rest = reader.Remaining();
    ConstDataReader fixed(rest);
    int i = 0;
    unsigned short s = 0;
    double d = 0;
    DateRecord date;
    TimeOfDay time;
    long long ll = 0;
    DataSerialize(fixed, i);
    DataSerialize(fixed, s);
    DataSerialize(fixed, d);
    DataSerialize(fixed, date);
    DataSerialize(fixed, time);
    DataSerialize(fixed, ll);
    std::string againBytes;
    StringReceiver again(againBytes);
    DataSerialize(again, i);
    DataSerialize(again, s);
    DataSerialize(again, d);
    DataSerialize(again, date);
    DataSerialize(again, time);
    DataSerialize(again, ll);
    fuzz::Check(againBytes == Consumed(rest, fixed), "fixed-size values write back as other bytes");
  } catch (NoMoreData const&) {
  } catch (RequiredValueWouldOverflow const&) {
  }
  return 0;
}
