#pragma once
// UStringRef: a non-owning view of text in encoding E. It never owns or frees what it points
// to. A view whose end does not lie after its begin is empty; the null view has both
// pointers null and is what searches return when they find nothing.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "Core/StringFamily/Encodings.h"

inline constexpr std::uint64_t npos = ~std::uint64_t(0);

template <typename E>
class UStringRef {
 public:
  using Encoding_t = E;
  using Unit = typename E::Unit;
  using value_type = Unit;
  using const_iterator = Unit const*;

  constexpr UStringRef() = default;
  constexpr UStringRef(Unit const* begin, Unit const* end, E encoding = E())
      : m_begin(begin), m_end(end), m_encoding(encoding) {}

  Unit const* begin() const { return m_begin; }
  Unit const* end() const { return m_end; }
  E const& Encoding() const { return m_encoding; }

  std::uint64_t SizeInUnits() const { return m_end > m_begin ? std::uint64_t(m_end - m_begin) : 0; }
  std::uint64_t SizeInBytes() const { return SizeInUnits() * sizeof(Unit); }
  std::uint64_t size() const { return SizeInUnits(); }
  bool empty() const { return !(m_end > m_begin); }
  bool IsNull() const { return m_begin == nullptr && m_end == nullptr; }
  static constexpr std::uint64_t max_size() { return npos; }

  Unit const& operator[](std::uint64_t index) const { return m_begin[index]; }
  Unit const& front() const { return *m_begin; }
  Unit const& back() const { return *(m_end - 1); }

  bool Contains(UStringRef const& x) const {
    if (x.empty()) return true;
    if (empty() || x.SizeInUnits() > SizeInUnits()) return false;
    std::uint64_t const n = x.SizeInUnits();
    for (Unit const* p = m_begin; p + n <= m_end; ++p) {
      if (*p == *x.m_begin && std::memcmp(p, x.m_begin, n * sizeof(Unit)) == 0) return true;
    }
    return false;
  }

  bool Contains(Unit unit) const {
    for (Unit const* p = m_begin; p < m_end; ++p) {
      if (*p == unit) return true;
    }
    return false;
  }

  // The units from `from` to `to`; the null view unless from <= to <= size.
  UStringRef Middle(std::uint64_t from, std::uint64_t to) const {
    if (from > to || to > SizeInUnits()) return UStringRef(nullptr, nullptr, m_encoding);
    return UStringRef(m_begin + from, m_begin + to, m_encoding);
  }

  // The position must not exceed the size; a larger one gives the empty view at the end.
  UStringRef substr(std::uint64_t position, std::uint64_t count = npos) const {
    std::uint64_t const size = SizeInUnits();
    if (position > size) position = size;
    std::uint64_t const n = count < size - position ? count : size - position;
    return UStringRef(m_begin + position, m_begin + position + n, m_encoding);
  }

  // The count must not exceed the size; a larger one empties the view.
  void remove_prefix(std::uint64_t count) {
    std::uint64_t const size = SizeInUnits();
    m_begin += count < size ? count : size;
  }

 private:
  Unit const* m_begin = nullptr;
  Unit const* m_end = nullptr;
  [[no_unique_address]] E m_encoding{};
};

// Views over literal and standard text, for the 8-bit encodings.
inline UStringRef<UTF8> UTF8Ref(std::string_view text) {
  auto const* p = reinterpret_cast<unsigned char const*>(text.data());
  return UStringRef<UTF8>(p, p + text.size());
}

template <typename E>
std::string_view AsStringView(UStringRef<E> const& ref) requires(sizeof(typename E::Unit) == 1) {
  return std::string_view(reinterpret_cast<char const*>(ref.begin()), ref.SizeInUnits());
}
