#pragma once
// The relations of the byte-valued built-in types, strings and byte strings, and so of their
// slices (substrings and binary substrings derive from them and are compared as they are):
// equality, order and the three searches look at the bytes of the value's view exactly,
// unsigned, with no case folding and no normalisation. Written once for both kinds, so that they
// never come to compare differently.
//
// A type's file defines its relations with ZLN_BYTE_VIEW_RELATIONS(T, View), View naming the
// member that gives the value's bytes as ConstData, and registers them with one
// ByteRelationsRegistration<T> where its relations belong in its registration order.

#include "Core/Bytes.h"
#include "Inspectors/Portable/Engine/InspectorDefinitions.h"

// ==, !=, <, <=, Contains, StartsWith and EndsWith of two T values. An empty part is always found.
#define ZLN_BYTE_VIEW_RELATIONS(T, View)                                                           \
  bool operator==(T const& a, T const& b) { return a.View() == b.View(); }                        \
  bool operator!=(T const& a, T const& b) { return !(a == b); }                                   \
  bool operator<(T const& a, T const& b) { return a.View() < b.View(); }                          \
  bool operator<=(T const& a, T const& b) { return !(b < a); }                                    \
  bool Contains(T const& whole, T const& part) { return whole.View().Contains(part.View()); }     \
  bool StartsWith(T const& whole, T const& prefix) { return whole.View().StartsWith(prefix.View()); } \
  bool EndsWith(T const& whole, T const& suffix) { return whole.View().EndsWith(suffix.View()); }

// "=", "<", "<=", "starts with", "ends with" and "contains" of two T values, in this order;
// unregistered in reverse at exit.
template <typename T>
class ByteRelationsRegistration {
 public:
  explicit ByteRelationsRegistration(InspectorFingerprintFunction fingerprint)
      : m_equal(fingerprint),
        m_less(fingerprint),
        m_lessOrEqual(fingerprint),
        m_startsWith(fingerprint),
        m_endsWith(fingerprint),
        m_contains(fingerprint) {}

 private:
  RelationEqual<T, T> const m_equal;
  RelationLess<T, T> const m_less;
  RelationLessOrEqual<T, T> const m_lessOrEqual;
  RelationStartsWith<T, T> const m_startsWith;
  RelationEndsWith<T, T> const m_endsWith;
  RelationContains<T, T> const m_contains;
};
