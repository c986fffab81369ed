#include "Crypto/Checksum/ChecksumReceiver.h"

#include <bit>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "Core/ProcessorFeatures.h"

namespace {

constexpr std::uint32_t kCRC32Polynomial = 0x04C11DB7;
constexpr std::uint32_t kCRC32Initial = 0xFFFFFFFF;
constexpr std::uint32_t kCRC24Polynomial = 0x864CFB;
constexpr std::int32_t kCRC24Initial = CRC24::kInitial;

// Most significant bit first: entry i is i shifted to the top of a `width`-bit register and
// divided by the polynomial eight bits at a time.
constexpr std::array<std::uint32_t, 256> MakeTable(std::uint32_t polynomial, unsigned width) {
  std::array<std::uint32_t, 256> table{};
  std::uint32_t const top = std::uint32_t(1) << (width - 1);
  std::uint32_t const mask = width == 32 ? 0xFFFFFFFFu : (std::uint32_t(1) << width) - 1;
  for (std::uint32_t i = 0; i < 256; ++i) {
    std::uint32_t r = i << (width - 8);
    for (int bit = 0; bit < 8; ++bit) r = ((r & top) ? (r << 1) ^ polynomial : r << 1) & mask;
    table[i] = r;
  }
  return table;
}

constexpr auto kCRC32Table = MakeTable(kCRC32Polynomial, 32);
constexpr auto kCRC24Table = MakeTable(kCRC24Polynomial, 24);

// Eight bytes at a time, the register held in the top bits of a 32-bit word: table 0 is the
// byte-wise table so held, and table k gives what a byte contributes once k zero bytes have
// followed it.
constexpr std::array<std::array<std::uint32_t, 256>, 8> MakeSlicedTables(
    std::array<std::uint32_t, 256> const& byteWise) {
  std::array<std::array<std::uint32_t, 256>, 8> tables{};
  tables[0] = byteWise;
  for (std::size_t k = 1; k < 8; ++k) {
    for (std::uint32_t i = 0; i < 256; ++i) {
      std::uint32_t const r = tables[k - 1][i];
      tables[k][i] = (r << 8) ^ tables[0][r >> 24];
    }
  }
  return tables;
}

constexpr std::array<std::uint32_t, 256> kCRC24TopTable = [] {
  std::array<std::uint32_t, 256> table{};
  for (std::uint32_t i = 0; i < 256; ++i) table[i] = kCRC24Table[i] << 8;
  return table;
}();

constexpr auto kSlicedCRC32Tables = MakeSlicedTables(kCRC32Table);
constexpr auto kSlicedCRC24Tables = MakeSlicedTables(kCRC24TopTable);

std::uint32_t LoadBigEndian32(unsigned char const* p) {
  std::uint32_t word;
  std::memcpy(&word, p, sizeof word);
  if constexpr (std::endian::native == std::endian::little) word = __builtin_bswap32(word);
  return word;
}

std::uint32_t SlicedCRC32(std::uint32_t r, unsigned char const* p, std::size_t n) {
  auto const& t = kSlicedCRC32Tables;
  for (; n >= 8; p += 8, n -= 8) {
    std::uint32_t const a = LoadBigEndian32(p) ^ r;
    std::uint32_t const b = LoadBigEndian32(p + 4);
    r = t[7][a >> 24] ^ t[6][(a >> 16) & 0xFF] ^ t[5][(a >> 8) & 0xFF] ^ t[4][a & 0xFF] ^ t[3][b >> 24] ^
        t[2][(b >> 16) & 0xFF] ^ t[1][(b >> 8) & 0xFF] ^ t[0][b & 0xFF];
  }
  for (; n != 0; ++p, --n) r = (r << 8) ^ t[0][(r >> 24) ^ *p];
  return r;
}

#if defined(__x86_64__)

// x^d modulo the CRC-32 polynomial: the factor that moves a remainder d bits further on.
constexpr std::uint64_t PowerOfXModulo(unsigned d) {
  std::uint64_t r = 1;
  for (unsigned i = 0; i < d; ++i) {
    r <<= 1;
    if (r & (std::uint64_t(1) << 32)) r ^= (std::uint64_t(1) << 32) | kCRC32Polynomial;
  }
  return r;
}

constexpr std::uint64_t kXTo128 = PowerOfXModulo(128);
constexpr std::uint64_t kXTo192 = PowerOfXModulo(192);
constexpr std::uint64_t kXTo512 = PowerOfXModulo(512);
constexpr std::uint64_t kXTo576 = PowerOfXModulo(576);

// The register is a remainder of the message read as one polynomial, so any 16-byte block may
// be replaced by a smaller polynomial congruent to it carried over the bytes in between:
// block * x^d = high * (x^(d+64) mod P) + low * (x^d mod P), each a carry-less product of a 64-bit
// half and a 32-bit constant. Four blocks run side by side, 64 bytes apart; they are then folded
// into one, and the 16 bytes left, read as a message of their own from a zero register, give the
// same remainder as everything before them.
#define ZLN_CARRYLESS __attribute__((target("pclmul,ssse3")))

// Sixteen bytes as one number, the first byte most significant.
ZLN_CARRYLESS inline __m128i LoadBlock(unsigned char const* p) {
  __m128i const reverse = _mm_set_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  return _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<__m128i const*>(p)), reverse);
}

ZLN_CARRYLESS inline __m128i Fold(__m128i block, __m128i factors) {
  return _mm_xor_si128(_mm_clmulepi64_si128(block, factors, 0x11), _mm_clmulepi64_si128(block, factors, 0x00));
}

ZLN_CARRYLESS std::uint32_t FoldedCRC32(std::uint32_t r, unsigned char const* p, std::size_t n) {
  __m128i const by512 = _mm_set_epi64x(std::int64_t(kXTo576), std::int64_t(kXTo512));
  __m128i const by128 = _mm_set_epi64x(std::int64_t(kXTo192), std::int64_t(kXTo128));

  // The register so far joins the message as its first 32 bits.
  __m128i x0 = _mm_xor_si128(LoadBlock(p), _mm_set_epi32(std::int32_t(r), 0, 0, 0));
  __m128i x1 = LoadBlock(p + 16);
  __m128i x2 = LoadBlock(p + 32);
  __m128i x3 = LoadBlock(p + 48);
  p += 64;
  n -= 64;
  for (; n >= 64; p += 64, n -= 64) {
    x0 = _mm_xor_si128(Fold(x0, by512), LoadBlock(p));
    x1 = _mm_xor_si128(Fold(x1, by512), LoadBlock(p + 16));
    x2 = _mm_xor_si128(Fold(x2, by512), LoadBlock(p + 32));
    x3 = _mm_xor_si128(Fold(x3, by512), LoadBlock(p + 48));
  }
  x1 = _mm_xor_si128(Fold(x0, by128), x1);
  x2 = _mm_xor_si128(Fold(x1, by128), x2);
  x3 = _mm_xor_si128(Fold(x2, by128), x3);
  for (; n >= 16; p += 16, n -= 16) x3 = _mm_xor_si128(Fold(x3, by128), LoadBlock(p));

  unsigned char last[16];
  __m128i const reverse = _mm_set_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(last), _mm_shuffle_epi8(x3, reverse));
  return SlicedCRC32(SlicedCRC32(0, last, sizeof last), p, n);
}

#undef ZLN_CARRYLESS

#endif

// Below this the table is as quick as setting up the folding.
constexpr std::size_t kFoldingThreshold = 128;

}  // namespace

#if ZLN_CRC24_CARRYLESS
// False until set, before main, by the processor's answer: until then the tables serve.
constinit bool zln_detail::crc24Carryless = false;

namespace {
bool const crc24CarrylessNoted =
    (zln_detail::crc24Carryless = processor_features::HasCarrylessMultiply(), true);
// The constants of the reduction, as computed by hand for the CRC-24 polynomial.
static_assert(CRC24::ReciprocalLowTerms() == 0xF845FE2493242DA4u);
static_assert(CRC24::InitialAfterEightZeros() == 0xF7902Cu);
}  // namespace
#endif

// CRC-24 (fingerprints hash mostly eight-byte values, one range per call): its 24 bits at the
// top of the word.
constinit std::array<std::array<std::uint32_t, 256>, 8> const CRC24::kSlicedTables = kSlicedCRC24Tables;

namespace {

// What byte k of the lower half contributes to the register after the eight bytes (the sliced
// tables read the first four bytes as one big-endian word, the initial register XORed into its
// top 24 bits, and the last four as another): each part is linear in its byte, so table 0 takes
// the initial register's whole part and table 3 the upper half's ones, which come with its
// byte's sign bit.
constexpr std::array<std::array<std::uint32_t, 256>, 4> MakeWidenedTables(
    std::array<std::array<std::uint32_t, 256>, 8> const& sliced) {
  std::array<std::array<std::uint32_t, 256>, 4> tables{};
  constexpr std::uint32_t kInitialTop = CRC24::kInitial << 8;
  std::uint32_t const ones = sliced[3][0xFF] ^ sliced[2][0xFF] ^ sliced[1][0xFF] ^ sliced[0][0xFF];
  for (std::uint32_t b = 0; b < 256; ++b) {
    tables[0][b] = (sliced[7][b ^ (kInitialTop >> 24)] ^ sliced[6][(kInitialTop >> 16) & 0xFF] ^
                    sliced[5][(kInitialTop >> 8) & 0xFF]) >>
                   8;
    tables[1][b] = sliced[6][b] >> 8;
    tables[2][b] = sliced[5][b] >> 8;
    tables[3][b] = (sliced[4][b] ^ (b >= 0x80 ? ones : 0)) >> 8;
  }
  return tables;
}

constexpr auto kWidenedCRC24Tables = MakeWidenedTables(kSlicedCRC24Tables);
static_assert(kWidenedCRC24Tables[0][0] == CRC24::InitialAfterEightZeros());

}  // namespace

constinit std::array<std::array<std::uint32_t, 256>, 4> const CRC24::kWidenedTables = kWidenedCRC24Tables;

ChecksumReceiver::ChecksumReceiver() : m_register(kCRC32Initial) {}

std::array<std::uint32_t, 256> const& ChecksumReceiver::Table() { return kCRC32Table; }

void ChecksumReceiver::Start() { m_register = kCRC32Initial; }

void ChecksumReceiver::Receive(ConstData data) {
#if defined(__x86_64__)
  static bool const folding = processor_features::HasCarrylessMultiply();
  if (folding && data.size() >= kFoldingThreshold) {
    m_register = FoldedCRC32(m_register, data.begin(), data.size());
    return;
  }
#endif
  m_register = SlicedCRC32(m_register, data.begin(), data.size());
}

void ChecksumReceiver::ReceiveEnd() {}

CRC24::CRC24() : m_register(kCRC24Initial) {}

std::array<std::uint32_t, 256> const& CRC24::Table() { return kCRC24Table; }

void CRC24::Start() { m_register = kCRC24Initial; }

void CRC24::Receive(ConstData data) { m_register = std::int32_t(Update(std::uint32_t(m_register), data)); }

std::uint32_t CRC24::Update(std::uint32_t value, ConstData data) {
  // Computed unsigned: the register is signed storage and its shifts must not overflow.
  std::uint32_t r = (value & 0xFFFFFF) << 8;
  unsigned char const* p = data.begin();
  unsigned char const* const end = data.end();
  auto const& t = kSlicedTables;
  for (; end - p >= 8; p += 8) {
    std::uint32_t const a = LoadBigEndian32(p) ^ r;
    std::uint32_t const b = LoadBigEndian32(p + 4);
    r = t[7][a >> 24] ^ t[6][(a >> 16) & 0xFF] ^ t[5][(a >> 8) & 0xFF] ^ t[4][a & 0xFF] ^ t[3][b >> 24] ^
        t[2][(b >> 16) & 0xFF] ^ t[1][(b >> 8) & 0xFF] ^ t[0][b & 0xFF];
  }
  if (end - p >= 4) {
    r ^= LoadBigEndian32(p);
    r = t[3][r >> 24] ^ t[2][(r >> 16) & 0xFF] ^ t[1][(r >> 8) & 0xFF] ^ t[0][r & 0xFF];
    p += 4;
  }
  for (; p != end; ++p) r = (r << 8) ^ t[0][(r >> 24) ^ *p];
  return r >> 8;
}

void CRC24::ReceiveEnd() {}
