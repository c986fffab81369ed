/*
 * Keeps sets as sorted vectors, so that the operators can run as single passes of the standard
 * sorted-range algorithms and membership as a binary search. The aggregates can't rely on sorted
 * input: they gather into a tree, which orders and deduplicates, and copy it out as a sorted
 * vector at the end. SetElementTraits converts between language values and stored elements on the
 * way in and out. Two static registration objects, one per element type, announce the family to
 * the engine while the process initialises.
 */
#include <algorithm>
#include <cstdint>
#include <iterator>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "Inspectors/Portable/Engine/BuiltIn/IntegerInspectors.h"
#include "Inspectors/Portable/Engine/BuiltIn/StringInspectors.h"
#include "Inspectors/Portable/Engine/EngineErrors.h"
#include "Inspectors/Portable/Engine/Immortal.h"
#include "Inspectors/Portable/Engine/InspectorDefinitions.h"
#include "Inspectors/Portable/Sets/InspectorSet.h"
#include "Strings/CaseMapping.h"
#include "Strings/EncodingValidation.h"

SetElementTraits<integer>::Element SetElementTraits<integer>::Stored(integer const& value) {
  return value.Value();
}

integer SetElementTraits<integer>::Value(Element const& element) { return integer(element); }

// The length is passed along with the pointer, so zero bytes inside the string are kept.
SetElementTraits<inspector_string>::Element SetElementTraits<inspector_string>::Stored(
    inspector_string const& value) {
  ConstData const bytes = value.Bytes();
  return Element(reinterpret_cast<char const*>(bytes.begin()), bytes.size());
}

inspector_string SetElementTraits<inspector_string>::Value(Element const& element) {
  auto const* begin = reinterpret_cast<unsigned char const*>(element.data());
  UStringRef<UTF8> const text(begin, begin + element.size());
  // Bytes that are no UTF-8 (the language can make them) have no normal form: they come back as
  // they went in rather than ending the evaluation.
  if (!ValidateEncoding(text).IsSuccess()) return inspector_string(text);
  // Normalising happens on the way out, so distinct elements can read back alike: the bytes C3 A9
  // and 65 CC 81 are two elements, yet both come back as C3 A9.
  return inspector_string(CanonicalNFC(text));
}

template <typename T>
char const* InspectorSet<T>::TypeName() {
  // Registrations keep the pointer until the very end of the process.
  static Immortal<std::string> name(std::string(TypeNameOf<T>()) + " set");
  return name->c_str();
}

// std::string orders by unsigned bytes, a proper prefix first, as the sets want.
template <typename T>
InspectorSet<T> Union(InspectorSet<T> const& a, InspectorSet<T> const& b) {
  std::vector<typename InspectorSet<T>::Element> result;
  // Relies on both inputs being ascending and distinct, and its output is so again: {1, 3} + {2,
  // 3} gives {1, 2, 3}, the shared 3 once.
  std::set_union(a.Elements().begin(), a.Elements().end(), b.Elements().begin(), b.Elements().end(),
                 std::back_inserter(result));
  return InspectorSet<T>(std::move(result));
}

// Operand order matters: {1, 2, 3} - {2, 5} is {1, 3}. Elements found only in b have no effect.
template <typename T>
InspectorSet<T> Difference(InspectorSet<T> const& a, InspectorSet<T> const& b) {
  std::vector<typename InspectorSet<T>::Element> result;
  std::set_difference(a.Elements().begin(), a.Elements().end(), b.Elements().begin(), b.Elements().end(),
                      std::back_inserter(result));
  return InspectorSet<T>(std::move(result));
}

// Walks both sorted inputs once: {1, 2, 3} * {2, 3, 4} is {2, 3}. Disjoint inputs give an empty
// set, not an error.
template <typename T>
InspectorSet<T> Intersection(InspectorSet<T> const& a, InspectorSet<T> const& b) {
  std::vector<typename InspectorSet<T>::Element> result;
  std::set_intersection(a.Elements().begin(), a.Elements().end(), b.Elements().begin(), b.Elements().end(),
                        std::back_inserter(result));
  return InspectorSet<T>(std::move(result));
}

template <typename T>
bool ContainsElement(InspectorSet<T> const& set, T const& element) {
  // The sought value goes through Stored first, so a string is compared by the same raw bytes and
  // order the set was sorted with.
  return std::binary_search(set.Elements().begin(), set.Elements().end(),
                            SetElementTraits<T>::Stored(element));
}

template <typename T>
bool ContainsSet(InspectorSet<T> const& whole, InspectorSet<T> const& part) {
  // One pass over both, valid because both are sorted alike. Equal sets contain each other.
  return std::includes(whole.Elements().begin(), whole.Elements().end(), part.Elements().begin(),
                       part.Elements().end());
}

namespace {

// The state of "set", "union" and "intersection": the elements gathered so far, in order.
template <typename T>
class InspectorSetAggregator {
 public:
  using Element = typename InspectorSet<T>::Element;

  // Resets both fields, so an aggregator used again carries nothing over from the previous
  // aggregation.
  void Initialize() {
    m_elements.clear();
    m_first = true;
  }

  void Collect(Of, T const& value) { m_elements.insert(SetElementTraits<T>::Stored(value)); }

  void Unite(Of, InspectorSet<T> const& set) {
    m_elements.insert(set.Elements().begin(), set.Elements().end());
    // Matters to Intersect, which takes its first set through here. Were the flag left set, later
    // sets would be united instead of intersected.
    m_first = false;
  }

  // The first set is taken whole, since intersecting with the still empty tree would give nothing.
  // An empty tree alone can't mark that state: it may also be the true result so far, and then it
  // must stay empty.
  void Intersect(Of, InspectorSet<T> const& set) {
    if (m_first) {
      Unite(Of{}, set);
      return;
    }
    // One walk of both: the tree loses every element the set does not hold.
    auto wanted = set.Elements().begin();
    // With {1, 2, 3} gathered and {2, 3, 4} coming in, 1 is below the first wanted 2 and is
    // erased, then 2 and 3 are matched and stay.
    for (auto element = m_elements.begin(); element != m_elements.end();) {
      while (wanted != set.Elements().end() && *wanted < *element) ++wanted;
      // The loop above has passed everything smaller than the element, so "not less than wanted"
      // here means equal.
      if (wanted != set.Elements().end() && !(*element < *wanted)) {
        ++element;
      } else {
        // erase returns the following element; the erased iterator must not be incremented.
        element = m_elements.erase(element);
      }
    }
  }

  InspectorSet<T> Final() {
    // The tree iterates in ascending order without duplicates, which is what the InspectorSet
    // constructor demands. Nothing gathered gives the empty set, for "intersection" too.
    return InspectorSet<T>(std::vector<Element>(m_elements.begin(), m_elements.end()));
  }

  // Each aggregate has exactly one value.
  InspectorSet<T> NextFinal() { throw NoSuchObject(); }

 private:
  std::set<Element> m_elements;
  // True until a set has been taken in since Initialize.
  bool m_first = true;
};

// The positions of "elements".
template <typename T>
class InspectorSetElementIterator {
 public:
  // Rewinds and then shares Next's bounds check, so an empty set throws NoSuchObject at once.
  T First(Of, InspectorSet<T> const& set) {
    m_next = 0;
    return Next(Of{}, set);
  }

  // Keeps just an index between calls, so the same set must be passed throughout an iteration.
  // Past the end the index stays put and further calls throw again.
  T Next(Of, InspectorSet<T> const& set) {
    if (m_next >= set.Elements().size()) throw NoSuchObject();
    return SetElementTraits<T>::Value(set.Elements()[m_next++]);
  }

 private:
  std::size_t m_next = 0;
};

template <typename T>
integer SizeOf(InspectorSet<T> const& set) {
  return integer(static_cast<std::int64_t>(set.Elements().size()));
}

template <typename T>
boolean Equal(InspectorSet<T> const& a, InspectorSet<T> const& b) {
  // Comparing the vectors suffices, as equal sets have one representation: sorted and distinct.
  return boolean(a.Elements() == b.Elements());
}

template <typename T>
boolean HasElement(InspectorSet<T> const& set, T const& element) {
  return boolean(ContainsElement(set, element));
}

template <typename T>
boolean HasSet(InspectorSet<T> const& whole, InspectorSet<T> const& part) {
  return boolean(ContainsSet(whole, part));
}

// The whole family for one element type; members go in reverse order at exit, which
// unregisters in reverse.
template <typename T>
class InspectorSetRegistration {
  using Set = InspectorSet<T>;
  using Aggregator = InspectorSetAggregator<T>;
  using Iterator = InspectorSetElementIterator<T>;

 public:
  // "contains" is registered twice, told apart by the type of the right operand: a single element
  // or another set.
  InspectorSetRegistration()
      : m_size("size", "sizes", &SizeOf<T>, DependsOnlyOnParameters),
        m_elements("element", "elements", &Iterator::First, &Iterator::Next, DependsOnlyOnParameters),
        m_set("set", "sets", &Aggregator::Initialize, &Aggregator::Collect, &Aggregator::Final,
              &Aggregator::NextFinal, DependsOnlyOnParameters),
        m_union("union", "unions", &Aggregator::Initialize, &Aggregator::Unite, &Aggregator::Final,
                &Aggregator::NextFinal, DependsOnlyOnParameters),
        m_intersection("intersection", "intersections", &Aggregator::Initialize, &Aggregator::Intersect,
                       &Aggregator::Final, &Aggregator::NextFinal, DependsOnlyOnParameters),
        m_plus(BinaryOperatorID::Plus, &Union<T>, DependsOnlyOnParameters),
        m_minus(BinaryOperatorID::Minus, &Difference<T>, DependsOnlyOnParameters),
        m_times(BinaryOperatorID::Times, &Intersection<T>, DependsOnlyOnParameters),
        m_equal(BinaryOperatorID::Equal, &Equal<T>, DependsOnlyOnParameters),
        m_containsElement(BinaryOperatorID::Contains, &HasElement<T>, DependsOnlyOnParameters),
        m_containsSet(BinaryOperatorID::Contains, &HasSet<T>, DependsOnlyOnParameters) {}

 private:
  // Has no entry in the constructor's list, yet is built first because members are built in
  // declaration order. Keep it ahead of the properties and operators that use the type.
  Type<Set, NotFingerprintable> const m_type;
  Property<Set, integer> const m_size;
  IteratedPropertyOfObject<Iterator, T, Set> const m_elements;
  AggregatePropertyOfObject<Aggregator, Set, T> const m_set;
  AggregatePropertyOfObject<Aggregator, Set, Set> const m_union;
  AggregatePropertyOfObject<Aggregator, Set, Set> const m_intersection;
  BinaryOperator<Set, Set, Set> const m_plus;
  BinaryOperator<Set, Set, Set> const m_minus;
  BinaryOperator<Set, Set, Set> const m_times;
  BinaryOperator<Set, Set, boolean> const m_equal;
  BinaryOperator<Set, T, boolean> const m_containsElement;
  BinaryOperator<Set, Set, boolean> const m_containsSet;
};

// Constructed in this order; unregistered in reverse at exit.
InspectorSetRegistration<integer> const integerSets;
InspectorSetRegistration<inspector_string> const stringSets;

}  // namespace

// TypeName is defined in this source file alone, so both element types are instantiated here for
// other users of the header.
template class InspectorSet<integer>;
template class InspectorSet<inspector_string>;
