#include "Strings/SecurityIdentifier/SecurityIdentifierText.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "Network/URL/URLEncoding.h"
#include "Strings/PercentCoding/PercentCoding.h"

namespace {

constexpr std::size_t kHeaderLength = 8;
constexpr std::size_t kSlotLength = 8;
constexpr unsigned kMaximumSubAuthorities = 15;
constexpr unsigned kMaximumRevision = 2;

std::size_t RecordLength(unsigned count) { return kHeaderLength + kSlotLength * count; }

// A complete record: its header and every slot its count announces.
bool IsComplete(ConstData record) {
  return record.size() >= kHeaderLength && record.size() >= RecordLength(record.begin()[1]);
}

std::string Escaped(unsigned char const* begin, unsigned char const* end) {
  return PercentEncode(ConstData(begin, end), URLEncoder::Unreserved());
}

std::uint32_t SubAuthority(ConstData record, unsigned i) {
  unsigned char const* slot = record.begin() + RecordLength(i);
  return std::uint32_t(slot[0]) | std::uint32_t(slot[1]) << 8 | std::uint32_t(slot[2]) << 16 |
         std::uint32_t(slot[3]) << 24;
}

}  // namespace

SIDConversionError::SIDConversionError(ConstData record) {
  unsigned char const* const b = record.begin();
  bool const badHeader =
      record.size() >= kHeaderLength && (b[0] > kMaximumRevision || b[1] > kMaximumSubAuthorities);
  if (!badHeader && !IsComplete(record)) {
    m_message = "BAD SID - Record too short: " + std::to_string(record.size()) + " bytes";
    if (record.size() >= 2) {
      m_message += " for " + std::to_string(b[1]) + " sub-authorities (" +
                   std::to_string(RecordLength(b[1])) + " bytes needed)";
    }
    return;
  }
  m_message = "BAD SID - Revision: " + Escaped(b, b + 1) + " SubAuthorityCount: " + Escaped(b + 1, b + 2) +
              " IdentifierAuthority: " + Escaped(b + 2, b + 8);
}

AutoUString<UTF8> ZNConvertSidToStringSid(ConstData record) {
  if (record.size() < 2) throw SIDConversionError(record);
  unsigned char const* const b = record.begin();
  if (b[0] > kMaximumRevision || b[1] > kMaximumSubAuthorities || !IsComplete(record)) {
    throw SIDConversionError(record);
  }
  std::uint32_t const authority =
      std::uint32_t(b[4]) << 24 | std::uint32_t(b[5]) << 16 | std::uint32_t(b[6]) << 8 | std::uint32_t(b[7]);
  std::string text = "S-" + std::to_string(b[0]) + "-" + std::to_string(authority);
  for (unsigned i = 0; i < b[1]; ++i) {
    text += '-';
    text += std::to_string(SubAuthority(record, i));
  }
  auto const* p = reinterpret_cast<unsigned char const*>(text.data());
  return AutoUString<UTF8>(UTF8(), p, p + text.size());
}

namespace {

// The value of the text up to the next "-" (or the end), built as value times ten plus the
// byte's distance from "0" in 32-bit arithmetic; `at` moves to that "-" or the end.
std::uint32_t Number(unsigned char const*& at, unsigned char const* end) {
  std::uint32_t value = 0;
  for (; at < end && *at != '-'; ++at) value = value * 10u + std::uint32_t(*at - '0');
  return value;
}

}  // namespace

SizedAutoArray<unsigned char> ZNConvertStringSidToSid(UStringRef<UTF8> const& text) {
  if (text.size() < 4) return {};
  unsigned char const* const begin = text.begin();
  unsigned char const* const end = text.end();
  std::uint64_t const dashes = std::uint64_t(std::count(begin, end, static_cast<unsigned char>('-')));
  std::uint64_t const count = dashes > 2 ? dashes - 2 : dashes;
  // A text of more sub-authorities than a record may hold has no record.
  if (count == 0 || count > kMaximumSubAuthorities) return {};
  unsigned char const revision = static_cast<unsigned char>(begin[2] - '0');
  unsigned char const* at = begin + 4;
  if (at >= end) return {};
  std::uint32_t const authority = Number(at, end);
  if (at >= end) return {};
  ++at;  // past the "-"
  unsigned const n = unsigned(count);
  SizedAutoArray<unsigned char> record = CreateArray<unsigned char>(RecordLength(n));
  std::memset(record.get(), 0, record.size());
  record[0] = revision;
  record[1] = static_cast<unsigned char>(n);
  record[4] = static_cast<unsigned char>(authority >> 24);
  record[5] = static_cast<unsigned char>(authority >> 16);
  record[6] = static_cast<unsigned char>(authority >> 8);
  record[7] = static_cast<unsigned char>(authority);
  for (unsigned i = 0; i < n; ++i) {
    unsigned char const* const start = at;
    std::uint32_t const value = Number(at, end);
    unsigned char* const slot = record.get() + RecordLength(i);
    slot[0] = static_cast<unsigned char>(value);
    slot[1] = static_cast<unsigned char>(value >> 8);
    slot[2] = static_cast<unsigned char>(value >> 16);
    slot[3] = static_cast<unsigned char>(value >> 24);
    // Without a "-" after it, the last part is read again for the slots still to come.
    if (at < end) {
      ++at;
    } else {
      at = start;
    }
  }
  return record;
}

bool ZNEqualSid(ConstData a, ConstData b) {
  if (!IsComplete(a) || !IsComplete(b)) return false;
  if (a.begin()[0] != b.begin()[0] || a.begin()[1] != b.begin()[1]) return false;
  std::size_t const length = RecordLength(a.begin()[1]);
  return std::memcmp(a.begin() + 2, b.begin() + 2, length - 2) == 0;
}

AutoUString<UTF8> ConvertSidToStringSid(ConstData record) { return ZNConvertSidToStringSid(record); }

SizedAutoArray<unsigned char> ConvertStringSidToSid(UStringRef<UTF8> const& text) {
  return ZNConvertStringSidToSid(text);
}

bool EqualSid(ConstData a, ConstData b) { return ZNEqualSid(a, b); }
