#pragma once
// How often a site's publisher gathers it, written as a word ("Day", "Two Weeks"). The words are
// compared in lower case and only their first 16 bytes count; a word the table does not hold,
// like a missing field, means one day.

#include "Core/Ascii/TokenTable.h"
#include "Core/Streams/DataReceiver.h"
#include "Core/Time.h"

class MastheadPeriodMaker : public DataReceiver {
 public:
  using DataReceiver::Receive;
  static constexpr unsigned kCapacity = 16;
  static constexpr TimeInterval kDefault = TimeInterval::FromSeconds(86'400);

  MastheadPeriodMaker& operator()(TimeInterval& target);

  void Start() override;
  void Receive(ConstData data) override;
  // Stores the period of the word, or one day.
  void ReceiveEnd() override;

  // The words with their lengths in seconds, sorted by their bytes.
  static TokenTable<unsigned> const& Periods();

 private:
  TimeInterval* m_target = nullptr;
  unsigned char m_text[kCapacity] = {};
  unsigned m_length = 0;
};
