// XML property lists from outside input (preferences files, bundles' information): the reader
// must refuse or read, never crash, and what it reads must write and read back as the same
// value, the second text being the same as the first.

#include <string>

#include "Platform/CFValues.h"
#include "Platform/PropertyListBinary.h"
#include "Platform/PropertyListXML.h"
#include "fuzz/FuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
  AutoCFData const input = MakeCFData(ConstData(data, size));
  // Binary lists, which the same entry point reads, have their own target.
  if (IsBinaryPropertyList(input)) return 0;
  AutoCFPropertyList value;
  try {
    value = CreatePropertyListFromXML(input, kCFPropertyListImmutable);
  } catch (CFPropertyListCreateFromXMLDataFailed const&) {
    return 0;
  }
  std::string const text = MakePropertyListXMLText(value);
  AutoCFData const written = MakeCFData(ConstData(std::string_view(text)));
  AutoCFPropertyList const again = CreatePropertyListFromXML(written, kCFPropertyListImmutable);
  fuzz::Check(CFEqual(value, again), "a written property list reads back as another value");
  fuzz::Check(MakePropertyListXMLText(again) == text,
              "a property list is written differently the second time");
  return 0;
}
