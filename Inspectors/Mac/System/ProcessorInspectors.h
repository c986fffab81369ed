#pragma once
// "processor" and "cpupackage": the processor's identification and the counts of packages,
// cores and threads. Neither value holds anything; every property asks the system.

#include <string>
#include <string_view>

class InspectorProcessor {
 public:
  // "processor".
  static char const* TypeName();

 private:
  [[maybe_unused]] unsigned char m_unused = 0;
};

class cpupackage {
 public:
  // "cpupackage".
  static char const* TypeName();

 private:
  [[maybe_unused]] unsigned char m_unused = 0;
};

// The family name of a brand text: trademark marks replaced by blanks, and the maker's word and
// the trailing "CPU" or "Processor" words taken off ("Intel(R) Core(TM) i7-9750H CPU @ 2.60GHz"
// gives "Core i7-9750H"). Not yet in NFC.
std::string FamilyNameOfBrand(std::string_view brand);
