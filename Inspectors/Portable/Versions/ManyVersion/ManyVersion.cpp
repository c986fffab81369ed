/*
 * Compares, combines, checksums and converts versions held as lists of 32-bit components. The
 * comparisons take views of any length and count absent components as zero; the text, checksum and
 * stored record first cut trailing zeros with WithoutTrailingZeroes, so equal versions give
 * identical output. For reading text, ManyVersionLexer splits the bytes into tokens and
 * ManyVersionMaker writes the numerals into the version bound to it. Bind a version first, then
 * call Start, Receive and ReceiveEnd in that order: the end token zeroes the components the text
 * did not reach.
 */
#include "Inspectors/Portable/Versions/ManyVersion/ManyVersion.h"

#include <algorithm>
#include <cstdio>

#include "Core/Ascii/Ascii.h"
#include "Core/Ascii/ByteSet.h"
#include "Core/Streams/DataReceiver.h"
#include "Crypto/Checksum/ChecksumReceiver.h"
#include "Crypto/Digests/OpenSSLHashReceiver.h"
#include "Crypto/Digests/OpenSSLHashValue.h"
#include "Files/DataReader.h"
#include "Formats/DataSerialize/DataSerialize.h"

namespace {

bool AllZero(std::uint32_t const* first, std::uint32_t const* end) {
  return std::all_of(first, end, [](std::uint32_t c) { return c == 0; });
}

}  // namespace

bool operator==(ConstManyVersionRef a, ConstManyVersionRef b) {
  std::size_t const common = std::min(a.size(), b.size());
  if (!std::equal(a.begin(), a.begin() + common, b.begin())) return false;
  // At most one of the two tails has components, and an empty range passes AllZero. So 3 equals
  // 3,0,0 but not 3,0,1.
  return AllZero(a.begin() + common, a.end()) && AllZero(b.begin() + common, b.end());
}

bool operator<=(ConstManyVersionRef a, ConstManyVersionRef b) {
  std::size_t const common = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < common; ++i) {
    if (a[i] != b[i]) return a[i] < b[i];
  }
  // Only a's tail can break the order, since b's extra components are never below zero: 3 <= 3,0,1
  // holds, 3,0,1 <= 3 does not.
  return AllZero(a.begin() + common, a.end());
}

bool Dominates(ConstManyVersionRef a, ConstManyVersionRef b) {
  std::size_t const common = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < common; ++i) {
    if (a[i] < b[i]) return false;
  }
  // Components that only a has are at least the implied zero; those that only b has must be zero.
  return AllZero(b.begin() + common, b.end());
}

bool StrictlyDominates(ConstManyVersionRef a, ConstManyVersionRef b) {
  if (a.empty()) return false;
  std::size_t i = 0;
  for (;; ++i) {
    // Testing b's end before a's makes views of equal length and content return false here. An
    // empty b is strictly dominated by any non-empty a, even by a lone 0.
    if (i == b.size()) return i < a.size();
    if (i == a.size()) return false;
    if (a[i] != b[i]) break;
  }
  std::size_t const common = std::min(a.size(), b.size());
  // Resumes at the first difference, as everything before it is equal. 3,1 against 2,5 is ahead at
  // the first component but fails at the second.
  for (; i < common; ++i) {
    if (a[i] < b[i]) return false;
  }
  return AllZero(b.begin() + common, b.end());
}

ConstManyVersionRef WithoutTrailingZeroes(ConstManyVersionRef a) {
  std::uint32_t const* end = a.end();
  while (end != a.begin() && end[-1] == 0) --end;
  return ConstManyVersionRef(a.begin(), end);
}

ManyVersion Sup(ConstManyVersionRef a, ConstManyVersionRef b) {
  ManyVersion result;
  std::size_t const common = std::min({a.size(), b.size(), kManyVersionComponents});
  for (std::size_t i = 0; i < common; ++i) result[i] = std::max(a[i], b[i]);
  ConstManyVersionRef const longer = a.size() > b.size() ? a : b;
  std::size_t const last = std::min(longer.size(), kManyVersionComponents);
  // Past the shorter view the maximum with an implied zero is the longer view's own component: 1,5
  // and 2,3,4 give 2,5,4.
  for (std::size_t i = common; i < last; ++i) result[i] = longer[i];
  return result;
}

bool SameVersions(std::uint32_t p, ConstManyVersionRef a, std::uint32_t q, ConstManyVersionRef b) {
  // The single numbers count only when neither side has components; one non-empty view is enough
  // to make them ignored.
  if (a.empty() && b.empty()) return p == q;
  return a == b;
}

namespace {

// Components as the stored record and the checksum hold them.
void PutLittleEndian(unsigned char (&bytes)[4], std::uint32_t value) {
  // Shifting, rather than copying memory, fixes the byte order on every host: 258 becomes 2, 1, 0,
  // 0.
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<unsigned char>(value >> (8 * i));
}

}  // namespace

std::uint32_t CRC(ConstManyVersionRef a) {
  ChecksumReceiver checksum;
  checksum.Start();
  // Inner zeros are still fed in, so 1,0,2 and 1,2 cover different bytes.
  for (std::uint32_t const component : WithoutTrailingZeroes(a)) {
    unsigned char bytes[4];
    PutLittleEndian(bytes, component);
    checksum.Receive(ConstData(bytes, bytes + 4));
  }
  checksum.ReceiveEnd();
  return checksum.Checksum();
}

ManyVersionText ManyVersionToText(ConstManyVersionRef a) {
  unsigned char text[ManyVersionText::Capacity()];
  std::size_t length = 0;
  bool first = true;
  for (std::uint32_t const component : WithoutTrailingZeroes(a)) {
    // Room for a comma, ten digits and the terminating NUL.
    char digits[12];
    int const n =
        std::snprintf(digits, sizeof digits, "%s%u", first ? "" : ",", static_cast<unsigned>(component));
    first = false;
    // Checked before the copy, so the buffer is never overrun.
    if (length + static_cast<std::size_t>(n) > sizeof text) throw DataOverflow();
    std::copy(digits, digits + n, text + length);
    length += static_cast<std::size_t>(n);
  }
  return ManyVersionText(ConstData(text, text + length));
}

std::string ManyVersionToSHA1(ConstManyVersionRef a) {
  // Hashes the text form, so any change to that form changes the hashes too.
  return HashData(ManyVersionToText(a), Sha1()).AsHexString();
}

ManyVersion TextToManyVersion(ConstData text) {
  ManyVersion version;
  ManyVersionMaker maker;
  DataReceiver& receiver = maker(version);
  receiver.Start();
  receiver.Receive(text);
  receiver.ReceiveEnd();
  return version;
}

void DataSerialize(DataWriter& writer, ConstManyVersionRef version) {
  ConstManyVersionRef const significant = WithoutTrailingZeroes(version);
  // A reader refuses a count above the array's size, so such a record is never written.
  if (significant.size() > kManyVersionComponents) throw RequiredValueWouldOverflow();
  // The limit of 128 fits in one byte. For 1,0,2,0 the count is 3 and the inner zero is written.
  DataSerialize(writer, static_cast<unsigned char>(significant.size()));
  for (std::uint32_t const component : significant)
    DataSerialize(writer, static_cast<unsigned int>(component));
}

void DataSerialize(DataReader& reader, ManyVersion& version) {
  unsigned char count = 0;
  DataSerialize(reader, count);
  if (count > kManyVersionComponents) throw RequiredValueWouldOverflow();
  // Components are collected here and assigned at the end, so an exception from the reader cannot
  // leave the caller's version half filled.
  ManyVersion read;
  for (unsigned i = 0; i < count; ++i) {
    unsigned int component = 0;
    DataSerialize(reader, component);
    read[i] = component;
  }
  version = read;
}

namespace {

ByteSet const& Comma() {
  static ByteSet const set(","_cd);
  return set;
}

// Built during static initialisation, so that readers on many threads find it ready.
[[maybe_unused]] bool const kSetsBuilt = (ByteSet::All(), Comma(), true);

}  // namespace

ManyVersionLexer::ManyVersionLexer(ManyVersionMaker& maker)
    : Lexer(maker),
      m_comma(maker),
      m_numeral(maker),
      m_space(Ascii::WhiteSpace()),
      m_rest(ByteSet::All(), maker) {}

// The sets do not overlap except for m_rest, which accepts every byte and so swallows digits too:
// "1,2b3,4" reads as 1,2.
Lexeme& ManyVersionLexer::ChooseLexeme(unsigned char first) {
  if (Comma().Contains(first)) return m_comma;
  if (Ascii::Numeric().Contains(first)) return m_numeral;
  if (Ascii::WhiteSpace().Contains(first)) return m_space;
  return m_rest;
}

// The lexer receives this object as its acceptor while it is still being constructed; the acceptor
// bases are already built by then, because bases come before members.
ManyVersionMaker::ManyVersionMaker() : m_lexer(*this) {}

DataReceiver& ManyVersionMaker::operator()(ManyVersion& version) {
  m_version = &version;
  m_position = 0;
  return m_lexer;
}

// Does not clear the version; old components stay until they are overwritten or AcceptEnd zeroes
// them.
void ManyVersionMaker::Reset() { m_position = 0; }

void ManyVersionMaker::Write(std::uint32_t value) {
  // Also drops numbers that arrive before a version is bound or after AcceptEnd.
  if (!m_version || m_position >= kManyVersionComponents) return;
  (*m_version)[m_position++] = value;
}

// A number too large for a component saturates: keeping its low bits would make a newer site
// look older than the one the agent holds.
void ManyVersionMaker::AcceptNumeral(Range<unsigned int>, uint128 value) {
  // 4294967297 is stored as 4294967295, where its low 32 bits alone would give 1.
  Write(value > uint128(0xFFFFFFFFu) ? 0xFFFFFFFFu : static_cast<std::uint32_t>(value.Low()));
}

void ManyVersionMaker::AcceptNumeralOverflow(Range<unsigned int>) { Write(0xFFFFFFFFu); }

// Only Write moves the position, so a comma merely separates: "1,,2" gives 1,2 and not 1,0,2.
void ManyVersionMaker::AcceptCharacter(Range<unsigned int>, unsigned char) {}

void ManyVersionMaker::AcceptText(Range<unsigned int>, ConstData) {}

void ManyVersionMaker::AcceptEnd(unsigned int) {
  if (!m_version) return;
  // Makes a bound version that held older, longer content end in zeros.
  std::fill(m_version->begin() + m_position, m_version->end(), 0u);
  m_position = kManyVersionComponents;
}
