// The password and group databases that the directory's local node reads. The first byte picks
// the database. Every record must have a name, and a value marked as text must be UTF-8.

#include "Platform/Sessions/DirectoryServices.h"
#include "Strings/ByteStrings.h"
#include "fuzz/FuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
  fuzz::InputCursor input(data, size);
  bool const groups = (input.TakeByte() & 1) != 0;
  std::vector<LocalODRecord::Attributes> const records =
      groups ? ReadGroupDatabase(input.Rest()) : ReadPasswordDatabase(input.Rest());
  for (LocalODRecord::Attributes const& record : records) {
    fuzz::Check(record.count(std::string(kODAttributeTypeRecordName)) == 1, "a record without a name");
    for (auto const& [name, values] : record) {
      for (LocalODRecord::Value const& value : values) {
        fuzz::Check(!value.bytes.empty(), "an empty value");
        ConstData const bytes(value.bytes);
        if (value.isText)
          fuzz::Check(IsUTF8(UStringRef<Binary8Bit>(bytes.begin(), bytes.end())), "text that is not UTF-8");
      }
    }
  }
  return 0;
}
