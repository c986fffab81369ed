#pragma once
// The table-driven CRC receivers. ChecksumReceiver is the 32-bit checksum of the agent's stored
// files and records and of the site hashes that notifications are matched against; CRC24 is
// the OpenPGP CRC that the relevance engine's fingerprints accumulate. Both formats are
// written to disk and compared with peers, so their registers must never change.

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#include "Core/Streams/DataReceiver.h"

#if defined(__x86_64__) && defined(__GNUC__)
#include <emmintrin.h>
#define ZLN_CRC24_CARRYLESS 1
#endif

// CRC-32/BZIP2: polynomial 0x04C11DB7, initial register 0xFFFFFFFF, no bit reflection. Readers
// take the register's complement as the checksum (Checksum()).
class ChecksumReceiver : public DataReceiver {
 public:
  using DataReceiver::Receive;

  ChecksumReceiver();
  void Start() override;
  void Receive(ConstData data) override;
  void ReceiveEnd() override;

  std::uint32_t Register() const { return m_register; }
  std::uint32_t Checksum() const { return ~m_register; }

  static std::array<std::uint32_t, 256> const& Table();

 private:
  std::uint32_t m_register;
};

namespace zln_detail {
// Set before main where the processor multiplies without carries (x86-64 with PCLMUL):
// CRC24::FromInitialEight then takes two such products instead of eight table steps.
extern constinit bool crc24Carryless;
}  // namespace zln_detail

// The 24-bit CRC of OpenPGP: initial register 0xB704CE; only the low 24 bits mean anything.
class CRC24 : public DataReceiver {
 public:
  using DataReceiver::Receive;

  CRC24();
  void Start() override;
  void Receive(ConstData data) override;
  void ReceiveEnd() override;

  std::int32_t Register() const { return m_register; }
  std::uint32_t Value() const { return std::uint32_t(m_register) & 0xFFFFFF; }

  // The register's value after the bytes, from the value given (kInitial to start): what
  // Receive computes, without an object.
  static constexpr std::uint32_t kInitial = 0xB704CE;
  static std::uint32_t Update(std::uint32_t value, ConstData data);
  // What Update computes for exactly eight bytes, inline: a fingerprint hashes one such value
  // per value of a stream, and the call would cost as much as the table steps.
  static std::uint32_t UpdateEight(std::uint32_t value, unsigned char const* bytes) {
    std::uint64_t word;
    std::memcpy(&word, bytes, sizeof word);
    if constexpr (std::endian::native == std::endian::little) word = __builtin_bswap64(word);
    // The register at the top of a 32-bit word meets the first four bytes.
    std::uint32_t const a = std::uint32_t(word >> 32) ^ ((value & 0xFFFFFF) << 8);
    std::uint32_t const b = std::uint32_t(word);
    auto const& t = kSlicedTables;
    std::uint32_t const r = t[7][a >> 24] ^ t[6][(a >> 16) & 0xFF] ^ t[5][(a >> 8) & 0xFF] ^ t[4][a & 0xFF] ^
                            t[3][b >> 24] ^ t[2][(b >> 16) & 0xFF] ^ t[1][(b >> 8) & 0xFF] ^ t[0][b & 0xFF];
    return r >> 8;
  }
  // UpdateEight(kInitial, bytes): what a fingerprint computes for every integer value.
  static std::uint32_t FromInitialEight(unsigned char const* bytes) {
#if ZLN_CRC24_CARRYLESS
    if (zln_detail::crc24Carryless) return CarrylessFromInitialEight(bytes);
#endif
    return UpdateEight(kInitial, bytes);
  }
  // FromInitialEight for the eight bytes, least significant first, of the 64-bit value that
  // `low` widens to with its sign: four table steps.
  static std::uint32_t FromInitialWidened(std::uint32_t low) {
    auto const& t = kWidenedTables;
    return t[0][low & 0xFF] ^ t[1][(low >> 8) & 0xFF] ^ t[2][(low >> 16) & 0xFF] ^ t[3][low >> 24];
  }
#if ZLN_CRC24_CARRYLESS
  // FromInitialEight by the carry-less multiplication, for a caller that found
  // zln_detail::crc24Carryless set (once for many values): only where the processor has it.
  static std::uint32_t CarrylessFromInitialEight(unsigned char const* bytes);
#endif

  static std::array<std::uint32_t, 256> const& Table();

  // For the CRC-24 of eight bytes from the initial register, by Barrett reduction. With M the
  // bytes read as a polynomial of degree below 64 (the first byte most significant) and P the
  // CRC-24 polynomial, the register is (I x^64 + M x^24) mod P. The first term is a constant. The
  // quotient of M x^24 by P is floor(M mu / x^64) with mu = floor(x^88 / P), of degree 64, that
  // is M + floor(M mu' / x^64) where mu' is mu without its top term; the remainder is then the
  // low 24 bits of the quotient times P, which only P's terms below x^24 reach.
  static constexpr std::uint32_t kPolynomialLowTerms = 0x864CFB;
  static constexpr std::uint64_t ReciprocalLowTerms() {
    std::uint64_t quotient = 0;
    std::uint32_t remainder = 0;
    // Long division of x^88, one dividend bit at a time: when the remainder reaches x^24 after
    // the bit of x^k came in, P x^k is taken away and x^k joins the quotient.
    for (int bit = 88; bit >= 0; --bit) {
      remainder = (remainder << 1) | (bit == 88 ? 1u : 0u);
      if (remainder & (std::uint32_t(1) << 24)) {
        remainder ^= (std::uint32_t(1) << 24) | kPolynomialLowTerms;
        if (bit < 64) quotient |= std::uint64_t(1) << bit;
      }
    }
    return quotient;
  }
  // The register after eight zero bytes from kInitial: I x^64 mod P.
  static constexpr std::uint32_t InitialAfterEightZeros() {
    std::uint32_t r = kInitial;
    for (int bit = 0; bit < 64; ++bit)
      r = ((r & 0x800000) ? (r << 1) ^ kPolynomialLowTerms : r << 1) & 0xFFFFFF;
    return r;
  }

 private:
  // Table k gives what a byte contributes once k zero bytes have followed it, the register held
  // in the top 24 bits of the word.
  static std::array<std::array<std::uint32_t, 256>, 8> const kSlicedTables;
  // FromInitialWidened's: table k gives what byte k of the lower half adds to the register's
  // 24 bits after all eight; table 0 holds the initial register's part, and table 3 the upper
  // half's four 0xFF bytes where its byte has the sign bit.
  static std::array<std::array<std::uint32_t, 256>, 4> const kWidenedTables;

  std::int32_t m_register;
};

#if ZLN_CRC24_CARRYLESS
namespace zln_detail {
// The reduction's two factors: the reciprocal's low terms in the low half, the polynomial's in
// the high half.
inline constexpr __m128i kCRC24Factors = {static_cast<long long>(CRC24::ReciprocalLowTerms()),
                                          static_cast<long long>(CRC24::kPolynomialLowTerms)};
}  // namespace zln_detail

// The multiplications are written out, so that they need no target attribute and stay inline in
// the fingerprints' hashing of each value; everything around them is SSE2, which every x86-64
// processor has. The bytes are read into a general register and reversed there: a value just
// written by the property's getter reaches a vector register late when read straight into it.
inline std::uint32_t CRC24::CarrylessFromInitialEight(unsigned char const* bytes) {
  std::uint64_t word;
  std::memcpy(&word, bytes, sizeof word);
  __m128i m = _mm_cvtsi64_si128(static_cast<long long>(__builtin_bswap64(word)));
  __m128i product = m;
  asm("pclmulqdq $0x00, %1, %0" : "+x"(product) : "m"(zln_detail::kCRC24Factors));
  __m128i remainder = _mm_xor_si128(m, _mm_srli_si128(product, 8));
  asm("pclmulqdq $0x10, %1, %0" : "+x"(remainder) : "m"(zln_detail::kCRC24Factors));
  return (static_cast<std::uint32_t>(_mm_cvtsi128_si32(remainder)) & 0xFFFFFF) ^ InitialAfterEightZeros();
}
#endif
