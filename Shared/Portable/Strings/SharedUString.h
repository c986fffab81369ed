#pragma once
// SharedUString: the string of the family whose copies share one heap buffer, so that copying
// a long text costs a count change instead of a copy. Texts of up to 64 units stay inline and
// are copied. A shared buffer is never written: every change builds a new body first and only
// then leaves the group, so the other copies keep their text and a failed allocation changes
// nothing.
//
// The members of a group share a SharingLink, whose count may be changed on any thread; the
// member that brings it to zero frees the buffer. Reading takes no lock.

#include <cstdint>

#include "Core/SharingPtr.h"
#include "Core/StringFamily/OwnedUString.h"
#include "Core/StringFamily/UStringBody.h"
#include "Core/StringFamily/UStringRef.h"

template <typename E>
class SharedUStringBody : public UStringBody<E> {
 public:
  // The tag of the constructor that joins another body's group.
  struct Joining {};

  // Empty, with a group of its own. Throws std::bad_alloc.
  SharedUStringBody() = default;
  // Joins the other's group at once, without making a link of its own first.
  SharedUStringBody(SharedUStringBody& other, Joining)
      : UStringBody<E>(other, typename UStringBody<E>::ShareTag()), m_link(other.m_link) {}
  // The same with a count the caller added before (SharingLink::AddShares).
  SharedUStringBody(SharedUStringBody& other, Joining, SharingLink::Prepaid prepaid) noexcept
      : UStringBody<E>(other, typename UStringBody<E>::ShareTag()), m_link(other.m_link, prepaid) {}
  ~SharedUStringBody();

  // Leaves the group and becomes empty: the last member frees the buffer, any other forgets it
  // and takes a new group of its own. On failure nothing has changed.
  void DisposeOrUnlink();
  // Leaves its group and joins the other's, showing its text.
  void Link(SharedUStringBody& other);

  // Whether no other body shares this one's group.
  bool Alone() const { return m_link.Alone(); }

  SharingLink const& Sharing() const { return m_link; }

 private:
  // After the link was released: the last member owns the buffer, the others only showed it.
  void Drop(bool last) noexcept;

  SharingLink m_link;
};

template <typename E>
class SharedUString {
 public:
  using Encoding_t = E;
  using Unit = typename E::Unit;
  using value_type = Unit;
  using Ref_t = UStringRef<E>;

  SharedUString() = default;
  // Takes the string's body without copying.
  SharedUString(AutoUString<E> text) { m_body.Seize(text.Body()); }  // NOLINT: hands the text over
  SharedUString(Ref_t const& text) { RefToBody(text); }              // NOLINT: a copy of the text
  SharedUString(SharedUString const& other)
      : m_body(Mutable(other), typename SharedUStringBody<E>::Joining()) {}
  // A copy whose count was added before with AddShares.
  SharedUString(SharedUString const& other, SharingLink::Prepaid prepaid) noexcept
      : m_body(Mutable(other), typename SharedUStringBody<E>::Joining(), prepaid) {}

  // For a maker of many copies: counts `shares` future prepaid copies in one step, and gives
  // back the ones it did not make (while this string still holds its own share).
  void AddShares(std::uint64_t shares) const noexcept { m_body.Sharing().AddShares(shares); }
  void DropShares(std::uint64_t shares) const noexcept { m_body.Sharing().DropShares(shares); }

  SharedUString& operator=(AutoUString<E> text) {
    m_body.DisposeOrUnlink();
    m_body.Seize(text.Body());
    return *this;
  }
  SharedUString& operator=(Ref_t const& text) {
    RefToBody(text);
    return *this;
  }
  SharedUString& operator=(CopiedUString<E> const& text) {
    RefToBody(text.Ref());
    return *this;
  }
  SharedUString& operator=(SharedUString const& other) {
    m_body.Link(Mutable(other));
    return *this;
  }

  SharedUString& operator+=(Ref_t const& text);
  SharedUString& operator+=(AutoUString<E> const& text) { return *this += text.Ref(); }
  SharedUString& operator+=(CopiedUString<E> const& text) { return *this += text.Ref(); }
  SharedUString& operator+=(SharedUString const& text) { return *this += text.Ref(); }
  SharedUString& operator+=(Unit unit) { return *this += Ref_t(&unit, &unit + 1); }

  // Leaves the group; the other members keep their text.
  void clear() { m_body.DisposeOrUnlink(); }

  // Read-only: the units may be shared with other strings.
  Unit const* Get() const { return m_body.begin(); }
  Unit const* begin() const { return m_body.begin(); }
  Unit const* end() const { return m_body.end(); }
  E const& Encoding() const { return m_body.Encoding(); }
  Ref_t Ref() const { return Ref_t(m_body.begin(), m_body.end(), m_body.Encoding()); }
  operator Ref_t() const { return Ref(); }  // NOLINT: every string is a view of its text
  std::uint64_t SizeInUnits() const { return m_body.SizeInUnits(); }
  std::uint64_t SizeInBytes() const { return m_body.SizeInUnits() * sizeof(Unit); }
  std::uint64_t CapacityInUnits() const { return m_body.CapacityInUnits(); }
  bool empty() const { return m_body.begin() == m_body.end(); }
  Unit const& operator[](std::uint64_t index) const { return m_body.begin()[index]; }

  SharedUStringBody<E> const& Body() const { return m_body; }

 private:
  // Joining a group marks the source's body as shared; that flag is bookkeeping of the group,
  // not part of the source's value.
  static SharedUStringBody<E>& Mutable(SharedUString const& s) {
    return const_cast<SharedUStringBody<E>&>(s.m_body);
  }

  // The copy is made before the group is left, so the text may be a view of this string.
  void RefToBody(Ref_t const& text);

  SharedUStringBody<E> m_body;
};

// Inline, as the copies are: short-lived slices of a shared text are made and dropped in loops.
template <typename E>
inline SharedUStringBody<E>::~SharedUStringBody() {
  Drop(m_link.Release());
}

template <typename E>
inline void SharedUStringBody<E>::Drop(bool last) noexcept {
  if (last) {
    this->SetShared(false);
    this->Dispose();
  } else {
    this->Forget();
  }
}

template <typename E>
void SharedUStringBody<E>::DisposeOrUnlink() {
  // A lone link stays alone: only this body could copy it.
  if (m_link.Alone()) {
    Drop(true);
    return;
  }
  SharingLink own;
  m_link.swap(own);
  Drop(own.Release());
}

template <typename E>
void SharedUStringBody<E>::Link(SharedUStringBody& other) {
  if (&other == this) return;
  SharingLink joined(other.m_link);
  m_link.swap(joined);
  Drop(joined.Release());
  this->Share(other);
}

template <typename E>
void SharedUString<E>::RefToBody(Ref_t const& text) {
  std::uint64_t const size = text.SizeInUnits();
  UStringBody<E> copy;
  copy.Reset(text.Encoding(), size, size);
  zln_detail::CopyUnits(copy.begin(), text.begin(), size);
  m_body.DisposeOrUnlink();
  m_body.Seize(copy);
}

template <typename E>
SharedUString<E>& SharedUString<E>::operator+=(Ref_t const& text) {
  std::uint64_t const added = text.SizeInUnits();
  if (added == 0) return *this;
  std::uint64_t const old = SizeInUnits();
  std::uint64_t const n = zln_detail::SizeSum(old, added);
  UStringBody<E> grown;
  grown.Reset(m_body.Encoding(), n, zln_detail::GrownCapacity(old, n));
  zln_detail::CopyUnits(grown.begin(), m_body.begin(), old);
  zln_detail::CopyUnits(grown.begin() + old, text.begin(), added);
  m_body.DisposeOrUnlink();
  m_body.Seize(grown);
  return *this;
}

extern template class SharedUStringBody<UTF8>;
extern template class SharedUStringBody<UTF16>;
extern template class SharedUStringBody<UTF32>;
extern template class SharedUStringBody<Local8Bit>;
extern template class SharedUString<UTF8>;
extern template class SharedUString<UTF16>;
extern template class SharedUString<UTF32>;
extern template class SharedUString<Local8Bit>;
