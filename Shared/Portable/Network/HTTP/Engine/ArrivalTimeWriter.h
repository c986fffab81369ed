#pragma once
// The arrival-time feedback stream: a byte 0, then one record per run of received bytes, each
// the byte count and the time since the stream began (microseconds), both as 32-bit big-endian
// numbers of their low 32 bits. A record is written only for the run that follows the last
// one, so the records cover the received bytes without gaps or overlaps.

#include <cstdint>

#include "Core/Streams/DataReceiver.h"
#include "Core/Time.h"

class ArrivalTimeWriter : public DataReceiver {
 public:
  using DataReceiver::Receive;
  // The receiver the records go to; it must outlive the stream.
  ArrivalTimeWriter& operator()(DataReceiver& target);

  // The expected offset becomes 0 and the byte 0 is written.
  void Start() override;
  // Passes the bytes on unchanged.
  void Receive(ConstData data) override;
  void ReceiveEnd() override;

  // Writes the record when the offset is the one expected, and expects the offset after it.
  void ReceiveArrivalTime(std::uint64_t offset, std::uint64_t count, TimeInterval elapsed);

 private:
  DataReceiver* m_target = nullptr;
  std::uint64_t m_expected = 0;
};
