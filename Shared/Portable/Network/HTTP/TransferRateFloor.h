#pragma once
// The least a transfer must bring in over each window of time. The per-read time-out only asks
// that something arrives now and then, so a peer that sends one byte every few seconds would
// hold a transfer (and whoever waits for it) for as long as it likes. The request engine's watch
// measures the reply's bytes window after window, the first window starting with the reply's
// first byte (the time until then is the read time-out's), and cuts the exchange short when a
// whole window brought fewer bytes than the floor: the request then fails as after a read
// time-out. The last, partial window of a reply is never judged, so a small reply is never
// refused for its size.

#include <cstdint>
#include <string>

#include "Core/Time.h"

struct TransferRateFloor {
  // 0 sets no floor.
  std::uint64_t leastBytes = 0;
  TimeInterval window = TimeInterval::FromSeconds(60);

  bool IsSet() const { return leastBytes > 0 && window.Microseconds() > 0; }
  friend bool operator==(TransferRateFloor const&, TransferRateFloor const&) = default;
};

// One transfer measured against a floor.
class TransferRateWatch {
 public:
  explicit TransferRateWatch(TransferRateFloor const& floor) : m_floor(floor) {}

  // The reply's bytes so far, seen at `now`: false once a whole window has passed that brought
  // fewer than the floor's bytes. A watch without a floor always answers true.
  bool Observe(std::uint64_t totalBytes, TimeMark now);

  // The reason of the failure in words: how few bytes arrived in how long.
  std::string FailureText() const;

 private:
  TransferRateFloor m_floor;
  bool m_started = false;
  TimeMark m_windowStart;
  std::uint64_t m_bytesAtWindowStart = 0;
};
