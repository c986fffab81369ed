/*
 * Reads BER elements off a stream and translates between plain bytes and the chunked
 * indefinite-length form, in both directions. The decoder pulls: a read that takes the last byte
 * of a chunk also fetches the next header, so a remaining count of zero can stand for the end. The
 * encoder pushes: received bytes gather in a fixed buffer that goes out as a chunk when full, and
 * the end call sends the rest before the end marker. Both hold plain pointers to their neighbour
 * in the stream, which must outlive their use.
 */
#include "Crypto/ASN1/ASN1Stream.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include "Core/Exceptions/Exceptions.h"
#include "Files/FileErrors.h"

namespace {

unsigned char ReadByte(DataReader& reader) {
  unsigned char byte = 0;
  reader >> Data(&byte, 1);
  return byte;
}

// Content is read in pieces of this size at most, so the buffer grows only as far as the
// source actually delivers.
constexpr std::uint64_t kContentStep = 64 * 1024;

}  // namespace

std::uint32_t ReadASN1Length(DataReader& reader) {
  unsigned char const first = ReadByte(reader);
  if (first < 0x80) return first;
  unsigned const count = first & 0x7F;
  if (count == 0 || count > 4) throw ASN1Decode_Failed();
  std::uint32_t length = 0;
  // For the bytes 82 01 F4 the count is 2 and the length becomes 1, then (1 << 8) | 0xF4 = 500.
  // Four bytes at most fill the 32 bits exactly, so nothing is shifted out.
  for (unsigned i = 0; i < count; ++i) length = (length << 8) | ReadByte(reader);
  return length;
}

ASN1ElementTooLong::ASN1ElementTooLong(std::uint32_t length, std::uint32_t limit)
    : ExceptionPL(UTF8Ref("An ASN.1 element announces " + std::to_string(length) +
                          " bytes of content, more than the " + std::to_string(limit) + " bytes allowed")) {}

void ReadASN1(DataReader& reader, ExpandableBuffer<512ul>& buffer) { ReadASN1(reader, buffer, UINT32_MAX); }

void ReadASN1(DataReader& reader, ExpandableBuffer<512ul>& buffer, std::uint32_t lengthLimit) {
  Buffer& header = buffer;
  unsigned char const identifier = ReadByte(reader);
  header << identifier;
  // Five set low bits mean that the tag number follows in bytes of its own, each but the last with
  // its top bit set: 5F 20 is a complete identifier.
  if ((identifier & 0x1F) == 0x1F) {
    unsigned char next = 0;
    do {
      next = ReadByte(reader);
      header << next;
    } while (next & 0x80);
  }
  unsigned char const first = ReadByte(reader);
  header << first;
  std::uint32_t length = first;
  if (first >= 0x80) {
    unsigned const count = first & 0x7F;
    if (count == 0 || count > 4) throw ASN1Decode_Failed();
    length = 0;
    for (unsigned i = 0; i < count; ++i) {
      unsigned char const byte = ReadByte(reader);
      header << byte;
      length = (length << 8) | byte;
    }
  }
  if (length > lengthLimit) throw ASN1ElementTooLong(length, lengthLimit);
  std::uint64_t left = length;
  while (left > 0) {
    std::uint64_t const step = std::min(left, kContentStep);
    buffer.EnsureRoom(step);
    reader >> Data(buffer.Cursor(), step);
    // Counted only after the read has returned, so a read that throws leaves the fill level at the
    // last whole piece.
    buffer.Advance(step);
    left -= step;
  }
}

ASN1IndefiniteStringDecoder& ASN1IndefiniteStringDecoder::operator()(DataReader& source) {
  m_source = &source;
  // Cleared first, so that no count from an earlier source survives if the opening is refused.
  m_remaining = 0;
  unsigned char opening[2] = {0, 0};
  source >> Data(opening, 2);
  if (opening[0] != 0xA0 || opening[1] != 0x80) throw FormatError();
  ReadNextHeader();
  return *this;
}

void ASN1IndefiniteStringDecoder::Reset() {
  if (!m_source) return;
  m_source->Reset();
  (*this)(*m_source);
}

void ASN1IndefiniteStringDecoder::ReadNextHeader() {
  for (;;) {
    unsigned char const tag = ReadByte(*m_source);
    if (tag == 0x00) {
      if (ReadByte(*m_source) != 0x00) throw FormatError();
      m_remaining = 0;
      return;
    }
    if (tag != 0x04) throw FormatError();
    std::uint32_t length = 0;
    // A malformed length surfaces as FormatError like the decoder's other format faults; running
    // out of data passes through unchanged.
    try {
      length = ReadASN1Length(*m_source);
    } catch (ASN1Decode_Failed const&) {
      throw FormatError();
    }
    if (length > 0) {
      m_remaining = length;
      return;
    }
  }
}

void ASN1IndefiniteStringDecoder::operator>>(Buffer& buffer) {
  if (m_remaining == 0 || !m_source) return;
  std::uint64_t const count = std::min<std::uint64_t>(buffer.RoomLength(), m_remaining);
  if (count == 0) return;
  *m_source >> Data(buffer.Cursor(), count);
  buffer.Advance(count);
  m_remaining -= static_cast<std::uint32_t>(count);
  // Looking ahead here lets Finished() turn true with the last content byte, without one more
  // empty read.
  if (m_remaining == 0) ReadNextHeader();
}

ASN1IndefiniteStringEncoder& ASN1IndefiniteStringEncoder::operator()(DataReceiver& next) {
  m_next = &next;
  return *this;
}

void ASN1IndefiniteStringEncoder::Start() {
  // Drops bytes left over from a run that never reached its end.
  m_chunk.Rewind();
  m_next->Start();
  static unsigned char const opening[] = {0xA0, 0x80};
  m_next->Receive(ConstData(opening, sizeof opening));
}

void ASN1IndefiniteStringEncoder::Receive(ConstData data) {
  // With an empty buffer, 2,500 bytes go out as two chunks of 1,024 and leave 452 waiting for more
  // data or the end.
  while (!data.empty()) {
    std::uint64_t const taken = std::min<std::uint64_t>(data.size(), m_chunk.RoomLength());
    m_chunk << data.First(taken);
    data = data.From(taken);
    if (m_chunk.Full()) Flush();
  }
}

void ASN1IndefiniteStringEncoder::Flush() {
  std::uint64_t const length = m_chunk.FilledLength();
  if (length == 0) return;
  // Room for the tag, the count byte and up to four length bytes.
  unsigned char header[6];
  std::size_t size = 0;
  header[size++] = 0x04;
  if (length < 0x80) {
    header[size++] = static_cast<unsigned char>(length);
  } else {
    // A full chunk of 1,024 (0x0400) needs two length bytes, giving the header 04 82 04 00.
    unsigned count = length <= 0xFF ? 1 : length <= 0xFFFF ? 2 : length <= 0xFFFFFF ? 3 : 4;
    header[size++] = static_cast<unsigned char>(0x80 | count);
    for (unsigned i = count; i > 0; --i) header[size++] = static_cast<unsigned char>(length >> (8 * (i - 1)));
  }
  m_next->Receive(ConstData(header, size));
  m_next->Receive(m_chunk.Filled());
  m_chunk.Rewind();
}

void ASN1IndefiniteStringEncoder::ReceiveEnd() {
  Flush();
  static unsigned char const end[] = {0x00, 0x00};
  m_next->Receive(ConstData(end, sizeof end));
  m_next->ReceiveEnd();
}
