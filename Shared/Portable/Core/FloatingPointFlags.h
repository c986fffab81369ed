#pragma once
// The floating-point exception flags of the calling thread, as one set of bits that values
// carry with them. The bits are this system's own, stable in stored and printed values:
//
//   invalid 0x01, denormal operand 0x02, divide by zero 0x04, overflow 0x08, underflow 0x10,
//   inexact 0x20
//
// The C library's fenv interface knows five of them; the denormal-operand flag lives only in the
// SSE control and status register, which is read and cleared here directly.
//
// A computation whose flags are wanted runs between ClearFloatingPointFlags and
// RaisedFloatingPointFlags, with its operands and result passed through OrderFloatingPoint so
// that the compiler neither starts it before the clear nor finishes it after the read. The files
// that do so are built with -fno-fast-math -frounding-math.

#include <cstdint>

inline constexpr std::uint32_t kFloatingPointInvalid = 0x01;
inline constexpr std::uint32_t kFloatingPointDenormal = 0x02;
inline constexpr std::uint32_t kFloatingPointDivideByZero = 0x04;
inline constexpr std::uint32_t kFloatingPointOverflowFlag = 0x08;
inline constexpr std::uint32_t kFloatingPointUnderflowFlag = 0x10;
inline constexpr std::uint32_t kFloatingPointInexactFlag = 0x20;
inline constexpr std::uint32_t kAllFloatingPointFlags = 0x3F;

// Clears all six flags of the calling thread.
void ClearFloatingPointFlags();
// The flags raised in the calling thread since they were last cleared.
std::uint32_t RaisedFloatingPointFlags();

// Pins a value in a register at this point of the program: a barrier the optimiser cannot move
// floating-point work across.
inline void OrderFloatingPoint(double& value) { asm volatile("" : "+x"(value)); }

// Runs `compute` (a callable giving a double) between a clear and a read of the flags.
struct FlaggedResult {
  double value;
  std::uint32_t flags;
};
template <typename F>
FlaggedResult ComputeWithFlags(F&& compute) {
  ClearFloatingPointFlags();
  double value = compute();
  OrderFloatingPoint(value);
  return FlaggedResult{value, RaisedFloatingPointFlags()};
}
