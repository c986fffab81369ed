#pragma once
// The reader of the arrival-time stream a downloading peer writes back on its connection: a
// version byte (0), then records of eight bytes, the bytes received in that step and the
// peer's clock in microseconds, both big-endian 32-bit. Record i covers the bytes after those of
// records 0 to i-1. Times are widened to 64 bits by counting each step backwards as one wrap.
// A first byte other than 0 makes the reader ignore the stream.

#include <cstdint>

#include "Core/Streams/DataReceiver.h"
#include "Core/Time.h"

class ArrivalTimeReceiver {
 public:
  virtual ~ArrivalTimeReceiver() = default;
  virtual void Start() = 0;
  virtual void ReceiveArrivalTime(std::uint64_t offset, std::uint64_t size, TimeInterval arrival) = 0;
  virtual void ReceiveEnd() {}
};

class ArrivalTimeMaker : public DataReceiver {
 public:
  using DataReceiver::Receive;
  // The receiver is not owned and must outlive the stream.
  explicit ArrivalTimeMaker(ArrivalTimeReceiver& receiver) : m_receiver(&receiver) {}

  void Start() override;
  void Receive(ConstData data) override;
  void ReceiveEnd() override;

 private:
  void Process(unsigned char const* record);

  ArrivalTimeReceiver* m_receiver;
  std::uint64_t m_offset = 0;
  std::uint32_t m_lastTime = 0;
  std::uint32_t m_wraps = 0;
  unsigned char m_partial[8] = {};
  unsigned m_partialFill = 0;
  bool m_versionRead = false;
  unsigned char m_version = 0;
};
