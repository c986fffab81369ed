#include "Core/Streams/HexCoder.h"

#include <algorithm>

#include "Core/Ascii/Ascii.h"
#include "Core/Streams/DataReceiver.h"

namespace {

void WritePair(unsigned char* to, unsigned char byte) {
  to[0] = Ascii::HexDigit(byte >> 4);
  to[1] = Ascii::HexDigit(byte & 15);
}

// Two digits per byte of the data; `to` has room for all of them.
void WriteHex(unsigned char* to, ConstData data) {
  for (unsigned char const byte : data) {
    WritePair(to, byte);
    to += 2;
  }
}

unsigned TakeDigit(ConstBuffer& input) {
  unsigned char const c = input.ReadByte();
  if (!Ascii::HexDigits().Contains(c)) throw InvalidHexDigit();
  return Ascii::HexDigitValue(c);
}

}  // namespace

HexEncoder& HexEncoder::operator()() {
  m_holding = false;
  return *this;
}

void HexEncoder::operator()(ConstBuffer& input, Buffer& output) {
  if (m_holding) {
    if (output.Full()) return;
    output << m_heldDigit;
    m_holding = false;
  }
  std::uint64_t const n = std::min(output.RoomLength() / 2, input.RemainingLength());
  WriteHex(output.Cursor(), ConstData(input.Cursor(), n));
  input.Advance(n);
  output.Advance(2 * n);
  if (!input.AtEnd() && output.RoomLength() == 1) {
    unsigned char const byte = input.ReadByte();
    output << Ascii::HexDigit(byte >> 4);
    m_heldDigit = Ascii::HexDigit(byte & 15);
    m_holding = true;
  }
}

bool HexEncoder::Flushed() const { return !m_holding; }

void HexEncoder::Flush(Buffer& output) {
  if (!m_holding) return;
  output << m_heldDigit;
  m_holding = false;
}

HexDecoder& HexDecoder::operator()() {
  m_holding = false;
  return *this;
}

void HexDecoder::operator()(ConstBuffer& input, Buffer& output) {
  if (!m_holding) {
    if (input.AtEnd()) return;
    m_heldValue = TakeDigit(input);
    m_holding = true;
  }
  while (!output.Full()) {
    if (input.AtEnd()) return;
    unsigned const second = TakeDigit(input);
    output << static_cast<unsigned char>(m_heldValue * 16 + second);
    m_holding = false;
    if (input.AtEnd()) return;
    m_heldValue = TakeDigit(input);
    m_holding = true;
  }
}

bool HexDecoder::Flushed() const { return !m_holding; }

void HexDecoder::Flush(Buffer&) {
  if (m_holding) throw InvalidHexDigit();
}

std::string HexEncode(ConstData data) {
  std::string result(2 * data.size(), '\0');
  WriteHex(reinterpret_cast<unsigned char*>(result.data()), data);
  return result;
}

AutoUString<UTF8> HexEncodeU(ConstData data) {
  AutoUString<UTF8> result(UTF8(), 2 * data.size(), 2 * data.size());
  WriteHex(result.Get(), data);
  return result;
}

std::string HexDecode(ConstData digits) {
  HexDecoder decoder;
  return ApplyFilter(digits, decoder);
}
