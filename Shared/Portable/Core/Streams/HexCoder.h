#pragma once
// Hexadecimal coding as DataFilters, for DataFilterer chains, and as whole-range functions.
// Encoding writes lower-case digits; decoding accepts either case and nothing else (no white
// space, no separators).

#include <string>

#include "Core/Buffers.h"
#include "Core/Bytes.h"
#include "Core/Exceptions/Exceptions.h"
#include "Core/StringFamily/UString.h"

// A byte that is not a hexadecimal digit, or an odd number of digits.
class InvalidHexDigit : public DebuggableException {};

// Two digits per byte, high half first. When only one byte of room is left, the high digit is
// written and the low one held back for the next call or Flush.
class HexEncoder : public DataFilter {
 public:
  using DataFilter::operator();
  // Forgets the held-back digit.
  HexEncoder& operator()();
  void operator()(ConstBuffer& input, Buffer& output) override;
  bool Flushed() const override;
  // Writes the held-back digit; throws DataOverflow when the output has no room.
  void Flush(Buffer& output) override;

 private:
  unsigned char m_heldDigit = 0;
  bool m_holding = false;
};

// One byte per two digits; a first digit that ends the input is held back. Throws
// InvalidHexDigit for any byte taken that is not a digit.
class HexDecoder : public DataFilter {
 public:
  using DataFilter::operator();
  // Forgets the held-back digit.
  HexDecoder& operator()();
  void operator()(ConstBuffer& input, Buffer& output) override;
  bool Flushed() const override;
  // Throws InvalidHexDigit when a digit is held back (an odd number of digits).
  void Flush(Buffer& output) override;

 private:
  unsigned m_heldValue = 0;
  bool m_holding = false;
};

std::string HexEncode(ConstData data);
AutoUString<UTF8> HexEncodeU(ConstData data);
// Throws InvalidHexDigit.
std::string HexDecode(ConstData digits);
