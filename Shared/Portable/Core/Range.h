#pragma once
// Range<T>: the half-open interval start <= x < end of an integer type; empty when start is
// not below end. Line breaks, byte positions, clock ranges and lexeme positions travel as
// ranges. Every computation stays in T: lengths, centres and the steps of 1 in the extend and
// restrict operations wrap at T's limits, so an unsigned char range extended to contain 255
// keeps its end (255 + 1 is 0).

#include <type_traits>

template <typename T>
class Range {
  static_assert(std::is_integral_v<T>);

 public:
  constexpr Range() = default;
  constexpr explicit Range(T x) : m_start(x), m_end(x) {}
  constexpr Range(T start, T end) : m_start(start), m_end(end) {}

  constexpr T Start() const { return m_start; }
  constexpr T End() const { return m_end; }
  constexpr void SetStart(T x) { m_start = x; }
  constexpr void SetEnd(T x) { m_end = x; }

  constexpr T Length() const { return Wrap(static_cast<U>(Unsigned(m_end) - Unsigned(m_start))); }
  // The half of the length is truncated toward zero.
  constexpr T Center() const {
    return Wrap(static_cast<U>(Unsigned(m_start) + Unsigned(static_cast<T>(Length() / 2))));
  }
  constexpr bool IsEmpty() const { return m_start >= m_end; }

  constexpr bool Contains(T x) const { return m_start <= x && x < m_end; }
  constexpr bool StrictlyContains(T x) const { return m_start < x && x < m_end; }
  constexpr bool WeaklyContains(T x) const { return m_start <= x && x <= m_end; }
  constexpr bool ReverseContains(T x) const { return m_start < x && x <= m_end; }

  constexpr Range Head(T x) const { return Range(m_start, x); }
  constexpr Range Tail(T x) const { return Range(x, m_end); }
  constexpr Range Middle(T a, T b) const { return Range(a, b); }

  constexpr bool IsHeadOf(Range const& r) const { return m_start == r.m_start && m_end <= r.m_end; }
  constexpr bool IsTailOf(Range const& r) const { return m_start >= r.m_start && m_end == r.m_end; }

  constexpr void RemoveHead(T x) { m_start = x; }
  constexpr void AddHead(T x) { m_start = x; }
  constexpr void RemoveTail(T x) { m_end = x; }
  constexpr void AddTail(T x) { m_end = x; }
  constexpr void RemoveHead(Range const& r) { m_start = r.m_end; }
  constexpr void RemoveTail(Range const& r) { m_end = r.m_start; }
  constexpr void AddHead(Range const& r) { m_start = r.m_start; }
  constexpr void AddTail(Range const& r) { m_end = r.m_end; }

  constexpr bool operator==(Range const& r) const { return m_start == r.m_start && m_end == r.m_end; }
  constexpr bool operator!=(Range const& r) const { return !(*this == r); }
  // Containment, not an order: a >= b when a contains b.
  constexpr bool operator>=(Range const& r) const { return m_start <= r.m_start && m_end >= r.m_end; }
  constexpr bool operator<=(Range const& r) const { return r >= *this; }
  constexpr bool operator>(Range const& r) const { return *this >= r && *this != r; }
  constexpr bool operator<(Range const& r) const { return *this <= r && *this != r; }

  // Intersection; may be empty (its start above its end).
  constexpr Range& operator&=(Range const& r) {
    m_start = Max(m_start, r.m_start);
    m_end = Min(m_end, r.m_end);
    return *this;
  }
  constexpr Range operator&(Range const& r) const { return Range(*this) &= r; }
  // Hull: from the smaller start to the larger end.
  constexpr Range& operator|=(Range const& r) {
    m_start = Min(m_start, r.m_start);
    m_end = Max(m_end, r.m_end);
    return *this;
  }
  constexpr Range operator|(Range const& r) const { return Range(*this) |= r; }

  constexpr void ExtendToContain(T x) { Extend(x, Next(x)); }
  constexpr void ExtendToWeaklyContain(T x) { Extend(x, x); }
  constexpr void ExtendToStrictlyContain(T x) { Extend(Previous(x), Next(x)); }
  constexpr void ExtendToReverseContain(T x) { Extend(Previous(x), x); }

  // Clamps x into the range; when the range is empty the lower bound wins.
  constexpr T Restrict(T x) const { return Clamp(x, m_start, Previous(m_end)); }
  constexpr T StrictlyRestrict(T x) const { return Clamp(x, Next(m_start), Previous(m_end)); }
  constexpr T WeaklyRestrict(T x) const { return Clamp(x, m_start, m_end); }
  constexpr T ReverseRestrict(T x) const { return Clamp(x, Next(m_start), m_end); }

 private:
  using U = std::make_unsigned_t<T>;

  static constexpr U Unsigned(T x) { return static_cast<U>(x); }
  static constexpr T Wrap(U x) { return static_cast<T>(x); }
  static constexpr T Next(T x) { return Wrap(static_cast<U>(Unsigned(x) + 1u)); }
  static constexpr T Previous(T x) { return Wrap(static_cast<U>(Unsigned(x) - 1u)); }
  static constexpr T Min(T a, T b) { return b < a ? b : a; }
  static constexpr T Max(T a, T b) { return a < b ? b : a; }

  // x <= start gives the low bound, x >= end the high bound; between them x itself (which then
  // lies between the bounds for every form of the range).
  constexpr T Clamp(T x, T low, T high) const {
    if (x <= m_start) return low;
    if (x >= m_end) return high;
    return x;
  }

  constexpr void Extend(T low, T high) {
    m_start = Min(m_start, low);
    m_end = Max(m_end, high);
  }

  T m_start = 0;
  T m_end = 0;
};
