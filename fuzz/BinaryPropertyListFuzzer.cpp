// Binary property lists from outside input (preferences files, bundles' information, lists that
// content names): the reader must refuse or read, never crash, loop or grow without bound, and
// what it reads must write and read back as the same value, the second writing being the same
// bytes as the first.

#include <vector>

#include "Platform/CFErrors.h"
#include "Platform/CFValues.h"
#include "Platform/PropertyListBinary.h"
#include "fuzz/FuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
  AutoCFData const input = MakeCFData(ConstData(data, size));
  AutoCFPropertyList value;
  try {
    value = CreatePropertyListFromBinary(input);
  } catch (CFPropertyListCreateFromXMLDataFailed const&) {
    return 0;
  }
  std::vector<unsigned char> const written = MakePropertyListBinaryBytes(value);
  AutoCFData const again = MakeCFData(ConstData(written.data(), written.size()));
  AutoCFPropertyList const read = CreatePropertyListFromBinary(again);
  fuzz::Check(CFEqual(value, read), "a written binary property list reads back as another value");
  fuzz::Check(MakePropertyListBinaryBytes(read) == written,
              "a binary property list is written differently the second time");
  return 0;
}
