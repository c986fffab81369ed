/*
 * Turns a byte stream cut at arbitrary points into one ReceiveArrivalTime call per eight-byte
 * record. Start must precede each stream, because the version, running offset, wrap count and a
 * held partial record carry over between Receive calls. An unfinished record is dropped at the
 * end.
 */
#include "Universe/HTTP/Throttle/ArrivalTimeMaker.h"

#include <limits>

void ArrivalTimeMaker::Start() {
  m_versionRead = false;
  m_offset = 0;
  m_lastTime = 0;
  m_wraps = 0;
  m_partialFill = 0;
  m_receiver->Start();
}

void ArrivalTimeMaker::Receive(ConstData data) {
  unsigned char const* p = data.begin();
  unsigned char const* const end = data.end();
  if (!m_versionRead) {
    if (p == end) return;
    m_version = *p++;
    m_versionRead = true;
  }
  if (m_version != 0) return;
  // Five bytes held from one call and three from the next complete a record here, before whole
  // records are read in place.
  if (m_partialFill > 0) {
    while (m_partialFill < sizeof m_partial && p < end) m_partial[m_partialFill++] = *p++;
    if (m_partialFill < sizeof m_partial) return;
    Process(m_partial);
    m_partialFill = 0;
  }
  for (; end - p >= 8; p += 8) Process(p);
  while (p < end) m_partial[m_partialFill++] = *p++;
}

void ArrivalTimeMaker::ReceiveEnd() { m_receiver->ReceiveEnd(); }

void ArrivalTimeMaker::Process(unsigned char const* record) {
  std::uint32_t size = 0;
  std::uint32_t time = 0;
  ConstData(record, 8) >> BigEndian<4>(size) >> BigEndian<4>(time);
  // The peer's times are not trusted: a stream of steps backwards saturates instead of
  // carrying the widened time past the signed 64-bit range.
  if (time < m_lastTime && m_wraps < std::numeric_limits<std::int32_t>::max()) ++m_wraps;
  m_lastTime = time;
  // After one wrap a clock of 5 is passed on as 4294967301.
  m_receiver->ReceiveArrivalTime(m_offset, size, TimeInterval(std::int64_t(m_wraps) << 32 | time));
  m_offset += size;
}
