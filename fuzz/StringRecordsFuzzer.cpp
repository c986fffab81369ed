// String records in a binary file: records are read until the bytes end or a record is
// malformed. Every record read is written back and read again as the same text.

#include <string>

#include "Core/Exceptions/Exceptions.h"
#include "Core/Streams/DataReceiver.h"
#include "Files/DataReader.h"
#include "Files/FileErrors.h"
#include "Files/StringRecords.h"
#include "fuzz/FuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
  ConstDataReader reader(ConstData(data, size));
  try {
    while (reader.Unfinished()) {
      AutoUString<UTF8> const text = ReadUTF8File(reader);
      fuzz::Check(text.SizeInBytes() <= kMaximumStringRecordCount, "a record is bounded");
      if (text.SizeInBytes() == kMaximumStringRecordCount) continue;  // too long to write back
      std::string written;
      StringReceiver writer(written);
      WriteUTF8File(text.Ref(), writer);
      fuzz::Check(written.size() == text.SizeInBytes() + 7, "a record is the text and seven bytes");
      ConstDataReader again{ConstData(std::string_view(written))};
      AutoUString<UTF8> const back = ReadUTF8File(again);
      fuzz::Check(AsStringView(back.Ref()) == AsStringView(text.Ref()), "a written record reads back");
    }
  } catch (FormatError const&) {
  } catch (NoMoreData const&) {
  }
  return 0;
}
