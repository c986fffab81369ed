#pragma once
// What the whole-number types share: exact arithmetic that refuses a result out of range, the
// decimal text that makes one, and the registrations that let each meet an integer. T is a
// value class with an explicit constructor from its underlying number and `Value()`.
//
//   uinteger operator+(uinteger const& a, uinteger const& b) { return CheckedSum(a, b); }
//
// Each refusal throws NoSuchObject, which makes the phrase yield no value.

#include <new>
#include <utility>

#include "Core/Ascii/AsciiNumerals.h"
#include "Core/Overflow.h"
#include "Inspectors/Portable/Engine/EngineErrors.h"
#include "Inspectors/Portable/Engine/InspectorDefinitions.h"

class integer;

// The value that the non-throwing form of a function gives, or NoSuchObject.
template <typename T, typename... A>
T ValueOrNoSuchObject(bool (*function)(InspectorResult<T>, A const&...), A const&... arguments) {
  alignas(T) unsigned char storage[sizeof(T)];
  if (!function(InspectorResult<T>(storage), arguments...)) throw NoSuchObject();
  T* const value = std::launder(reinterpret_cast<T*>(storage));
  T result(std::move(*value));
  value->~T();
  return result;
}

// The exact result is tested before it is computed: a wrapped one can land back in range, and
// for the built-in signed types the overflow itself is undefined. The non-throwing forms are
// the ones registered, so that a result out of range costs no exception.
template <typename T>
bool TrySum(InspectorResult<T> result, T const& a, T const& b) {
  if (!CanAdd(a.Value(), b.Value())) return false;
  result.Construct(a.Value() + b.Value());
  return true;
}

template <typename T>
bool TryDifference(InspectorResult<T> result, T const& a, T const& b) {
  if (!CanSubtract(a.Value(), b.Value())) return false;
  result.Construct(a.Value() - b.Value());
  return true;
}

template <typename T>
bool TryProduct(InspectorResult<T> result, T const& a, T const& b) {
  if (!CanMultiply(a.Value(), b.Value())) return false;
  result.Construct(a.Value() * b.Value());
  return true;
}

template <typename T>
T CheckedSum(T const& a, T const& b) {
  return ValueOrNoSuchObject(&TrySum<T>, a, b);
}

template <typename T>
T CheckedDifference(T const& a, T const& b) {
  return ValueOrNoSuchObject(&TryDifference<T>, a, b);
}

template <typename T>
T CheckedProduct(T const& a, T const& b) {
  return ValueOrNoSuchObject(&TryProduct<T>, a, b);
}

// Decimal text read as Number, whose reader decides whether a sign is allowed; anything it does
// not read whole, and a value it cannot hold, throws. T's constructor may refuse it still.
template <typename T, typename Number>
T DecimalOf(unsigned char const* bytes, unsigned long length) {
  Number value{};
  if (TryReadAsciiDecimalNumeral(ConstData(bytes, length), value) != ReadNumeralResult::Read) {
    throw NoSuchObject();
  }
  return T(value);
}

// "=", "<=" and "<" between T and integer, T on the left first.
template <typename T>
class IntegerRelationsRegistration {
 public:
  explicit IntegerRelationsRegistration(InspectorFingerprintFunction fingerprint)
      : m_equal(fingerprint),
        m_lessOrEqual(fingerprint),
        m_less(fingerprint),
        m_integerEqual(fingerprint),
        m_integerLessOrEqual(fingerprint),
        m_integerLess(fingerprint) {}

 private:
  RelationEqual<T, integer> const m_equal;
  RelationLessOrEqual<T, integer> const m_lessOrEqual;
  RelationLess<T, integer> const m_less;
  RelationEqual<integer, T> const m_integerEqual;
  RelationLessOrEqual<integer, T> const m_integerLessOrEqual;
  RelationLess<integer, T> const m_integerLess;
};

// The sum, difference or product of T and an integer in the non-throwing form, for a T that
// holds every integer by value: the integer widened into T (Widening::Widen), then the exact
// operation within T.
template <typename T, typename Widening, bool (*Within)(InspectorResult<T>, T const&, T const&)>
bool TryWithIntegerRight(InspectorResult<T> result, T const& a, integer const& b) {
  return Within(result, a, Widening::Widen(b));
}

template <typename T, typename Widening, bool (*Within)(InspectorResult<T>, T const&, T const&)>
bool TryWithIntegerLeft(InspectorResult<T> result, integer const& a, T const& b) {
  return Within(result, Widening::Widen(a), b);
}

// An operator registered in its non-throwing form, constructed from the fingerprint function
// alone as the operator templates are.
template <typename A, typename B, typename R, std::uint32_t Id, bool (*Function)(InspectorResult<R>, A const&, B const&)>
class NonThrowingOperator : public BinaryOperator<A, B, R> {
 public:
  explicit NonThrowingOperator(InspectorFingerprintFunction fingerprint)
      : BinaryOperator<A, B, R>(Id, Function, fingerprint) {}
};

// The sum, difference and product of T and an integer: through the non-throwing forms when
// Widening says how an integer becomes a T by value; by T's own operators when it is void
// (their results may follow other rules, as the uinteger's bit patterns do).
template <typename T, typename Widening>
struct MixedIntegerOperators {
  using PlusInteger = NonThrowingOperator<T, integer, T, BinaryOperatorID::Plus, &TryWithIntegerRight<T, Widening, &TrySum<T>>>;
  using MinusInteger =
      NonThrowingOperator<T, integer, T, BinaryOperatorID::Minus, &TryWithIntegerRight<T, Widening, &TryDifference<T>>>;
  using TimesInteger =
      NonThrowingOperator<T, integer, T, BinaryOperatorID::Times, &TryWithIntegerRight<T, Widening, &TryProduct<T>>>;
  using IntegerPlus = NonThrowingOperator<integer, T, T, BinaryOperatorID::Plus, &TryWithIntegerLeft<T, Widening, &TrySum<T>>>;
  using IntegerMinus =
      NonThrowingOperator<integer, T, T, BinaryOperatorID::Minus, &TryWithIntegerLeft<T, Widening, &TryDifference<T>>>;
  using IntegerTimes =
      NonThrowingOperator<integer, T, T, BinaryOperatorID::Times, &TryWithIntegerLeft<T, Widening, &TryProduct<T>>>;
};

template <typename T>
struct MixedIntegerOperators<T, void> {
  using PlusInteger = OperatorPlus<T, integer, T>;
  using MinusInteger = BinaryOperatorMinus<T, integer, T>;
  using TimesInteger = OperatorTimes<T, integer, T>;
  using IntegerPlus = OperatorPlus<integer, T, T>;
  using IntegerMinus = BinaryOperatorMinus<integer, T, T>;
  using IntegerTimes = OperatorTimes<integer, T, T>;
};

// "+", "-", "*", "/" and "mod" within T, then with an integer on the right, then on the left;
// every result is a T. The sum, difference and product within T are registered in their
// non-throwing forms, so that a result out of range costs no exception, and so are those with
// an integer when Widening is given (MixedIntegerOperators).
template <typename T, typename Widening = void>
class IntegerArithmeticRegistration {
  using Mixed = MixedIntegerOperators<T, Widening>;

 public:
  explicit IntegerArithmeticRegistration(InspectorFingerprintFunction fingerprint)
      : m_plus(BinaryOperatorID::Plus, &TrySum<T>, fingerprint),
        m_minus(BinaryOperatorID::Minus, &TryDifference<T>, fingerprint),
        m_times(BinaryOperatorID::Times, &TryProduct<T>, fingerprint),
        m_divide(fingerprint),
        m_modulo(fingerprint),
        m_plusInteger(fingerprint),
        m_minusInteger(fingerprint),
        m_timesInteger(fingerprint),
        m_divideInteger(fingerprint),
        m_moduloInteger(fingerprint),
        m_integerPlus(fingerprint),
        m_integerMinus(fingerprint),
        m_integerTimes(fingerprint),
        m_integerDivide(fingerprint),
        m_integerModulo(fingerprint) {}

 private:
  BinaryOperator<T, T, T> const m_plus;
  BinaryOperator<T, T, T> const m_minus;
  BinaryOperator<T, T, T> const m_times;
  OperatorDivide<T, T, T> const m_divide;
  OperatorModulo<T, T, T> const m_modulo;
  typename Mixed::PlusInteger const m_plusInteger;
  typename Mixed::MinusInteger const m_minusInteger;
  typename Mixed::TimesInteger const m_timesInteger;
  OperatorDivide<T, integer, T> const m_divideInteger;
  OperatorModulo<T, integer, T> const m_moduloInteger;
  typename Mixed::IntegerPlus const m_integerPlus;
  typename Mixed::IntegerMinus const m_integerMinus;
  typename Mixed::IntegerTimes const m_integerTimes;
  OperatorDivide<integer, T, T> const m_integerDivide;
  OperatorModulo<integer, T, T> const m_integerModulo;
};
