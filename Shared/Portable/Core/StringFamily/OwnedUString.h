#pragma once
// The owning strings of the family:
//   AutoUString<E>         transfer semantics: initialising or assigning from another
//                          AutoUString takes its text and leaves it empty, so functions hand
//                          their results on without a copy;
//   CopiedUString<E>       copying semantics: the type for members and containers;
//   AutoNullTerminated<E>  a text followed by one zero unit, for interfaces that want C strings.
// Every one is a UStringBody (64 units inline). Operations that need new storage build it
// completely before the old buffer is released, so an allocation failure leaves the string as
// it was, and a view of the string's own text may be appended.

#include <cstdint>
#include <stdexcept>
#include <type_traits>
#include <utility>

#include "Core/StringFamily/UStringBody.h"
#include "Core/StringFamily/UStringRef.h"

template <typename E>
class AutoUString;
template <typename E>
class CopiedUString;

namespace zln_detail {

// Pointer parameters are templates so that a literal 0 passed as a length or position never
// turns into a null pointer and makes a call ambiguous.
template <typename P, typename Unit>
concept UnitPointer = std::is_same_v<P, Unit*> || std::is_same_v<P, Unit const*>;

// What AutoUString and CopiedUString share; Self is the string class, so that the modifiers
// return it. Only the way a string is copied and the index check differ between the two.
template <typename E, typename Self>
class OwnedUString {
 public:
  using Encoding_t = E;
  using Unit = typename E::Unit;
  using value_type = Unit;
  using Ref_t = UStringRef<E>;

  // The tag of the constructor that takes a body's text over.
  struct Seizing {};

  OwnedUString() = default;
  OwnedUString(UStringBody<E>& body, Seizing) noexcept { m_body.Seize(body); }
  // A text of `length` units that the caller fills, in storage of max(64, capacity, length).
  OwnedUString(E const& encoding, std::uint64_t length, std::uint64_t capacity) {
    m_body.Reset(encoding, length, capacity);
  }
  // A copy of the units from begin to end (none when end lies before begin).
  template <UnitPointer<Unit> P, UnitPointer<Unit> Q>
  OwnedUString(E const& encoding, P begin, Q end) {
    CopyInto(m_body, Ref_t(begin, end, encoding));
  }

  static Self Seize(UStringBody<E>& body) noexcept { return Self(body, Seizing()); }
  // Hands the text over to a new string; this one is left empty.
  AutoUString<E> Release() noexcept { return AutoUString<E>(m_body, typename AutoUString<E>::Seizing()); }

  Unit* Get() { return m_body.begin(); }
  Unit const* Get() const { return m_body.begin(); }
  Unit* begin() { return m_body.begin(); }
  Unit const* begin() const { return m_body.begin(); }
  Unit* end() { return m_body.end(); }
  Unit const* end() const { return m_body.end(); }
  E const& Encoding() const { return m_body.Encoding(); }

  Ref_t Ref() const { return Ref_t(m_body.begin(), m_body.end(), m_body.Encoding()); }
  operator Ref_t() const { return Ref(); }  // NOLINT: every string is a view of its text

  std::uint64_t SizeInUnits() const { return m_body.SizeInUnits(); }
  std::uint64_t SizeInBytes() const { return m_body.SizeInUnits() * sizeof(Unit); }
  std::uint64_t CapacityInUnits() const { return m_body.CapacityInUnits(); }
  bool empty() const { return m_body.begin() == m_body.end(); }

  // The storage, for code that builds or hands over bodies directly.
  UStringBody<E>& Body() { return m_body; }
  UStringBody<E> const& Body() const { return m_body; }

  // Appends the units; the view's encoding is not consulted (converting is the caller's task).
  Self& operator+=(Ref_t const& text) {
    Append(text);
    return self();
  }
  Self& operator+=(Unit unit) {
    Append(Ref_t(&unit, &unit + 1));
    return self();
  }

  // Appends `count` units of the text from `position`, or all to its end when count is npos or
  // reaches past it; a position past the end appends nothing.
  Self& append(Ref_t const& text, std::uint64_t position, std::uint64_t count = npos) {
    std::uint64_t const size = text.SizeInUnits();
    if (position > size) return self();
    std::uint64_t const n = count < size - position ? count : size - position;
    Append(Ref_t(text.begin() + position, text.begin() + position + n));
    return self();
  }

  // Replaces `count` units from `position` by the text. It never inserts (a count of 0 changes
  // nothing) and a range beyond the end is silently ignored.
  Self& replace(std::uint64_t position, std::uint64_t count, Ref_t const& text) {
    std::uint64_t const size = SizeInUnits();
    if (count == 0) return self();
    if (position > size || count > size - position) return self();
    std::uint64_t const with = text.SizeInUnits();
    Unit* const begin = m_body.begin();
    if (count == 1 && with == 1) {
      begin[position] = text.front();
      return self();
    }
    std::uint64_t const n = size - count + with;
    if (m_body.CapacityInUnits() >= n) {
      // The tail is moved before the text is copied in; a text taken from this string's own
      // storage could be overwritten by that move, so it is copied out first.
      if (with != 0 && PointerWithin<Unit>(text.begin(), begin, begin + m_body.CapacityInUnits())) {
        AutoUString<E> const copy(text.Encoding(), text.begin(), text.end());
        return replace(position, count, copy.Ref());
      }
      if (count != with) MoveUnits(begin + position + with, begin + position + count, size - position - count);
      CopyUnits(begin + position, text.begin(), with);
      m_body.SetEnd(begin + n);
      return self();
    }
    UStringBody<E> grown;
    grown.Reset(m_body.Encoding(), n, GrownCapacity(size, n));
    CopyUnits(grown.begin(), begin, position);
    CopyUnits(grown.begin() + position, text.begin(), with);
    CopyUnits(grown.begin() + position + with, begin + position + count, size - position - count);
    m_body.Seize(grown);
    return self();
  }

  // Erases from `position` `count` units, or all to the end when count is npos or reaches past
  // it. An empty string stays as it is whatever the arguments.
  Self& erase(std::uint64_t position, std::uint64_t count = npos) {
    std::uint64_t const size = SizeInUnits();
    if (size == 0) return self();
    if (position > size) throw std::out_of_range("erase first range error");
    Unit* const first = m_body.begin() + position;
    Unit* const last = count < size - position ? first + count : m_body.end();
    ErasePointers(first, last);
    return self();
  }

  // Erases the units between two pointers into the text and returns the first. The storage
  // never shrinks.
  template <UnitPointer<Unit> P, UnitPointer<Unit> Q>
  Unit* erase(P first, Q last) {
    return ErasePointers(first, last);
  }

  // Back to the empty inline body; a heap buffer is freed.
  void clear() noexcept { m_body.Dispose(); }

 protected:
  Unit* ErasePointers(Unit const* first, Unit const* last) {
    Unit* const begin = m_body.begin();
    Unit* const end = m_body.end();
    if (begin == end) return end;
    if (!PointerWithin<Unit>(first, begin, end)) throw std::out_of_range("erase start pointer error");
    if (!PointerWithin<Unit>(last, begin, end)) throw std::out_of_range("erase end pointer error");
    if (last < first) throw std::out_of_range("erase pointer overlap error");
    Unit* const from = begin + (first - begin);
    if (first == end || last == end) {
      m_body.SetEnd(from);
    } else if (first != last) {
      MoveUnits(from, last, std::uint64_t(end - last));
      m_body.SetEnd(end - (last - first));
    }
    return from;
  }

  // Copies the text into an empty body of capacity max(64, size).
  static void CopyInto(UStringBody<E>& body, Ref_t const& text) {
    std::uint64_t const size = text.SizeInUnits();
    body.Reset(text.Encoding(), size, size);
    CopyUnits(body.begin(), text.begin(), size);
  }

  // The growth rule: in place when the text fits, else into a new body of at least twice the
  // old size that is complete before the old buffer goes.
  void Append(Ref_t const& text) {
    std::uint64_t const added = text.SizeInUnits();
    if (added == 0) return;
    std::uint64_t const old = SizeInUnits();
    std::uint64_t const n = SizeSum(old, added);
    if (m_body.CapacityInUnits() >= n) {
      MoveUnits(m_body.end(), text.begin(), added);
      m_body.SetEnd(m_body.begin() + n);
      return;
    }
    UStringBody<E> grown;
    grown.Reset(m_body.Encoding(), n, GrownCapacity(old, n));
    CopyUnits(grown.begin(), m_body.begin(), old);
    CopyUnits(grown.begin() + old, text.begin(), added);
    m_body.Seize(grown);
  }

  Unit& UncheckedAt(std::uint64_t index) { return m_body.begin()[index]; }
  Unit const& UncheckedAt(std::uint64_t index) const { return m_body.begin()[index]; }

  UStringBody<E> m_body;

 private:
  Self& self() { return static_cast<Self&>(*this); }
};

}  // namespace zln_detail

template <typename E>
class AutoUString : public zln_detail::OwnedUString<E, AutoUString<E>> {
  using Base = zln_detail::OwnedUString<E, AutoUString<E>>;

 public:
  using typename Base::Ref_t;
  using typename Base::Seizing;
  using typename Base::Unit;

  AutoUString() = default;
  AutoUString(UStringBody<E>& body, Seizing seizing) noexcept : Base(body, seizing) {}
  AutoUString(E const& encoding, std::uint64_t length, std::uint64_t capacity) : Base(encoding, length, capacity) {}
  template <zln_detail::UnitPointer<Unit> P, zln_detail::UnitPointer<Unit> Q>
  AutoUString(E const& encoding, P begin, Q end) : Base(encoding, begin, end) {}

  // Transfer: the other string is left empty, also when it is passed as an lvalue.
  AutoUString(AutoUString& other) noexcept : Base() { this->m_body.Seize(other.m_body); }
  AutoUString(AutoUString&& other) noexcept : Base() { this->m_body.Seize(other.m_body); }
  AutoUString& operator=(AutoUString& other) noexcept {
    this->m_body.Seize(other.m_body);
    return *this;
  }
  AutoUString& operator=(AutoUString&& other) noexcept {
    this->m_body.Seize(other.m_body);
    return *this;
  }

  Unit& operator[](std::uint64_t index) {
    if (index >= this->SizeInUnits()) throw std::out_of_range("operator[] range error");
    return this->UncheckedAt(index);
  }
  Unit const& operator[](std::uint64_t index) const {
    if (index >= this->SizeInUnits()) throw std::out_of_range("operator[] range error");
    return this->UncheckedAt(index);
  }

  void swap(AutoUString& other) noexcept { this->m_body.swap(other.m_body); }
};

template <typename E>
class CopiedUString : public zln_detail::OwnedUString<E, CopiedUString<E>> {
  using Base = zln_detail::OwnedUString<E, CopiedUString<E>>;

 public:
  using typename Base::Ref_t;
  using typename Base::Seizing;
  using typename Base::Unit;

  CopiedUString() = default;
  CopiedUString(UStringBody<E>& body, Seizing seizing) noexcept : Base(body, seizing) {}
  CopiedUString(E const& encoding, std::uint64_t length, std::uint64_t capacity) : Base(encoding, length, capacity) {}
  template <zln_detail::UnitPointer<Unit> P, zln_detail::UnitPointer<Unit> Q>
  CopiedUString(E const& encoding, P begin, Q end) : Base(encoding, begin, end) {}
  CopiedUString(Ref_t const& text) { Base::CopyInto(this->m_body, text); }  // NOLINT: a copy of the text
  CopiedUString(CopiedUString const& other) : CopiedUString(other.Ref()) {}
  CopiedUString(CopiedUString&& other) noexcept : Base() { this->m_body.Seize(other.m_body); }
  // Takes the string's body without copying.
  CopiedUString(AutoUString<E> text) noexcept { this->m_body.Seize(text.Body()); }  // NOLINT

  // The copy is complete before the old text goes, so a view of this string's own text may be
  // assigned and a failed allocation changes nothing.
  CopiedUString& operator=(Ref_t const& text) {
    UStringBody<E> copy;
    Base::CopyInto(copy, text);
    this->m_body.Seize(copy);
    return *this;
  }
  CopiedUString& operator=(CopiedUString const& other) { return *this = other.Ref(); }
  CopiedUString& operator=(CopiedUString&& other) noexcept {
    this->m_body.Seize(other.m_body);
    return *this;
  }
  CopiedUString& operator=(AutoUString<E> text) noexcept {
    this->m_body.Seize(text.Body());
    return *this;
  }

  using Base::append;
  CopiedUString& append(AutoUString<E> const& text, std::uint64_t position, std::uint64_t count = npos) {
    return Base::append(text.Ref(), position, count);
  }
  CopiedUString& append(CopiedUString const& text, std::uint64_t position, std::uint64_t count = npos) {
    return Base::append(text.Ref(), position, count);
  }

  using Base::operator+=;
  CopiedUString& operator+=(AutoUString<E> const& text) { return *this += text.Ref(); }
  CopiedUString& operator+=(AutoUString<E>& text) { return *this += text.Ref(); }
  CopiedUString& operator+=(CopiedUString const& text) { return *this += text.Ref(); }

  Unit& operator[](std::uint64_t index) { return this->UncheckedAt(index); }
  Unit const& operator[](std::uint64_t index) const { return this->UncheckedAt(index); }

  void swap(AutoUString<E>& other) noexcept { this->m_body.swap(other.Body()); }
  void swap(CopiedUString& other) noexcept { this->m_body.swap(other.m_body); }
};

// A text followed by one zero unit inside its storage (the zero is not counted in the size),
// for platform and library calls that expect zero-terminated strings.
template <typename E>
class AutoNullTerminated {
 public:
  using Encoding_t = E;
  using Unit = typename E::Unit;
  using Ref_t = UStringRef<E>;

  // A copy of the text. `alreadyTerminated` says that the text's last unit is its terminator.
  AutoNullTerminated(Ref_t const& text, bool alreadyTerminated) { CreateBody(text, alreadyTerminated); }

  // Takes the string's body over when the zero fits into it (or is there already), which is the
  // common path for a string made for one platform call; the string is then left empty. A
  // string that fills its storage is copied instead and left as it is.
  AutoNullTerminated(AutoUString<E>& text, bool alreadyTerminated) {
    UStringBody<E>& body = text.Body();
    if (alreadyTerminated) {
      // The body cannot end before its begin: an empty text has no terminator to step over.
      if (body.begin() == body.end()) throw std::out_of_range("SetEnd out of range");
      m_body.Seize(body);
      m_body.SetEnd(m_body.end() - 1);
    } else if (body.SizeInUnits() < body.CapacityInUnits()) {
      m_body.Seize(body);
      *m_body.end() = Unit(0);
    } else {
      CreateBody(text.Ref(), false);
    }
  }

  AutoNullTerminated(AutoUString<E>&& text, bool alreadyTerminated) : AutoNullTerminated(text, alreadyTerminated) {}

  AutoNullTerminated(AutoNullTerminated& other) noexcept { m_body.Seize(other.m_body); }
  AutoNullTerminated(AutoNullTerminated&& other) noexcept { m_body.Seize(other.m_body); }
  AutoNullTerminated& operator=(AutoNullTerminated const&) = delete;

  Unit const* Get() const { return m_body.begin(); }
  Unit const* begin() const { return m_body.begin(); }
  Unit const* end() const { return m_body.end(); }
  E const& Encoding() const { return m_body.Encoding(); }
  Ref_t Ref() const { return Ref_t(m_body.begin(), m_body.end(), m_body.Encoding()); }
  operator Ref_t() const { return Ref(); }  // NOLINT
  std::uint64_t SizeInUnits() const { return m_body.SizeInUnits(); }
  std::uint64_t SizeInBytes() const { return m_body.SizeInUnits() * sizeof(Unit); }
  std::uint64_t CapacityInUnits() const { return m_body.CapacityInUnits(); }
  bool empty() const { return m_body.begin() == m_body.end(); }

 private:
  void CreateBody(Ref_t const& text, bool alreadyTerminated) {
    std::uint64_t size = text.SizeInUnits();
    if (alreadyTerminated && size != 0) --size;
    m_body.Reset(text.Encoding(), size, size + 1);
    zln_detail::CopyUnits(m_body.begin(), text.begin(), size);
    *m_body.end() = Unit(0);
  }

  UStringBody<E> m_body;
};
