#include "Inspectors/Portable/Engine/ValueSize.h"

#include "Inspectors/Portable/Engine/EngineErrors.h"

namespace {

std::uint64_t SaturatingSum(std::uint64_t a, std::uint64_t b) {
  return a > UINT64_MAX - b ? UINT64_MAX : a + b;
}

}  // namespace

void CheckValueSize(std::uint64_t size) {
  if (size > kMaximumValueBytes) throw ValueTooLarge(size);
}

std::uint64_t CheckedJoinedSize(std::uint64_t first, std::uint64_t second) {
  return CheckedJoinedSize({first, second});
}

std::uint64_t CheckedJoinedSize(std::initializer_list<std::uint64_t> parts) {
  std::uint64_t size = 0;
  for (std::uint64_t const part : parts) size = SaturatingSum(size, part);
  CheckValueSize(size);
  return size;
}

void AppendToValue(AutoUString<UTF8>& value, ConstData bytes) {
  if (bytes.empty()) return;
  (void)CheckedJoinedSize(value.SizeInUnits(), bytes.size());
  value += UStringRef<UTF8>(bytes.begin(), bytes.end());
}

void AppendToValue(std::string& value, ConstData bytes) {
  if (bytes.empty()) return;
  (void)CheckedJoinedSize(value.size(), bytes.size());
  value += bytes.AsStringView();
}
