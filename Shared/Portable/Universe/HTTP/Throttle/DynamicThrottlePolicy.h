#pragma once
// DynamicThrottlePolicy prices every burst of a paced upload in time debt and learns from the
// peer's arrival-time records how fast and how deep the path is. Without records it prices by
// the maximum bandwidth alone; with them it aims at a share (the target load) of the best
// bandwidth seen, and charges for data piling up in the path, for a peer that stops reporting,
// for what the socket refused and for data that arrived late.
//
// The records come from the peer and are not trusted: the burst queue holds at most 1024 bursts,
// the per-size transit list at most kMaxTransitSizes entries, and every figure derived from a
// record saturates instead of overflowing.

#include <cstdint>
#include <deque>
#include <vector>

#include "Core/Streams/DataReceiver.h"
#include "Core/Time.h"
#include "Universe/HTTP/Throttle/ArrivalTimeMaker.h"
#include "Universe/HTTP/Throttle/DynamicThrottleLog.h"
#include "Universe/HTTP/Throttle/ThrottleTypes.h"

class DataBurstQueue {
 public:
  explicit DataBurstQueue(std::uint32_t capacity) : m_capacity(capacity) {}
  // The oldest burst goes first when the queue is full.
  void Push(DataBurst const& burst);
  void Clear() { m_bursts.clear(); }
  // The queued burst that holds the whole record, or the empty burst; bursts that end at or
  // before the record are dropped on the way.
  DataBurst FindBurstContaining(DataBurst const& record);
  std::size_t size() const { return m_bursts.size(); }

 private:
  std::deque<DataBurst> m_bursts;
  std::uint32_t m_capacity;
};

// Two times on two clocks: for an outbound transit the send time (ours) and the arrival time
// (the peer's); for an inbound one the arrival time and the moment the record reached us.
struct TransitTime {
  std::int64_t start = 0;
  std::int64_t end = 0;
  bool IsSet() const { return start != 0 || end != 0; }
  std::int64_t Transit() const { return throttle_detail::SaturatingSubtract(end, start); }
};

class TransitHistory {
 public:
  // Amounts are sorted into classes of this many bytes; the classes stop at the largest burst
  // the throttle sends.
  static constexpr std::uint64_t kMaxTransitSizes = 1048576 / 64 + 1;

  explicit TransitHistory(std::uint64_t granularity);
  // The transit's excess over the best one recorded for that amount.
  std::int64_t RecordOutboundTransit(std::uint64_t bytes, TransitTime const& t);
  std::int64_t RecordInboundTransit(TransitTime const& t);
  std::int64_t RoundTripLatencyBound() const;
  std::uint64_t BestOutboundBytes() const { return m_bestOutboundBytes; }
  std::size_t SizeClasses() const { return m_perSize.size(); }
  void Clear();

 private:
  std::uint64_t m_granularity;
  TransitTime m_bestInbound;
  TransitTime m_bestOutbound;
  std::uint64_t m_bestOutboundBytes = 0;
  std::uint64_t m_largestUnevenSize = 0;
  TransitTime m_largestUneven;
  std::vector<TransitTime> m_perSize;
};

class DynamicThrottlePolicy : public TimeDebtPolicy, public ArrivalTimeReceiver {
 public:
  static constexpr double kLeastPlausibleBytesPerSecond = 1024;
  static constexpr std::uint64_t kLargestPlausibleCapacity = 1073741824;
  static constexpr std::uint64_t kMinimumCapacityMargin = 552;
  static constexpr std::int64_t kUnmeasuredRoundTrip = 3'600'000'000;
  static constexpr std::uint32_t kBurstQueueCapacity = 1024;

  // The log output may be null; the clock is not owned.
  explicit DynamicThrottlePolicy(DataReceiver* logOutput, ThrottleClock& clock = ThrottleClock::System());

  void SetMaximumBandwidth(Bandwidth maximum);
  void SetTargetLoad(double share);
  Bandwidth TargetBandwidth() const;
  std::uint64_t TargetFullness() const;
  static Bandwidth LeastPlausibleBandwidth() { return Bandwidth::FromBytesPerSecond(kLeastPlausibleBytesPerSecond); }
  static std::uint64_t LargestPlausibleCapacity() { return kLargestPlausibleCapacity; }

  void StartDebt() override;
  TimeDebt DebtIncurred(TimeMark mark, std::uint64_t sent, std::uint64_t offered) override;
  void EndDebt() override;

  void Start() override;
  void ReceiveArrivalTime(std::uint64_t offset, std::uint64_t size, TimeInterval arrival) override;
  void ReceiveEnd() override {}

  TimeDebt DebtForSentData(std::uint64_t n);
  TimeDebt DebtForUnsentData(std::uint64_t sent, std::uint64_t unsent);
  TimeDebt DebtForDataInTransit(std::uint64_t n);
  TimeDebt DebtForStalling();
  TimeDebt DebtForLateData(std::uint64_t n, std::int64_t lateness);

  // For tests and the log.
  double TargetLoad() const { return m_targetLoad; }
  Bandwidth MaximumBandwidth() const { return m_maximum; }
  Bandwidth BandwidthEstimate() const { return m_estimate; }
  std::uint64_t CapacityEstimate() const { return m_capacity; }
  std::uint64_t ArrivedEnd() const { return m_arrivedEnd; }
  std::int64_t LastFeedbackTime() const { return m_lastFeedbackTime; }
  std::uint64_t LargestRecord() const { return m_largestRecord; }
  TimeDebt PendingDebt() const { return m_pendingDebt; }
  TimeDebt LatenessDebt() const { return m_latenessDebt; }
  std::size_t QueuedBursts() const { return m_sent.size(); }
  TransitHistory const& History() const { return m_history; }

 private:
  bool RecordArrived() const { return m_arrivedEnd != 0; }
  std::int64_t Elapsed() const { return (m_clock->Now() - m_startMark).Microseconds(); }

  ThrottleClock* m_clock;
  TimeMark m_startMark;
  DataBurstQueue m_sent{kBurstQueueCapacity};
  TransitHistory m_history{64};
  double m_targetLoad = 1.0;
  Bandwidth m_maximum = Bandwidth::FromBytesPerSecond(18446744073709551615.0);
  Bandwidth m_estimate = LeastPlausibleBandwidth();
  std::uint64_t m_capacity = kLargestPlausibleCapacity;
  TimeDebt m_pendingDebt;
  std::uint64_t m_largestRecord = 0;
  std::uint64_t m_largestBurst = 0;
  std::uint64_t m_sentTotal = 0;
  std::uint64_t m_arrivedEnd = 0;
  std::uint64_t m_lateBurstOffset = 0;
  TimeDebt m_latenessDebt;
  std::int64_t m_lastFeedbackTime = 0;
  std::int64_t m_lastSendTime = 0;
  DynamicThrottleLog m_log;
};
