#include "Network/HTTP/Engine/ArrivalTimeWriter.h"

namespace {

void PutBigEndian32(unsigned char* out, std::uint32_t value) {
  out[0] = static_cast<unsigned char>(value >> 24);
  out[1] = static_cast<unsigned char>(value >> 16);
  out[2] = static_cast<unsigned char>(value >> 8);
  out[3] = static_cast<unsigned char>(value);
}

}  // namespace

ArrivalTimeWriter& ArrivalTimeWriter::operator()(DataReceiver& target) {
  m_target = &target;
  return *this;
}

void ArrivalTimeWriter::Start() {
  m_expected = 0;
  unsigned char const zero = 0;
  m_target->Receive(ConstData(&zero, &zero + 1));
}

void ArrivalTimeWriter::Receive(ConstData data) { m_target->Receive(data); }

void ArrivalTimeWriter::ReceiveEnd() { m_target->ReceiveEnd(); }

void ArrivalTimeWriter::ReceiveArrivalTime(std::uint64_t offset, std::uint64_t count, TimeInterval elapsed) {
  if (offset != m_expected) return;
  unsigned char record[8];
  PutBigEndian32(record, static_cast<std::uint32_t>(count));
  PutBigEndian32(record + 4, static_cast<std::uint32_t>(elapsed.Microseconds()));
  m_target->Receive(ConstData(record, record + sizeof record));
  m_expected += count;
}
