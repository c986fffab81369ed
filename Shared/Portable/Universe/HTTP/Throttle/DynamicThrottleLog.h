#pragma once
// The diagnostic text log of dynamic throttling: a transfer summary every five seconds of the
// policy's time and a line for every penalty of one second or more, written to an optional
// receiver. Without one every operation does nothing.

#include <cstdint>

#include "Core/Streams/DataReceiver.h"
#include "Core/Time.h"
#include "Core/Bytes.h"
#include "Universe/HTTP/Throttle/ThrottleTypes.h"

struct DataBurst {
  std::uint64_t offset = 0;
  std::uint64_t size = 0;
  std::int64_t time = 0;  // microseconds since the policy's start, or the peer's arrival time
  friend bool operator==(DataBurst const&, DataBurst const&) = default;
};

struct AccumulatedTimeDebt {
  std::int64_t fixed = 0;
  std::int64_t decayingPositive = 0;
  std::int64_t decayingNegative = 0;
  void Add(TimeDebt const& debt);
};

// "250000 +1200000", "5 -3", "7".
ConstDataOfCapacity<42> TimeDebtToString(TimeDebt const& debt);
// "1 +2 -3", "1 +2", "1".
ConstDataOfCapacity<66> AccumulatedTimeDebtToString(AccumulatedTimeDebt const& debt);

class DynamicThrottleLog {
 public:
  explicit DynamicThrottleLog(DataReceiver* output) : m_output(output) {}

  void LogStart();
  void LogSend(DataBurst const& burst);
  void LogReceive(std::int64_t elapsed, DataBurst const& record, DataBurst const& burst);
  void LogBandwidthChange(Bandwidth estimate) { m_bandwidth = estimate; }
  void LogCapacityChange(std::uint64_t capacity) { m_capacity = capacity; }
  void LogLatencyChange(std::int64_t latency) { m_latency = latency; }
  void LogLateness() {}
  void LogSendPenalty(TimeDebt const& debt, std::uint64_t bytes);
  void LogUnsentPenalty(TimeDebt const& debt, std::uint64_t bytes);
  void LogInTransitPenalty(TimeDebt const& debt, std::uint64_t bytes);
  void LogLatenessPenalty(TimeDebt const& debt, std::uint64_t bytes, std::int64_t lateness);
  void LogStallingPenalty(TimeDebt const& debt);
  void ClearSummary(std::int64_t time, std::uint64_t offset);
  void LogEnd();

 private:
  void LogSummary(std::int64_t time, std::uint64_t offset);
  void PenaltyLine(TimeDebt const& debt, ConstData middle, std::uint64_t bytes, ConstData tail);
  void Write(ConstData text);

  DataReceiver* m_output;
  std::int64_t m_summaryStartTime = 0;
  std::uint64_t m_summaryStartOffset = 0;
  Bandwidth m_bandwidth = Bandwidth::FromBytesPerSecond(1);
  std::uint64_t m_capacity = 0;
  std::int64_t m_latency = 0;
  AccumulatedTimeDebt m_sending, m_notSending, m_fullness, m_lateness, m_stalling;
  std::uint64_t m_bytesSent = 0;
  std::uint64_t m_bytesReceived = 0;
};
