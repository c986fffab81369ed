#pragma once
// UStringBody: the storage of every owning string. Up to 64 units live inside the object, so
// short keys, names and messages cost no allocation; beyond that the text moves to a heap
// buffer of exactly `capacity` units. Invariants the strings and their readers rely on:
//   - the capacity is never below 64;
//   - the text is inline exactly when the capacity is 64, and then begins at the inline storage;
//   - end never lies beyond begin + capacity;
//   - a body with the shared flag set shows a buffer that belongs to a group of shared strings
//     and never frees it.
// A body points into itself, so it is never copied or moved bitwise: texts change hands with
// Seize, which copies the 64 inline units or hands a heap buffer over.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <new>
#include <stdexcept>

#include "Core/StringFamily/UStringRef.h"

namespace zln_detail {

inline constexpr std::uint64_t kInlineUnits = 64;

// Copies that tolerate a zero count with null pointers (as views of nothing carry).
template <typename Unit>
inline void CopyUnits(Unit* to, Unit const* from, std::uint64_t count) {
  if (count != 0) std::memcpy(to, from, count * sizeof(Unit));
}

template <typename Unit>
inline void MoveUnits(Unit* to, Unit const* from, std::uint64_t count) {
  if (count != 0) std::memmove(to, from, count * sizeof(Unit));
}

// Sizes are added where both terms describe memory, so a wrap means a forged size; it is
// refused like any other allocation that cannot be made.
inline std::uint64_t SizeSum(std::uint64_t a, std::uint64_t b) {
  if (b > ~std::uint64_t(0) - a) throw std::bad_array_new_length();
  return a + b;
}

inline std::uint64_t Larger(std::uint64_t a, std::uint64_t b) { return a < b ? b : a; }

// The capacity of a string that has to grow from `old` units to `needed` units: at least
// double, so that repeated appends are amortised.
inline std::uint64_t GrownCapacity(std::uint64_t old, std::uint64_t needed) {
  std::uint64_t const doubled = old > (~std::uint64_t(0) >> 1) ? ~std::uint64_t(0) : 2 * old;
  return Larger(Larger(kInlineUnits, needed), doubled);
}

// Whether p lies in [first, last]; pointers into different objects compare without UB.
template <typename Unit>
inline bool PointerWithin(Unit const* p, Unit const* first, Unit const* last) {
  std::less<Unit const*> const less;
  return !less(p, first) && !less(last, p);
}

}  // namespace zln_detail

template <typename E>
class UStringBody {
 public:
  using Encoding_t = E;
  using Unit = typename E::Unit;
  static constexpr std::uint64_t kInlineUnits = zln_detail::kInlineUnits;

  UStringBody() noexcept : m_begin(m_inline), m_end(m_inline) {}
  // Starts out showing the other body's text, as Share on an empty body would, in one step: a
  // scan that cuts one shared slice after another then writes each field once.
  struct ShareTag {};
  UStringBody(UStringBody& other, ShareTag) noexcept
      : m_begin(other.IsInline() ? m_inline : other.m_begin),
        m_end(other.IsInline() ? m_inline + other.SizeInUnits() : other.m_end),
        m_capacity(other.IsInline() ? kInlineUnits : other.CapacityInUnits() | kSharedFlag),
        m_encoding(other.m_encoding) {
    if (other.IsInline()) {
      zln_detail::CopyUnits(m_inline, other.m_begin, other.SizeInUnits());
    } else if (!other.IsShared()) {
      // Read first: the source is usually marked already, and a store to it per slice is wasted.
      other.m_capacity |= kSharedFlag;
    }
  }
  UStringBody(UStringBody const&) = delete;
  UStringBody& operator=(UStringBody const&) = delete;
  ~UStringBody() { Dispose(); }

  Unit* begin() const { return m_begin; }
  Unit* end() const { return m_end; }
  E const& Encoding() const { return m_encoding; }
  void SetEncoding(E const& encoding) { m_encoding = encoding; }
  std::uint64_t SizeInUnits() const { return std::uint64_t(m_end - m_begin); }
  std::uint64_t CapacityInUnits() const { return m_capacity & ~kSharedFlag; }
  bool IsInline() const { return CapacityInUnits() == kInlineUnits; }
  bool IsShared() const { return (m_capacity & kSharedFlag) != 0; }
  // For the shared strings, which manage the flag of the bodies of one group.
  void SetShared(bool shared) { m_capacity = CapacityInUnits() | (shared ? kSharedFlag : 0); }

  // Frees an owned heap buffer and leaves the body empty.
  void Dispose() noexcept {
    if (!IsInline() && !IsShared()) delete[] m_begin;
    MakeEmpty();
  }

  // Leaves the body empty without freeing its buffer: for a body whose buffer now belongs to
  // somebody else.
  void Forget() noexcept { MakeEmpty(); }

  // Disposes, takes the encoding and makes room for max(64, capacity, length) units of which
  // the first `length` are the text. The units are not initialised.
  void Reset(E const& encoding, std::uint64_t length, std::uint64_t capacity) {
    Dispose();
    m_encoding = encoding;
    Allocate(length, capacity);
  }

  // The storage step of Reset, for a body known to be empty. On failure it stays empty.
  void Allocate(std::uint64_t length, std::uint64_t capacity) {
    std::uint64_t const units = zln_detail::Larger(zln_detail::Larger(kInlineUnits, capacity), length);
    if (units == kInlineUnits) {
      m_begin = m_inline;
      m_capacity = kInlineUnits;
    } else {
      if (units > std::uint64_t(PTRDIFF_MAX) / sizeof(Unit)) throw std::bad_array_new_length();
      m_begin = new Unit[units];
      m_capacity = units;
    }
    m_end = m_begin + length;
  }

  // Takes the other body's text and leaves the other empty. An inline text is copied (all 64
  // units, a fixed-size copy); a heap buffer changes owner without a copy.
  void Seize(UStringBody& other) noexcept {
    if (&other == this) return;
    Dispose();
    if (other.IsInline()) {
      std::uint64_t const size = other.SizeInUnits();
      std::memcpy(m_inline, other.m_inline, sizeof m_inline);
      m_begin = m_inline;
      m_end = m_inline + size;
      m_capacity = kInlineUnits;
    } else {
      m_begin = other.m_begin;
      m_end = other.m_end;
      m_capacity = other.CapacityInUnits();
    }
    m_encoding = other.m_encoding;
    other.MakeEmpty();
  }

  // Shows the other body's text. Short texts are copied, never shared; a heap buffer is
  // shared and both bodies are marked so that neither frees it.
  void Share(UStringBody& other) noexcept {
    if (&other == this) return;
    Dispose();
    m_encoding = other.m_encoding;
    if (other.IsInline()) {
      std::uint64_t const size = other.SizeInUnits();
      zln_detail::CopyUnits(m_inline, other.m_begin, size);
      m_end = m_inline + size;
    } else {
      m_begin = other.m_begin;
      m_end = other.m_end;
      m_capacity = other.CapacityInUnits() | kSharedFlag;
      other.m_capacity |= kSharedFlag;
    }
  }

  void SetEnd(Unit* end) {
    if (!zln_detail::PointerWithin<Unit>(end, m_begin, m_begin + CapacityInUnits())) {
      throw std::out_of_range("SetEnd out of range");
    }
    m_end = end;
  }

  void swap(UStringBody& other) noexcept {
    UStringBody temporary;
    temporary.Seize(*this);
    Seize(other);
    other.Seize(temporary);
  }

 private:
  void MakeEmpty() noexcept {
    m_begin = m_inline;
    m_end = m_inline;
    m_capacity = kInlineUnits;
  }

  // The shared flag rides in the capacity's top bit, which no capacity reaches (Allocate caps it
  // far below): a separate flag would cost a padded word in every body, and strings are the
  // keys and texts of containers with millions of entries.
  static constexpr std::uint64_t kSharedFlag = std::uint64_t(1) << 63;

  Unit* m_begin;
  Unit* m_end;
  std::uint64_t m_capacity = kInlineUnits;
  [[no_unique_address]] E m_encoding{};
  Unit m_inline[kInlineUnits];
};
