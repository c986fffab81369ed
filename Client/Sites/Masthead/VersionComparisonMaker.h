#pragma once
// The masthead format version: how the version a masthead declares compares with the one the
// reader supports. Only "equal" is compatible. When the field occurs more than once, any
// occurrence equal to the supported version makes the masthead compatible; otherwise the first
// valid occurrence decides.

#include <cstdint>

#include "Core/Streams/DataReceiver.h"

enum VersionComparison : std::uint32_t {
  versionNotSet = 0,
  versionLower = 1,
  versionEqual = 2,
  versionHigher = 3,
};

// Reads one occurrence of the version field: decimal digits, spaces and tabs skipped; a value
// that is not such a number leaves the comparison as it was.
class VersionComparisonMaker : public DataReceiver {
 public:
  using DataReceiver::Receive;
  VersionComparisonMaker& operator()(std::uint32_t supported, VersionComparison& target);

  void Start() override;
  void Receive(ConstData data) override;
  void ReceiveEnd() override;

 private:
  VersionComparison* m_target = nullptr;
  std::uint32_t m_supported = 0;
  IntegerMaker m_number;
  unsigned m_value = 0;
};
