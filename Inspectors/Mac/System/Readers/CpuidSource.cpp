#include "Inspectors/Mac/System/Readers/CpuidSource.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace MacintoshPlatform {

namespace {

class ProcessorCpuid : public CpuidSource {
 public:
  bool Read(std::uint32_t leaf, CpuidRegisters& registers) const override {
#if defined(__x86_64__) || defined(__i386__)
    // Checks the highest leaf of the leaf's range first, so an absent leaf is refused rather
    // than answered with another leaf's registers.
    return __get_cpuid(leaf, &registers.eax, &registers.ebx, &registers.ecx, &registers.edx) != 0;
#else
    (void)leaf;
    (void)registers;
    return false;
#endif
  }
};

ProcessorCpuid const gProcessorCpuid;
CpuidSource const* gInstalled = nullptr;

}  // namespace

CpuidSource const& TheCpuidSource() { return gInstalled != nullptr ? *gInstalled : gProcessorCpuid; }

void InstallCpuidSource(CpuidSource const* source) { gInstalled = source; }

}  // namespace MacintoshPlatform
