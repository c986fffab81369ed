#include "Core/FloatingPointFlags.h"

#include <xmmintrin.h>

#include <cfenv>

namespace {

struct FlagPair {
  int environment;
  std::uint32_t ours;
};

constexpr FlagPair kEnvironmentFlags[] = {
    {FE_INVALID, kFloatingPointInvalid},       {FE_DIVBYZERO, kFloatingPointDivideByZero},
    {FE_OVERFLOW, kFloatingPointOverflowFlag}, {FE_UNDERFLOW, kFloatingPointUnderflowFlag},
    {FE_INEXACT, kFloatingPointInexactFlag},
};

}  // namespace

void ClearFloatingPointFlags() {
  std::feclearexcept(FE_ALL_EXCEPT);
  // feclearexcept leaves the denormal-operand flag standing.
  _mm_setcsr(_mm_getcsr() & ~static_cast<unsigned>(_MM_EXCEPT_DENORM));
}

std::uint32_t RaisedFloatingPointFlags() {
  int const raised = std::fetestexcept(FE_ALL_EXCEPT);
  std::uint32_t flags = 0;
  for (FlagPair const& pair : kEnvironmentFlags) {
    if ((raised & pair.environment) != 0) flags |= pair.ours;
  }
  if ((_mm_getcsr() & _MM_EXCEPT_DENORM) != 0) flags |= kFloatingPointDenormal;
  return flags;
}
