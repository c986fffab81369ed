#pragma once
// A plain two-member record; attributes travel as a Pair of (name, value).

#include <utility>

template <typename A, typename B>
struct Pair {
  Pair() = default;
  Pair(A a, B b) : first(std::move(a)), second(std::move(b)) {}

  A first{};
  B second{};
};
