#include "Core/ProcessorFeatures.h"

#if defined(__x86_64__)
#include <cpuid.h>
#endif

namespace {

#if defined(__x86_64__)

// Bits of leaf 1 (ECX) and of leaf 7 (EBX).
constexpr unsigned kPCLMUL = 1u << 1;
constexpr unsigned kSSSE3 = 1u << 9;
constexpr unsigned kOSXSAVE = 1u << 27;
constexpr unsigned kAVX = 1u << 28;
constexpr unsigned kAVX2 = 1u << 5;
// The SSE and AVX register states in the extended control register.
constexpr unsigned kVectorStates = 0x6;

unsigned LeafOneECX() {
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return 0;
  return ecx;
}

unsigned ExtendedControlRegister() {
  unsigned eax = 0, edx = 0;
  __asm__ volatile("xgetbv" : "=a"(eax), "=d"(edx) : "c"(0));
  return eax;
}

bool AskAVX2() {
  unsigned const ecx = LeafOneECX();
  if ((ecx & (kOSXSAVE | kAVX)) != (kOSXSAVE | kAVX)) return false;
  if ((ExtendedControlRegister() & kVectorStates) != kVectorStates) return false;
  unsigned eax = 0, ebx = 0, ecx7 = 0, edx = 0;
  if (!__get_cpuid_count(7, 0, &eax, &ebx, &ecx7, &edx)) return false;
  return (ebx & kAVX2) != 0;
}

bool AskCarrylessMultiply() {
  unsigned const ecx = LeafOneECX();
  return (ecx & (kPCLMUL | kSSSE3)) == (kPCLMUL | kSSSE3);
}

#else

bool AskAVX2() { return false; }
bool AskCarrylessMultiply() { return false; }

#endif

}  // namespace

bool processor_features::HasAVX2() {
  static bool const has = AskAVX2();
  return has;
}

bool processor_features::HasCarrylessMultiply() {
  static bool const has = AskCarrylessMultiply();
  return has;
}
