#pragma once
// The comparable family: what every value type with an order registers in one stroke. A file
// declares one static object beside its type's registration,
//
//   ComparableInspectorRegistration<integer> const integerComparable(DependsOnlyOnParameters);
//
// and gets, in this order, "=", "<" and "<=" from T's own operators, the type "N with
// multiplicity" (parent N), the aggregate "unique value" with a "multiplicity" per value, and
// the aggregates "minimum", "maximum" and "extrema". Types that have no meaningful extremes
// declare UniqueValuesInspectorRegistration alone.
//
// T needs a copy constructor, `static char const* TypeName()` and a strict weak order
// `operator<`. Values that neither order before the other are one value here: the first of them
// seen is the one reported, and the multiplicity counts them all. A type whose language "<" is
// no strict weak order (it compares across zones, say) gives the unique values an Order of its
// own: the ordered map's behaviour is undefined under any other.

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "Inspectors/Portable/Engine/EngineErrors.h"
#include "Inspectors/Portable/Engine/Immortal.h"
#include "Inspectors/Portable/Engine/InspectorDefinitions.h"
#include "Inspectors/Portable/Engine/InspectorTuple.h"

// A value of T followed by how often it occurred. A T by inheritance, and at the same address,
// so the engine hands it to T's inspectors as it is.
template <typename T>
class WithMultiplicity : public T {
 public:
  WithMultiplicity(T const& value, std::uint64_t multiplicity) : T(value), m_multiplicity(multiplicity) {}

  std::uint64_t Multiplicity() const { return m_multiplicity; }

  // N followed by " with multiplicity". Built on first use and never freed: registrations keep
  // the pointer until the very end of the process.
  static char const* TypeName() {
    static Immortal<std::string> name(std::string(TypeNameOf<T>()) + " with multiplicity");
    return name->c_str();
  }

 private:
  std::uint64_t m_multiplicity;
};

// The order of "unique values" unless a type names another: its own operator<.
template <typename T>
struct NaturalOrder {
  bool operator()(T const& a, T const& b) const { return static_cast<bool>(a < b); }
};

// The state of "unique values": every class of equivalent values with its count, in ascending
// order, and the cursor of the final results.
template <typename T, typename Order = NaturalOrder<T>>
class unique_value_aggregator {
 public:
  void Initialize() {
    m_values.clear();
    m_cursor = m_values.end();
  }

  // An equivalent key already there stays: the first value seen represents its class.
  void Aggregate(Of, T const& value) { ++m_values.try_emplace(value, 0).first->second; }

  WithMultiplicity<T> FirstFinal() {
    m_cursor = m_values.begin();
    return Current();
  }

  WithMultiplicity<T> NextFinal() {
    if (m_cursor != m_values.end()) ++m_cursor;
    return Current();
  }

 private:
  using Map = std::map<T, std::uint64_t, Order>;

  WithMultiplicity<T> Current() const {
    if (m_cursor == m_values.end()) throw NoSuchObject();
    return WithMultiplicity<T>(m_cursor->first, m_cursor->second);
  }

  Map m_values;
  typename Map::const_iterator m_cursor = m_values.end();
};

// The state of "minimum", "maximum" and "extrema": two values, whatever the length of the list.
// R is what the final member gives: T, or the pair of the two for "extrema".
template <typename T, typename R>
class extremum_aggregator {
 public:
  void Initialize() {
    m_minimum.reset();
    m_maximum.reset();
  }

  // Both tests are strict, so among equivalent values the first one seen stays.
  void Aggregate(Of, T const& value) {
    if (!m_minimum) {
      m_minimum.emplace(value);
      m_maximum.emplace(value);
      return;
    }
    if (value < *m_minimum) m_minimum.emplace(value);
    if (*m_maximum < value) m_maximum.emplace(value);
  }

  T Minimum() { return Seen(m_minimum); }
  T Maximum() { return Seen(m_maximum); }
  // Refers to the two values kept here, minimum first; valid until the next evaluation.
  InspectorTuple2<T, T> Extrema() { return InspectorTuple2<T, T>(Seen(m_minimum), Seen(m_maximum)); }
  // Each aggregate has at most one value.
  R NextFinal() { throw NoSuchObject(); }

 private:
  static T const& Seen(std::optional<T> const& value) {
    if (!value) throw NoSuchObject();
    return *value;
  }

  std::optional<T> m_minimum;
  std::optional<T> m_maximum;
};

// "N with multiplicity", "unique value" / "unique values" of N and "multiplicity" of the result.
template <typename T, typename Order = NaturalOrder<T>>
class UniqueValuesInspectorRegistration {
  using Aggregator = unique_value_aggregator<T, Order>;

 public:
  explicit UniqueValuesInspectorRegistration(InspectorFingerprintFunction fingerprint)
      : m_uniqueValues("unique value", "unique values", &Aggregator::Initialize, &Aggregator::Aggregate,
                       &Aggregator::FirstFinal, &Aggregator::NextFinal, fingerprint),
        m_multiplicity("multiplicity", "multiplicities", &Multiplicity, fingerprint) {}

  static integer Multiplicity(WithMultiplicity<T> const& value) { return integer_of(value.Multiplicity()); }

 private:
  DerivedType<WithMultiplicity<T>, T, NotFingerprintable> const m_type;
  AggregatePropertyOfObject<Aggregator, WithMultiplicity<T>, T> const m_uniqueValues;
  Property<WithMultiplicity<T>, integer> const m_multiplicity;
};

// "minimum" / "minima", "maximum" / "maxima" and "extrema" / "extremas" of N.
template <typename T>
class ExtremumInspector {
  using Single = extremum_aggregator<T, T>;
  using Pair = extremum_aggregator<T, InspectorTuple2<T, T>>;

 public:
  explicit ExtremumInspector(InspectorFingerprintFunction fingerprint)
      : m_minimum("minimum", "minima", &Single::Initialize, &Single::Aggregate, &Single::Minimum,
                  &Single::NextFinal, fingerprint),
        m_maximum("maximum", "maxima", &Single::Initialize, &Single::Aggregate, &Single::Maximum,
                  &Single::NextFinal, fingerprint),
        m_extrema("extrema", "extremas", &Pair::Initialize, &Pair::Aggregate, &Pair::Extrema,
                  &Pair::NextFinal, fingerprint) {}

 private:
  AggregatePropertyOfObject<Single, T, T> const m_minimum;
  AggregatePropertyOfObject<Single, T, T> const m_maximum;
  AggregatePropertyOfObject<Pair, InspectorTuple2<T, T>, T> const m_extrema;
};

// The whole family; members go in reverse order at exit, which unregisters in reverse.
template <typename T>
class ComparableInspectorRegistration {
 public:
  explicit ComparableInspectorRegistration(InspectorFingerprintFunction fingerprint)
      : m_equal(fingerprint),
        m_less(fingerprint),
        m_lessOrEqual(fingerprint),
        m_uniqueValues(fingerprint),
        m_extremes(fingerprint) {}

 private:
  RelationEqual<T, T> const m_equal;
  RelationLess<T, T> const m_less;
  RelationLessOrEqual<T, T> const m_lessOrEqual;
  UniqueValuesInspectorRegistration<T> const m_uniqueValues;
  ExtremumInspector<T> const m_extremes;
};
