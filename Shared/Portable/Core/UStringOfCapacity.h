#pragma once
// Text of at most N units kept inside the value, followed by a zero unit: the fixed-capacity
// text results of numerals and network addresses, handed on without touching the heap.

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "Core/Bytes.h"
#include "Core/StringFamily/UStringBody.h"
#include "Core/StringFamily/UStringRef.h"

template <typename E, std::size_t N>
class UStringOfCapacity {
  // The value holds no encoding beside the text, so only the stateless encodings fit.
  static_assert(std::is_empty_v<E>);

 public:
  using Encoding_t = E;
  using Unit = typename E::Unit;

  UStringOfCapacity() { m_units[0] = Unit(0); }

  // Throws ConstDataCapacityExceeded for a text longer than N units.
  explicit UStringOfCapacity(UStringRef<E> const& text) { Assign(text.begin(), text.SizeInUnits()); }

  // The bytes as units, for the 8-bit encodings.
  explicit UStringOfCapacity(ConstData bytes)
    requires(sizeof(Unit) == 1)
  {
    Assign(reinterpret_cast<Unit const*>(bytes.begin()), bytes.size());
  }

  Unit const* Get() const { return m_units; }
  Unit const* begin() const { return m_units; }
  Unit const* end() const { return m_units + m_length; }
  UStringRef<E> Ref() const { return UStringRef<E>(begin(), end()); }
  operator UStringRef<E>() const { return Ref(); }  // NOLINT
  std::uint64_t SizeInUnits() const { return m_length; }
  std::uint64_t SizeInBytes() const { return m_length * sizeof(Unit); }
  bool empty() const { return m_length == 0; }
  static constexpr std::size_t Capacity() { return N; }

 private:
  void Assign(Unit const* units, std::uint64_t length) {
    if (length > N) throw ConstDataCapacityExceeded();
    zln_detail::CopyUnits(m_units, units, length);
    m_units[length] = Unit(0);
    m_length = length;
  }

  std::uint64_t m_length = 0;
  Unit m_units[N + 1];
};

template <std::size_t N>
class USAsciiStringOfCapacity : public UStringOfCapacity<USAscii, N> {
 public:
  using UStringOfCapacity<USAscii, N>::UStringOfCapacity;
};
