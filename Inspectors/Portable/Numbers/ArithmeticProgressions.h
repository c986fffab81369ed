#pragma once
// "integers to n", "integers in (a, b)" and "integers in (a, b, step)": runs of integers for
// content that counts. A progression whose next step would leave the 64-bit range ends after
// its last value instead of wrapping around into the range again.

#include <cstdint>

#include "Core/ExceptionPL.h"
#include "Inspectors/Portable/Engine/BuiltIn/IntegerInspectors.h"
#include "Inspectors/Portable/Engine/InspectorTuple.h"

// "\"integers in\" step argument must not be 0".
// Keeps the file's registrations in a program that links the library statically.
void LinkArithmeticProgressions();

class InvalidArithmeticProgressionStep : public ExceptionPL {
 public:
  InvalidArithmeticProgressionStep();
};

class arithmetic_progression {
 public:
  void Start1(integer const& end);
  void Start2(InspectorTuple2<integer, integer> const& bounds);
  void Start3(InspectorTuple3<integer, integer, integer> const& bounds);
  bool Finished() const;
  integer Next1(integer const& end);
  integer Next2(InspectorTuple2<integer, integer> const& bounds);
  integer Next3(InspectorTuple3<integer, integer, integer> const& bounds);

 private:
  void Begin(std::int64_t current, std::int64_t end, std::int64_t step);
  integer Step();

  std::int64_t m_current = 0;
  std::int64_t m_end = 0;
  std::int64_t m_step = 1;
  // Set when the value after the current one has no 64-bit form.
  bool m_exhausted = false;
};
