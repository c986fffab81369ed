#include "Inspectors/Portable/Engine/Fingerprinter.h"

#include <cstdint>
#include <iterator>

#include "Core/Buffers.h"
#include "Crypto/Checksum/ChecksumReceiver.h"
#include "Inspectors/Portable/Engine/GlobalDependency.h"
#include "Inspectors/Portable/Engine/InspectorContext.h"

namespace {
constexpr std::int64_t kWeek = 604'800'000'000;
// A 1024th of a week: the low ten bits of a fingerprint pick where in the week it expires, so
// that stored fingerprints do not all go stale at the same moment.
constexpr std::int64_t kWeekSlice = 590'625'000;
static_assert(kWeek == 1024 * kWeekSlice);
}  // namespace

void Fingerprinter::Reset() {
  m_sum = 0;
  m_mask = 0;
}

void Fingerprinter::Accumulate(ConstData bytes) {
  // A fresh CRC per range: between two constants ranges add up independently of their order.
  m_sum += CRC24::Update(CRC24::kInitial, bytes);
  m_mask |= kByteDataBit;
}

void Fingerprinter::AccumulateConstant(unsigned char c) { m_sum = m_sum * 17u + c; }

void Fingerprinter::AccumulateGlobalDependency(GlobalDependency const& dependency) {
  FixDependencyNumbers();
  std::uint32_t const number = dependency.Number();
  if (number <= kLastMaskedDependency) {
    m_mask |= std::uint32_t(1) << number;
  } else {
    dependency.Fingerprint(*this);
  }
}

void Fingerprinter::Combine(Fingerprinter const& other) {
  m_sum += other.m_sum;
  m_mask |= other.m_mask;
}

FlatInspectionFingerprint Flatten(InspectionFingerprint const& fingerprint) {
  FlatInspectionFingerprint flat{};
  Data room(flat.data(), flat.size());
  room = room << BigEndian<4>(fingerprint.path);
  room = room << BigEndian<4>(fingerprint.sum);
  room = room << BigEndian<4>(fingerprint.dependencyMask);
  room = room << BigEndian<4>(fingerprint.check);
  return flat;
}

InspectionFingerprint ReadInspectionFingerprint(ConstBuffer& buffer) {
  ConstData rest = buffer.Remaining();
  if (rest.size() < sizeof(FlatInspectionFingerprint)) throw ConstDataTooSmall();
  InspectionFingerprint fingerprint;
  rest = rest >> BigEndian<4>(fingerprint.path);
  rest = rest >> BigEndian<4>(fingerprint.sum);
  rest = rest >> BigEndian<4>(fingerprint.dependencyMask);
  rest = rest >> BigEndian<4>(fingerprint.check);
  buffer.AdvanceTo(rest.begin());
  return fingerprint;
}

std::uint32_t FingerprintGlobalBits(std::uint32_t mask, std::uint32_t sum) {
  return FingerprintGlobalBits(mask, sum, Instant::Now());
}

std::uint32_t FingerprintGlobalBits(std::uint32_t mask, std::uint32_t sum, Instant now) {
  return CheckWord(sum + GlobalDependencySum(mask), now);
}

std::uint32_t GlobalDependencySum(std::uint32_t mask) {
  Fingerprinter state;
  // Bit 31 too: it names a dependency only when 32 or more are registered.
  for (std::uint32_t n = 0; n < 32; ++n) {
    if (!(mask & (std::uint32_t(1) << n))) continue;
    GlobalDependency const* const dependency = FindGlobalDependency(n);
    if (!dependency) continue;
    dependency->Fingerprint(state);
    state.Accumulate(dependency->Name());
  }
  return state.Sum();
}

namespace {
thread_local DependencyStates* tStatesInUse = nullptr;
}  // namespace

std::uint32_t DependencyStates::Sum(std::uint32_t mask) {
  for (std::uint32_t i = 0; i < m_count; ++i)
    if (m_entries[i].mask == mask) return m_entries[i].sum;
  std::uint32_t sum = 0;
  {
    InspectorContextMaintainer const maintainer(m_context);
    sum = GlobalDependencySum(mask);
  }
  // Once the few places are taken, the set's own bits pick the one it takes over.
  std::uint32_t const slot = m_count < std::size(m_entries) ? m_count++ : mask % std::size(m_entries);
  m_entries[slot] = {mask, sum};
  return sum;
}

DependencyStates::InUse::InUse(DependencyStates* states) : m_previous(tStatesInUse) {
  if (states != nullptr) tStatesInUse = states;
}

DependencyStates::InUse::~InUse() { tStatesInUse = m_previous; }

std::uint32_t DependencySumIn(std::uint32_t mask, InspectorContext const* context) {
  DependencyStates* const states = tStatesInUse;
  if (states != nullptr && states->m_context == context) return states->Sum(mask);
  return GlobalDependencySum(mask);
}

std::uint32_t CheckWord(std::uint32_t total, Instant now) {
  std::uint32_t const x = total;
  Instant const shifted = now + TimeInterval(std::int64_t(x % 1024) * kWeekSlice);
  std::int64_t const week = shifted.Microseconds() / kWeek;
  return x + static_cast<std::uint32_t>(week);
}

CheckWordClock::CheckWordClock(Instant now) : m_now(now) {
  std::int64_t const us = now.Microseconds();
  // A shift adds at most 1023 slices, less than a week; below the limit no sum wraps.
  if (us < 0 || us > INT64_MAX - kWeek) return;
  std::int64_t const left = kWeek - us % kWeek;  // from the instant to the next week, 1 to kWeek
  m_laterWeek = static_cast<std::uint32_t>(us / kWeek) + 1;
  // The shift k * kWeekSlice reaches the next week when it is at least `left`.
  m_firstLaterSlice = static_cast<std::uint32_t>((left + kWeekSlice - 1) / kWeekSlice);
  // A week holds its slices exactly, so the week and the first later slice stay the same until
  // the next slice begins.
  m_sliceStart = Instant(us - us % kWeekSlice);
  m_sliceEnd = Instant(us - us % kWeekSlice + kWeekSlice);
  m_divided = true;
}

bool SeemsUnchanged(InspectionFingerprint const& fingerprint, InspectorContext const* context) {
  if (fingerprint.path == 0) return fingerprint.IsEmpty();
  // Byte data can only be checked by reading it again, which needs the expression.
  if (fingerprint.dependencyMask & Fingerprinter::kByteDataBit) return false;
  InspectorContextMaintainer maintainer(context);
  return fingerprint.check == FingerprintGlobalBits(fingerprint.dependencyMask, fingerprint.sum);
}

void DependsOnlyOnParameters(Fingerprinter&) {}

void Fingerprint_Byte_Range(Fingerprinter& fingerprinter, void const* begin, void const* end) {
  fingerprinter.Accumulate(
      ConstData(static_cast<unsigned char const*>(begin), static_cast<unsigned char const*>(end)));
}

void Fingerprint_Global(Fingerprinter& fingerprinter, GlobalDependencyRegistrationBlock const& dependency) {
  fingerprinter.AccumulateGlobalDependency(dependency.Dependency());
}
