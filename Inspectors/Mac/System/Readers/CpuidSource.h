#pragma once
// The processor's identification registers (the CPUID instruction), behind an interface that
// tests replace with fixed answers.

#include <cstdint>

namespace MacintoshPlatform {

struct CpuidRegisters {
  std::uint32_t eax = 0;
  std::uint32_t ebx = 0;
  std::uint32_t ecx = 0;
  std::uint32_t edx = 0;
};

class CpuidSource {
 public:
  virtual ~CpuidSource() = default;
  // The registers of the leaf; false when the processor does not offer it.
  virtual bool Read(std::uint32_t leaf, CpuidRegisters& registers) const = 0;
};

// The installed source, else the processor's own.
CpuidSource const& TheCpuidSource();

// Installs a source for the calling program (tests); null puts the processor's own back. The
// source must outlive its installation. Not thread-safe: install before evaluating.
void InstallCpuidSource(CpuidSource const* source);

}  // namespace MacintoshPlatform
