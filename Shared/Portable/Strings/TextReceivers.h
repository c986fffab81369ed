#pragma once
// Text streams. A producer (formatting, the transcoders, the XML, JSON and CSV writers) calls
// Start, any number of Receive and ReceiveEnd on a UTextReceiver; the receivers here collect the
// stream into strings or pass pieces of it on. A chain of receivers is assembled, used and torn
// down by one thread; each stage points at the next without owning it.

#include <cstdint>
#include <type_traits>
#include <vector>

#include "Core/Buffers.h"
#include "Core/StringFamily/OwnedUString.h"
#include "Core/StringFamily/UStringBody.h"
#include "Core/StringFamily/UStringRef.h"
#include "Strings/IANANamedTextEncoding.h"

template <typename E>
class UTextReceiver {
 public:
  using Encoding_t = E;
  using Unit = typename E::Unit;

  virtual ~UTextReceiver() = default;
  // The stream begins, in this encoding.
  virtual void Start(E const& encoding) = 0;
  virtual void Receive(ConstArrayOf<Unit> units) = 0;
  // The stream is complete.
  virtual void ReceiveEnd() = 0;
  // The size in bytes the collected text would have after receiving the units; receivers that
  // collect nothing answer 0.
  virtual std::uint64_t SizeOfReceivedBytes(ConstArrayOf<Unit> units) = 0;
};

// Collects the stream into a body; its owner takes the finished text out with Release.
template <typename E>
class UStringBuilder : public UTextReceiver<E> {
 public:
  using Unit = typename E::Unit;

  // Units to reserve at Start: with the final size known beforehand the text is built in one
  // allocation (none up to 64 units).
  explicit UStringBuilder(std::uint64_t sizeHint = 0) : m_sizeHint(sizeHint) {}
  UStringBuilder(UStringBuilder const&) = delete;
  UStringBuilder& operator=(UStringBuilder const&) = delete;

  void SetSizeHint(std::uint64_t sizeHint) { m_sizeHint = sizeHint; }
  std::uint64_t SizeHint() const { return m_sizeHint; }

  // Replaces the text by an empty one in storage of max(64, size hint) units.
  void Start(E const& encoding) override;
  // On an allocation failure the text received so far stays.
  void Receive(ConstArrayOf<Unit> units) override;
  // The text stays in the builder.
  void ReceiveEnd() override {}
  // Counted in bytes for every encoding, as the name says.
  std::uint64_t SizeOfReceivedBytes(ConstArrayOf<Unit> units) override {
    return (m_body.SizeInUnits() + units.size()) * sizeof(Unit);
  }

  UStringRef<E> Ref() const { return UStringRef<E>(m_body.begin(), m_body.end(), m_body.Encoding()); }
  UStringBody<E>& Body() { return m_body; }
  UStringBody<E> const& Body() const { return m_body; }
  // Hands the text over without a copy; the builder is left empty.
  AutoUString<E> Release() { return AutoUString<E>::Seize(m_body); }

 private:
  std::uint64_t m_sizeHint;
  UStringBody<E> m_body;
};

// Builds the text in its own builder and hands it to the target string at ReceiveEnd: an
// AutoUString target takes the body over, a CopiedUString target is assigned a copy.
template <typename S>
class UStringReceiver : public UTextReceiver<typename S::Encoding_t> {
 public:
  using E = typename S::Encoding_t;
  using Unit = typename E::Unit;

  explicit UStringReceiver(S& target, std::uint64_t sizeHint = 0)
      : m_building(&m_builder), m_target(&target), m_builder(sizeHint) {}
  UStringReceiver(UStringReceiver const&) = delete;
  UStringReceiver& operator=(UStringReceiver const&) = delete;

  void Start(E const& encoding) override { m_building->Start(encoding); }
  void Receive(ConstArrayOf<Unit> units) override { m_building->Receive(units); }
  void ReceiveEnd() override;
  std::uint64_t SizeOfReceivedBytes(ConstArrayOf<Unit>) override { return 0; }

  UStringBuilder<E> const& Builder() const { return m_builder; }

 private:
  UStringBuilder<E>* m_building;
  S* m_target;
  UStringBuilder<E> m_builder;
};

// Passes the pieces on to a stream somebody else starts and ends, so that several writers can
// contribute to one text.
template <typename E>
class UTextConcatenator : public UTextReceiver<E> {
 public:
  using Unit = typename E::Unit;

  explicit UTextConcatenator(UTextReceiver<E>& target) : m_target(&target) {}

  void Start(E const&) override {}
  void Receive(ConstArrayOf<Unit> units) override { m_target->Receive(units); }
  void ReceiveEnd() override {}
  std::uint64_t SizeOfReceivedBytes(ConstArrayOf<Unit>) override { return 0; }

 private:
  UTextReceiver<E>* m_target;
};

template <typename E>
class UTextAppender : public UTextConcatenator<E> {
 public:
  using UTextConcatenator<E>::UTextConcatenator;
};

// A plain growable array of UTF-8 bytes.
class UTF8StringBuilder {
 public:
  UTF8StringBuilder() = default;
  explicit UTF8StringBuilder(UStringRef<UTF8> const& text);

  // Both accept a view of the builder's own bytes.
  UTF8StringBuilder& operator=(UStringRef<UTF8> const& text);
  UTF8StringBuilder& operator+=(UStringRef<UTF8> const& text);

  // The null view while the builder is empty.
  UStringRef<UTF8> Ref() const;
  operator UStringRef<UTF8>() const { return Ref(); }  // NOLINT: a view of the bytes

  std::uint64_t SizeInUnits() const { return m_bytes.size(); }
  bool empty() const { return m_bytes.empty(); }
  void clear() { m_bytes.clear(); }

 private:
  std::vector<unsigned char> m_bytes;
};

template <typename E>
void UStringBuilder<E>::Start(E const& encoding) {
  AutoUString<E> empty(encoding, 0, m_sizeHint);
  m_body.Seize(empty.Body());
}

template <typename E>
void UStringBuilder<E>::Receive(ConstArrayOf<Unit> units) {
  std::uint64_t const added = units.size();
  if (added == 0) return;
  std::uint64_t const old = m_body.SizeInUnits();
  std::uint64_t const n = zln_detail::SizeSum(old, added);
  if (m_body.CapacityInUnits() >= n) {
    // Units taken from the builder's own text may overlap the place they go to.
    zln_detail::MoveUnits(m_body.end(), units.begin(), added);
    m_body.SetEnd(m_body.begin() + n);
    return;
  }
  UStringBody<E> grown;
  grown.Reset(m_body.Encoding(), n, zln_detail::GrownCapacity(old, n));
  zln_detail::CopyUnits(grown.begin(), m_body.begin(), old);
  zln_detail::CopyUnits(grown.begin() + old, units.begin(), added);
  m_body.Seize(grown);
}

template <typename S>
void UStringReceiver<S>::ReceiveEnd() {
  m_building->ReceiveEnd();
  if constexpr (std::is_same_v<S, AutoUString<E>>) {
    *m_target = m_builder.Release();
  } else {
    *m_target = m_builder.Ref();
  }
}

extern template class UStringBuilder<UTF8>;
extern template class UStringBuilder<UTF16>;
extern template class UStringBuilder<UTF32>;
extern template class UStringBuilder<Local8Bit>;
extern template class UStringBuilder<IANANamedTextEncoding>;
extern template class UStringReceiver<AutoUString<UTF8>>;
extern template class UStringReceiver<CopiedUString<UTF8>>;
extern template class UStringReceiver<AutoUString<IANANamedTextEncoding>>;
extern template class UStringReceiver<CopiedUString<IANANamedTextEncoding>>;
extern template class UTextConcatenator<UTF8>;
extern template class UTextAppender<UTF8>;
