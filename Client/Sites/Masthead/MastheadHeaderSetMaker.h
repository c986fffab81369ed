#pragma once
// MastheadHeaderSetMaker: the header receiver that fills a MastheadHeaderSet. Each known field's
// value goes to the parser of its kind; unknown fields are ignored. The relevance clause is kept
// as text and streamed, as UTF-8, into the guard the maker was built with, so that after the read
// the guard answers whether the masthead applies to this computer.
//
// Parsers that fall back to a default never fail (numbers, periods, versions); a time interval
// that does not parse fails the read with ParsingFailure, and a value beyond the set's bounds
// with MastheadValueTooLarge.

#include <cstddef>
#include <cstdint>
#include <string>

#include "Client/Sites/Masthead/MastheadHeaderReceiver.h"
#include "Client/Sites/Masthead/MastheadHeaderSet.h"
#include "Client/Sites/Masthead/MastheadPeriodMaker.h"
#include "Client/Sites/Masthead/VersionComparisonMaker.h"
#include "Core/Ascii/TokenTable.h"
#include "Core/Streams/DataReceiver.h"

class GuardReceiverBase;

namespace zln_detail {

// Collects a value into a string of at most `capacity` bytes; beyond it the rest is dropped, or,
// for values that must not be cut, MastheadValueTooLarge is thrown.
class MastheadTextMaker : public DataReceiver {
 public:
  using DataReceiver::Receive;
  MastheadTextMaker& operator()(std::string& target, std::size_t capacity, bool cut);
  void Start() override;
  void Receive(ConstData data) override;
  void ReceiveEnd() override;

 private:
  std::string* m_target = nullptr;
  std::size_t m_capacity = 0;
  bool m_cut = true;
};

// A duration in the agent's interval text ("45 days", "1 day, 02:00:00"), stored when the value
// ends.
class MastheadTimeIntervalMaker : public DataReceiver {
 public:
  using DataReceiver::Receive;
  static constexpr std::size_t kCapacity = 128;
  MastheadTimeIntervalMaker& operator()(TimeInterval& target);
  void Start() override;
  void Receive(ConstData data) override;
  // ParsingFailure for text that is no interval, or longer than any sensible one.
  void ReceiveEnd() override;

 private:
  TimeInterval* m_target = nullptr;
  std::string m_text;
  bool m_tooLong = false;
};

// The relevance clause: into the guard as UTF-8 text, and into the set, where a later occurrence
// replaces an earlier one. The guard joins every occurrence into one expression, so the bound
// holds for all occurrences since the last reset together.
class MastheadRelevanceMaker : public DataReceiver {
 public:
  using DataReceiver::Receive;
  MastheadRelevanceMaker& operator()(GuardReceiverBase& guard, std::string& target);
  // A new masthead entity begins.
  void Reset() { m_streamed = 0; }
  void Start() override;
  // MastheadValueTooLarge beyond the set's bound, before the guard sees the piece.
  void Receive(ConstData data) override;
  void ReceiveEnd() override;

 private:
  GuardReceiverBase* m_guard = nullptr;
  std::string* m_target = nullptr;
  std::size_t m_streamed = 0;
};

}  // namespace zln_detail

class MastheadHeaderSetMaker : public MastheadHeaderReceiver {
 public:
  // The guard is not owned.
  explicit MastheadHeaderSetMaker(GuardReceiverBase& guard);

  // Binds the set, which takes the version to compare with (the agent's readers pass 2).
  MastheadHeaderReceiver& operator()(MastheadHeaderSet& set, std::uint32_t parseMode);

  // Resets the guard, then every slot of the set.
  void Reset() override;
  DataReceiver& StartField(unsigned long long position, ConstData name) override;
  // The guard's verdict on the relevance streamed into it (true without any).
  bool TestRelevance();

  // The known field names with their slots, sorted by their bytes.
  static TokenTable<unsigned> const& Fields();

 private:
  GuardReceiverBase& m_guard;
  MastheadHeaderSet* m_set = nullptr;
  zln_detail::MastheadTextMaker m_text;
  IntegerMaker m_integer;
  MastheadPeriodMaker m_period;
  VersionComparisonMaker m_version;
  zln_detail::MastheadTimeIntervalMaker m_interval;
  zln_detail::MastheadRelevanceMaker m_relevance;
};
