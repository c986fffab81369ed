// Lists of URL records, as peers and stored records carry them: a count, then each URL's text.
// Reading fails with NoMoreData or RequiredValueWouldOverflow, or gives URLs that write back as
// exactly the bytes they were read from.

#include <string>
#include <vector>

#include "Network/URL/Record/URLRecord.h"
#include "fuzz/FuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
  ConstData const all(data, data + size);
  ConstDataReader reader(all);
  std::vector<URL> urls;
  try {
    DataSerialize(reader, urls);
  } catch (NoMoreData const&) {
    return 0;
  } catch (RequiredValueWouldOverflow const&) {
    return 0;
  }
  std::string written;
  StringReceiver writer(written);
  DataSerializeContainer(writer, urls);
  std::string const consumed = fuzz::AsString(ConstData(all.begin(), reader.Remaining().begin()));
  fuzz::Check(written == consumed, "URLs write back as other bytes");
  return 0;
}
