#include "Core/Numeral.h"

#include <cstring>
#include <type_traits>

namespace {

template <typename S>
std::make_unsigned_t<S> Magnitude(S value) {
  using Unsigned = std::make_unsigned_t<S>;
  // Taken in the unsigned type, so that the most negative value has one too.
  return value < 0 ? static_cast<Unsigned>(Unsigned(0) - static_cast<Unsigned>(value))
                   : static_cast<Unsigned>(value);
}

}  // namespace

Numeral::Numeral() : m_first(m_storage + kStorageSize) { UpdatePrefix(); }

#define ZLN_NUMERAL_UNSIGNED(U)                                                   \
  Numeral::Numeral(U value, unsigned radix) : m_first(m_storage + kStorageSize) { \
    SetSign(false, Sign(value));                                                  \
    MakeDigits64(value, radix);                                                   \
  }
#define ZLN_NUMERAL_SIGNED(S)                                                     \
  Numeral::Numeral(S value, unsigned radix) : m_first(m_storage + kStorageSize) { \
    SetSign(value < 0, Sign(value));                                              \
    MakeDigits64(Magnitude(value), radix);                                        \
  }

ZLN_NUMERAL_UNSIGNED(unsigned char)
ZLN_NUMERAL_UNSIGNED(unsigned short)
ZLN_NUMERAL_UNSIGNED(unsigned int)
ZLN_NUMERAL_UNSIGNED(unsigned long)
ZLN_NUMERAL_UNSIGNED(unsigned long long)
ZLN_NUMERAL_SIGNED(signed char)
ZLN_NUMERAL_SIGNED(short)
ZLN_NUMERAL_SIGNED(int)
ZLN_NUMERAL_SIGNED(long)
ZLN_NUMERAL_SIGNED(long long)

#undef ZLN_NUMERAL_UNSIGNED
#undef ZLN_NUMERAL_SIGNED

Numeral::Numeral(Numeral const& other)
    : m_first(m_storage + (other.m_first - other.m_storage)),
      m_sign(other.m_sign),
      m_negative(other.m_negative) {
  std::memcpy(m_storage, other.m_storage, kStorageSize);
}

Numeral& Numeral::operator=(Numeral const& other) {
  m_first = m_storage + (other.m_first - other.m_storage);
  m_sign = other.m_sign;
  m_negative = other.m_negative;
  std::memcpy(m_storage, other.m_storage, kStorageSize);
  return *this;
}

void Numeral::SetSign(bool negative, char sign) {
  m_negative = negative;
  m_sign = sign;
  UpdatePrefix();
}

void Numeral::MakeDigits64(unsigned long long value, unsigned radix) {
  // The first digit is written even for 0; digits beyond the storage's 64 are dropped, so
  // that a misuse cannot write outside the object.
  unsigned char* const limit = m_storage + 2;
  if (m_first > limit) *--m_first = static_cast<unsigned char>(Digit(static_cast<unsigned>(value % radix)));
  while (value >= radix && m_first > limit) {
    value /= radix;
    *--m_first = static_cast<unsigned char>(Digit(static_cast<unsigned>(value % radix)));
  }
  UpdatePrefix();
}

void Numeral::MakeDigits(unsigned int value, unsigned radix) { MakeDigits64(value, radix); }

void Numeral::PadTo(unsigned width) {
  if (width > kMaxDigits) width = kMaxDigits;
  while (StorageEnd() - m_first < static_cast<long>(width)) *--m_first = '0';
  UpdatePrefix();
}

void Numeral::UpdatePrefix() {
  if (m_negative) m_first[-1] = '-';
  unsigned char* const text = m_negative ? m_first - 1 : m_first;
  text[-1] = static_cast<unsigned char>(StorageEnd() - text);
}

Numeral::operator ConstData() const { return ConstData(TextBegin(), StorageEnd()); }

Numeral::operator unsigned char*() { return (m_negative ? m_first - 1 : m_first) - 1; }

AutoUString<UTF8> Numeral::MakeAutoUTF8String() const {
  return AutoUString<UTF8>(UTF8(), TextBegin(), StorageEnd());
}

std::string Numeral::ToString() const {
  return std::string(ConstData(*this).AsStringView());
}
