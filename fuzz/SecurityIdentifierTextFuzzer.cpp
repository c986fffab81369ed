// Security identifier text and records: text that gives a record prints back to text that gives
// the same record; any bytes taken as a record either print or are refused with
// SIDConversionError, and what prints reads back to an equal record.

#include <cstring>
#include <vector>

#include "Strings/SecurityIdentifier/SecurityIdentifierText.h"
#include "fuzz/FuzzInput.h"

namespace {

ConstData Of(SizedAutoArray<unsigned char> const& record) { return ConstData(record.begin(), record.end()); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
  fuzz::InputCursor input(data, size);
  ConstData const text = input.Rest();

  SizedAutoArray<unsigned char> const record =
      ZNConvertStringSidToSid(UStringRef<UTF8>(text.begin(), text.end()));
  if (!record.empty()) {
    fuzz::Check(record.size() >= 16 && record.size() <= 8 + 8 * 15, "a record of an impossible size");
    try {
      AutoUString<UTF8> const printed = ZNConvertSidToStringSid(Of(record));
      SizedAutoArray<unsigned char> const again = ZNConvertStringSidToSid(printed.Ref());
      fuzz::Check(ZNEqualSid(Of(record), Of(again)), "printed text reads back to another record");
    } catch (SIDConversionError const&) {
      fuzz::Check(record[0] > 2, "a record read from text was refused for a reason other than its revision");
    }
  }

  // The same bytes as a record from a directory.
  try {
    AutoUString<UTF8> const printed = ZNConvertSidToStringSid(text);
    SizedAutoArray<unsigned char> const again = ZNConvertStringSidToSid(printed.Ref());
    // Text of no sub-authorities ("S-1-5") has no record.
    if (again.empty()) {
      fuzz::Check(text.begin()[1] == 0, "a printed record does not read back");
      return 0;
    }
    // What is printed leaves out the high authority bytes and the upper half of each slot.
    std::vector<unsigned char> expected(text.begin(), text.begin() + again.size());
    expected[2] = expected[3] = 0;
    for (std::size_t slot = 8; slot < expected.size(); slot += 8) std::memset(&expected[slot + 4], 0, 4);
    fuzz::Check(again.size() == 8 + 8 * std::size_t(text.begin()[1]) &&
                    ZNEqualSid(ConstData(expected.data(), expected.data() + expected.size()), Of(again)),
                "a printed record reads back to another record");
  } catch (SIDConversionError const&) {
  }
  return 0;
}
