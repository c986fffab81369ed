#include "Core/Int128.h"

#include <bit>

namespace {

int BitLength(uint128 x) {
  if (x.High() != 0) return 128 - std::countl_zero(x.High());
  return 64 - std::countl_zero(x.Low());
}

// Schoolbook division by a divisor of at most 32 bits: the high half in one native division,
// then the low half by 32-bit digits, each step one native 64-bit division. This is the road
// of the decimal conversion, which divides by 10.
QuotientAndRemainder128 DivideBySmall(uint128 a, unsigned long long divisor) {
  unsigned long long const mask = 0xffffffffULL;
  unsigned long long const quotientHigh = a.High() / divisor;
  unsigned long long remainder = a.High() % divisor;
  unsigned long long const upper = (remainder << 32) | (a.Low() >> 32);
  unsigned long long const quotientUpper = upper / divisor;
  remainder = upper % divisor;
  unsigned long long const lower = (remainder << 32) | (a.Low() & mask);
  unsigned long long const quotientLower = lower / divisor;
  remainder = lower % divisor;
  return {uint128(quotientHigh, (quotientUpper << 32) | quotientLower), remainder};
}

// The digits are written backwards into a buffer with room for a sign in front.
std::string HexText(uint128 x, bool negative) {
  static char const digits[] = "0123456789abcdef";
  char text[33];
  char* first = text + sizeof text;
  do {
    *--first = digits[x.Low() & 0xf];
    x = x >> 4;
  } while (x != 0);
  if (negative) *--first = '-';
  return std::string(first, text + sizeof text);
}

// Divides by 10 until the quotient is 0, each remainder giving the digit in front.
std::string DecimalText(uint128 x, bool negative) {
  char text[40];  // 2^128 - 1 has 39 decimal digits
  char* first = text + sizeof text;
  do {
    QuotientAndRemainder128 const step = BitWiseDiv(x, 10);
    *--first = static_cast<char>('0' + step.remainder.Low());
    x = step.quotient;
  } while (x != 0);
  if (negative) *--first = '-';
  return std::string(first, text + sizeof text);
}

}  // namespace

QuotientAndRemainder128 BitWiseDiv(uint128 a, uint128 b) {
  if (b == 0) throw DivisionByZero();
  if (a < b) return {0, a};
  if (a.High() == 0) return {a.Low() / b.Low(), a.Low() % b.Low()};
  if (b.High() == 0 && b.Low() <= 0xffffffffULL) return DivideBySmall(a, b.Low());

  // Shift and subtract, from the largest shift of the divisor that fits under the dividend
  // down to no shift: one step per bit of the quotient's length, not per bit of the type.
  // The steps have no branches: the quotient bits of outside numbers are unpredictable.
  int shift = BitLength(a) - BitLength(b);
  uint128 divisor = b << shift;
  if (divisor > a) {
    --shift;
    divisor = divisor >> 1;
  }
  unsigned long long divisorHigh = divisor.High(), divisorLow = divisor.Low();
  unsigned long long remainderHigh = a.High(), remainderLow = a.Low();
  unsigned long long quotientHigh = 0, quotientLow = 0;
  for (; shift >= 0; --shift) {
    // The borrow out of remainder - divisor, computed in full so that no comparison of the
    // high halves becomes a branch.
    unsigned long long const differenceLow = remainderLow - divisorLow;
    unsigned long long const borrowLow = static_cast<unsigned long long>(remainderLow < divisorLow);
    unsigned long long const partialHigh = remainderHigh - divisorHigh;
    unsigned long long const differenceHigh = partialHigh - borrowLow;
    unsigned long long const below = static_cast<unsigned long long>(remainderHigh < divisorHigh) |
                                     static_cast<unsigned long long>(partialHigh < borrowLow);
    unsigned long long const take = below - 1;  // all ones when the divisor fits
    remainderLow ^= (remainderLow ^ differenceLow) & take;
    remainderHigh ^= (remainderHigh ^ differenceHigh) & take;
    quotientHigh = (quotientHigh << 1) | (quotientLow >> 63);
    quotientLow = (quotientLow << 1) | (take & 1);
    divisorLow = (divisorLow >> 1) | (divisorHigh << 63);
    divisorHigh >>= 1;
  }
  return {uint128(quotientHigh, quotientLow), uint128(remainderHigh, remainderLow)};
}

std::string uint128::ToString() const { return DecimalText(*this, false); }

std::string uint128::ToHexString() const { return HexText(*this, false); }

std::string int128::ToString() const { return DecimalText(m_magnitude, m_negative); }

std::string int128::ToHexString() const { return HexText(m_magnitude, m_negative); }
