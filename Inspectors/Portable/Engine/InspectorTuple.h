#pragma once
// Tuple values of two or three members in the engine's form, a chain of TupleNodes that point at
// members held elsewhere. The same classes serve both directions: inspectors build them as
// results (the pair of "extrema"), and phrases that take a tuple index ("substring (2, 3)",
// "integers in (1, 10, 2)") read the engine's chain through them. The members are read by
// following the chain, so a tuple the engine built elsewhere reads the same as one built here.

#include <string>

#include "Inspectors/Portable/Engine/Immortal.h"
#include "Inspectors/Portable/Engine/TupleText.h"
#include "Inspectors/Portable/Engine/TupleType.h"

template <typename A, typename B>
class InspectorTuple2 {
 public:
  InspectorTuple2(A const& first, B const& second) : m_first{&first, &m_second}, m_second{&second, nullptr} {}
  // The first node must point at this object's own second node, never at the other's.
  InspectorTuple2(InspectorTuple2 const& other) : InspectorTuple2(other.First(), other.Second()) {}
  InspectorTuple2& operator=(InspectorTuple2 const& other) {
    m_first.head = &other.First();
    m_second.head = &other.Second();
    return *this;
  }

  A const& First() const { return *static_cast<A const*>(TupleItem(0, m_first)); }
  B const& Second() const { return *static_cast<B const*>(TupleItem(1, m_first)); }
  TupleNode const& Node() const { return m_first; }

  // "( A, B )", the registry's name of the tuple type (no comma after a name that ends in a blank).
  static char const* TypeName() {
    static Immortal<std::string> name(MakeTupleTypeName(A::TypeName(), B::TypeName()));
    return name->c_str();
  }

 private:
  TupleNode m_first;
  TupleNode m_second;
};

template <typename A, typename B, typename C>
class InspectorTuple3 {
 public:
  InspectorTuple3(A const& first, B const& second, C const& third)
      : m_first{&first, &m_second}, m_second{&second, &m_third}, m_third{&third, nullptr} {}
  InspectorTuple3(InspectorTuple3 const& other)
      : InspectorTuple3(other.First(), other.Second(), other.Third()) {}
  InspectorTuple3& operator=(InspectorTuple3 const& other) {
    m_first.head = &other.First();
    m_second.head = &other.Second();
    m_third.head = &other.Third();
    return *this;
  }

  A const& First() const { return *static_cast<A const*>(TupleItem(0, m_first)); }
  B const& Second() const { return *static_cast<B const*>(TupleItem(1, m_first)); }
  C const& Third() const { return *static_cast<C const*>(TupleItem(2, m_first)); }
  TupleNode const& Node() const { return m_first; }

  // "( A, B, C )".
  static char const* TypeName() {
    static Immortal<std::string> name(MakeTupleTypeName(A::TypeName(), B::TypeName(), C::TypeName()));
    return name->c_str();
  }

 private:
  TupleNode m_first;
  TupleNode m_second;
  TupleNode m_third;
};
