#pragma once
// floating_point: the language's "floating point" numbers. A value carries its significance
// threshold (the absolute uncertainty of the number, which decides how many digits its text
// shows) and the floating-point exception flags raised while it and its operands were computed
// (Core/FloatingPointFlags.h). Arithmetic never fails: infinities, NaN and the flags stand in
// for errors.

#include <cfloat>
#include <cstdint>

#include "Inspectors/Portable/Engine/BuiltIn/BooleanInspectors.h"
#include "Inspectors/Portable/Engine/BuiltIn/IntegerInspectors.h"

class inspector_string;
struct Of;

class floating_point {
 public:
  // The smallest normal double: the threshold of a number taken as it is, with no rounding
  // behind it (the start of a sum, a float read from a document).
  static constexpr double kExactThreshold = DBL_MIN;
  // The threshold of numbers made from integers and of computed doubles.
  static constexpr double kDefaultThreshold = 1e-15;

  constexpr floating_point() = default;
  constexpr explicit floating_point(double value) : m_value(value) {}
  constexpr floating_point(double value, double threshold, std::uint32_t exceptions)
      : m_value(value), m_threshold(threshold), m_exceptions(exceptions) {}

  constexpr double Value() const { return m_value; }
  constexpr double Threshold() const { return m_threshold; }
  constexpr std::uint32_t Exceptions() const { return m_exceptions; }

  // "floating point".
  static char const* TypeName();

 private:
  double m_value = 0;
  double m_threshold = kExactThreshold;
  std::uint32_t m_exceptions = 0;
};

// The default threshold and the flags standing in the calling thread now; the caller clears
// them before computing `value`.
floating_point MakeFloatingPoint(double value);
// The text read by ReadAsciiFloatingPoint; NoSuchObject when it is not a floating-point text.
floating_point MakeFloatingPoint(inspector_string const& text);
floating_point asFloatingPoint(inspector_string const& text);
// The nearest double, with the flags of the conversion (inexact above 2^53).
floating_point asFloatingPoint(integer const& value);

floating_point operator+(floating_point const& a, floating_point const& b);
floating_point operator-(floating_point const& a, floating_point const& b);
floating_point operator*(floating_point const& a, floating_point const& b);
floating_point operator/(floating_point const& a, floating_point const& b);
floating_point operator+(integer const& i, floating_point const& a);
floating_point operator-(integer const& i, floating_point const& a);
floating_point operator*(integer const& i, floating_point const& a);
floating_point operator/(integer const& i, floating_point const& a);
floating_point operator+(floating_point const& a, integer const& i);
floating_point operator-(floating_point const& a, integer const& i);
floating_point operator*(floating_point const& a, integer const& i);
floating_point operator/(floating_point const& a, integer const& i);
floating_point operator-(floating_point const& a);

// On the values alone; every comparison with a NaN is false.
bool operator==(floating_point const& a, floating_point const& b);
bool operator<(floating_point const& a, floating_point const& b);
bool operator<=(floating_point const& a, floating_point const& b);
bool operator==(integer const& i, floating_point const& a);
bool operator<(integer const& i, floating_point const& a);
bool operator<=(integer const& i, floating_point const& a);
bool operator==(floating_point const& a, integer const& i);
bool operator<(floating_point const& a, integer const& i);
bool operator<=(floating_point const& a, integer const& i);

// An integral double as an integer; NoSuchObject for NaN, infinities and values outside
// [-2^63, 2^63).
integer ConvertToInteger(double value);
// The nearest integer, an exact half towards zero (2.5 -> 2, -2.5 -> -2); NoSuchObject as
// ConvertToInteger.
integer asRoundedInteger(floating_point const& value);
integer IntegerFloor(floating_point const& value);
integer IntegerCeiling(floating_point const& value);

floating_point FloatingSqrt(floating_point const& value);
floating_point IntegerSqrt(integer const& value);

// The general text form, standard notation for magnitudes below 1e23 known to 1e-22 or
// coarser, scientific notation otherwise. Throws TooLargeForStandardNotation for a significant
// magnitude from 1e15 below 1e23.
inspector_string asString(floating_point const& value);
inspector_string asScientificNotation(floating_point const& value);
inspector_string asStandardNotation(floating_point const& value);

floating_point significance_threshold(floating_point const& value);
floating_point absolute_significance(floating_point const& value);
floating_point relative_significance(floating_point const& value);
// The threshold divided or multiplied by 10^n; NoSuchObject for n above 2147483647.
floating_point more_digits(unsigned long long n, floating_point const& value);
floating_point fewer_digits(unsigned long long n, floating_point const& value);
// The threshold 10^n, or |value| / 10^n.
floating_point absolute_significance(unsigned long long n, floating_point const& value);
floating_point relative_significance(unsigned long long n, floating_point const& value);

boolean DivideByZero(floating_point const& value);
boolean Inexact(floating_point const& value);
boolean Invalid(floating_point const& value);
boolean Overflow(floating_point const& value);
boolean Underflow(floating_point const& value);
boolean IsFinite(floating_point const& value);
boolean IsInfinite(floating_point const& value);
boolean IsNaN(floating_point const& value);
boolean IsNormal(floating_point const& value);
floating_point FloatingPointFromFloatingPoint(floating_point const& value);

// The accumulator of "sum" and "product" of floating points.
class floating_point_aggregate {
 public:
  void InitializeSum();
  void InitializeProduct();
  void Add(Of, floating_point const& element);
  void Multiply(Of, floating_point const& element);
  floating_point FirstFinal();
  // Each aggregate gives one value: throws NoSuchObject.
  floating_point NextFinal();

 private:
  floating_point m_total;
};
