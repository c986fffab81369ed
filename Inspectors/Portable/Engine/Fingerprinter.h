#pragma once
// Fingerprints: what an evaluation's result depended on, summarised in four 32-bit words that
// later tell cheaply whether the inputs may have changed. The agent stores them in its site
// data, so every word here (CRC, constant mixing, check word, stored layout) must stay exactly
// as it is from release to release.

#include <array>
#include <cstdint>

#include "Core/Bytes.h"
#include "Core/Time.h"
#include "Crypto/Checksum/ChecksumReceiver.h"

class ConstBuffer;
class GlobalDependency;
class GlobalDependencyRegistrationBlock;
class InspectorContext;

// The accumulator that expression nodes and inspectors feed while they evaluate.
class Fingerprinter {
 public:
  // Mask bit 31: byte data went in, so only re-reading the data can tell whether it changed.
  static constexpr std::uint32_t kByteDataBit = 0x80000000u;
  // Dependencies numbered above this are mixed in at once instead of by mask bit.
  static constexpr std::uint32_t kLastMaskedDependency = 30;

  Fingerprinter() = default;

  void Reset();
  // sum += CRC-24 of the bytes (each call on its own bytes only); sets the byte-data bit.
  void Accumulate(ConstData bytes);
  // Accumulate of exactly eight bytes, inline: an integer's bytes, once per value of a stream.
  void AccumulateEight(unsigned char const* bytes) {
    m_sum += CRC24::FromInitialEight(bytes);
    m_mask |= kByteDataBit;
  }
  // sum = sum * 17 + c (mod 2^32): orders what came before against what follows.
  void AccumulateConstant(unsigned char c);
  // Sets the dependency's mask bit, or mixes its current state in when its number has none.
  void AccumulateGlobalDependency(GlobalDependency const& dependency);
  void Combine(Fingerprinter const& other);

  std::uint32_t Sum() const { return m_sum; }
  std::uint32_t DependencyMask() const { return m_mask; }

 private:
  std::uint32_t m_sum = 0;
  std::uint32_t m_mask = 0;
};

struct InspectionFingerprint {
  // The branch choices of the evaluation; zero means no path.
  std::uint32_t path = 0;
  std::uint32_t sum = 0;
  std::uint32_t dependencyMask = 0;
  // FingerprintGlobalBits(dependencyMask, sum) when the fingerprint was made.
  std::uint32_t check = 0;

  // The caller's starting value.
  static constexpr InspectionFingerprint Empty() { return InspectionFingerprint{}; }
  // An evaluation that could not be fingerprinted; it always counts as changed.
  static constexpr InspectionFingerprint NotFingerprintable() { return InspectionFingerprint{0, 1, 1, 1}; }

  bool IsEmpty() const { return path == 0 && sum == 0 && dependencyMask == 0 && check == 0; }
  friend bool operator==(InspectionFingerprint const&, InspectionFingerprint const&) = default;
};

// The stored form: the four words in order, each big-endian.
using FlatInspectionFingerprint = std::array<unsigned char, 16>;
FlatInspectionFingerprint Flatten(InspectionFingerprint const& fingerprint);
// Reads 16 bytes from the front of the buffer and advances it past them. Throws
// ConstDataTooSmall, consuming nothing, when fewer remain.
InspectionFingerprint ReadInspectionFingerprint(ConstBuffer& buffer);

// The check word of a (mask, sum) pair: it changes when the current state of a declared
// dependency changes, and once a week at a moment spread over the week by the low bits of the
// sum. The form with an instant is the same computation with the clock given.
std::uint32_t FingerprintGlobalBits(std::uint32_t mask, std::uint32_t sum);
std::uint32_t FingerprintGlobalBits(std::uint32_t mask, std::uint32_t sum, Instant now);
// The two halves of that computation, for a caller that makes many check words during one
// evaluation: the sum of the declared dependencies' current states, then the check word from it.
// FingerprintGlobalBits(mask, sum, now) == CheckWord(sum + GlobalDependencySum(mask), now).
std::uint32_t GlobalDependencySum(std::uint32_t mask);
std::uint32_t CheckWord(std::uint32_t total, Instant now);

// The declared dependencies' states in one inspector context, each set of them read once until
// forgotten: for an owner that makes and checks many check words over a stretch of work. While
// they are in use on the thread (InUse), evaluations in that context make and check their words
// on these readings, so that a word made in the stretch rests on the readings it is checked
// against there, and a dependency is read once a stretch rather than once an evaluation; a
// change shows from the next stretch on. Evaluations in another context read for themselves.
class DependencyStates {
 public:
  explicit DependencyStates(InspectorContext const* context) : m_context(context) {}
  DependencyStates(DependencyStates const&) = delete;
  DependencyStates& operator=(DependencyStates const&) = delete;

  // GlobalDependencySum of the set in the context, read on the first asking.
  std::uint32_t Sum(std::uint32_t mask);
  void Forget() { m_count = 0; }
  // Readings of another context: nothing read so far holds for it.
  void UseContext(InspectorContext const* context) {
    m_context = context;
    m_count = 0;
  }

  // Puts the states in use on the thread for its lifetime; null leaves things as they are.
  class InUse {
   public:
    explicit InUse(DependencyStates* states);
    ~InUse();
    InUse(InUse const&) = delete;
    InUse& operator=(InUse const&) = delete;

   private:
    DependencyStates* m_previous;
  };

 private:
  friend std::uint32_t DependencySumIn(std::uint32_t mask, InspectorContext const* context);

  struct Entry {
    std::uint32_t mask;
    std::uint32_t sum;
  };
  InspectorContext const* m_context;
  Entry m_entries[4] = {};
  std::uint32_t m_count = 0;
};

// GlobalDependencySum, for an evaluation in the context: from the states in use on the thread
// when they belong to it.
std::uint32_t DependencySumIn(std::uint32_t mask, InspectorContext const* context);

// CheckWord with the clock fixed, for a stream that asks for a check word after every value: the
// week of the instant is divided out once, so that each word costs a comparison instead of a
// 64-bit division. Word(total) == CheckWord(total, now) for every total.
class CheckWordClock {
 public:
  CheckWordClock() : CheckWordClock(Instant()) {}
  explicit CheckWordClock(Instant now);
  Instant Now() const { return m_now; }
  // Whether a clock made at `now` gives every word this one gives: the words change only where
  // the instant enters another of the week's 1024 slices.
  bool Covers(Instant now) const { return m_divided && m_sliceStart <= now && now < m_sliceEnd; }
  std::uint32_t Word(std::uint32_t total) const {
    if (!m_divided) return CheckWord(total, m_now);
    return DividedWord(total);
  }
  // Whether the week is divided out, so that DividedWord gives the words.
  bool Divided() const { return m_divided; }
  std::uint32_t DividedWord(std::uint32_t total) const {
    // The later week unless the shift stays in this one: one comparison and a borrow.
    return total + m_laterWeek - static_cast<std::uint32_t>(total % 1024 < m_firstLaterSlice);
  }

 private:
  Instant m_now;
  // Whether the instant lies where the shifted instants neither wrap nor cross zero; else every
  // word is computed in full.
  bool m_divided = false;
  // The week after the instant's (mod 2^32).
  std::uint32_t m_laterWeek = 0;
  // The first of the week's 1024 slices whose shift reaches the next week.
  std::uint32_t m_firstLaterSlice = 0;
  // The slice of the week the instant lies in, when divided.
  Instant m_sliceStart;
  Instant m_sliceEnd;
};

// Whether a fingerprint seems unchanged without re-reading any data: only global dependencies
// and the week are consulted (with the context installed). Byte data or a missing path count
// as changed, except for the empty fingerprint.
bool SeemsUnchanged(InspectionFingerprint const& fingerprint, InspectorContext const* context);

// The fingerprint function of inspectors whose result depends on their operands alone.
void DependsOnlyOnParameters(Fingerprinter& fingerprinter);

// The flat forms for inspector files.
void Fingerprint_Byte_Range(Fingerprinter& fingerprinter, void const* begin, void const* end);
void Fingerprint_Global(Fingerprinter& fingerprinter, GlobalDependencyRegistrationBlock const& dependency);
