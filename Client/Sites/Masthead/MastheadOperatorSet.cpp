/*
 * Parses the text form of the operator list and answers lookups by database name or sequence
 * number. LoadMastheadOperatorSet checks the version tag, takes the keyed values from each line
 * and hands complete records to AddMastheadOperator. The records sit in m_operators, while
 * m_firstOfName maps a name key to the index of its first non-database record. The two must change
 * together, or an index would point at the wrong operator.
 */
#include "Client/Sites/Masthead/MastheadOperatorSet.h"

#include <limits>
#include <optional>

#include "Client/Sites/Masthead/MastheadErrors.h"
#include "Core/Ascii/Ascii.h"

namespace {

bool EqualIgnoringCase(std::string_view a, std::string_view b) {
  return Ascii::EqualIgnoringCase(ConstData(a), ConstData(b));
}

// Common name and type in lower case, the first length-prefixed so that no two pairs meet.
std::string NameKey(std::string const& commonName, std::string const& type) {
  // "ab" with "c" gives "2:abc" and "a" with "bc" gives "1:abc"; without the length both would be
  // "abc".
  return std::to_string(commonName.size()) + ":" + Ascii::LowerCase(ConstData(std::string_view(commonName))) +
         Ascii::LowerCase(ConstData(std::string_view(type)));
}

bool IsLineBreak(unsigned char c) { return c == '\r' || c == '\n'; }
bool IsBlank(unsigned char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The value after the key up to the next ":" of the line; empty when the key is missing or no
// ":" follows.
std::string_view Value(std::string_view line, std::string_view key) {
  // In ":seq=12:cn=Ann:" the key ":seq=" is found at 0, the value starts at 5 and ends at the
  // colon at 7, giving "12". That colon also opens the next key. A colon within a value ends it,
  // so it has to be written as "%3A".
  std::size_t const at = line.find(key);
  if (at == std::string_view::npos) return {};
  std::size_t const start = at + key.size();
  std::size_t const end = line.find(':', start);
  if (end == std::string_view::npos) return {};
  return line.substr(start, end - start);
}

bool IsHexDigit(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Empty for a malformed escape.
std::string Decoded(std::string_view value, bool decode) {
  if (!decode) return std::string(value);
  std::string out;
  out.reserve(value.size());
  for (std::size_t i = 0; i < value.size(); ++i) {
    unsigned char const c = static_cast<unsigned char>(value[i]);
    if (c != '%') {
      out += char(c);
      continue;
    }
    // Two characters must follow the "%", so "100%" makes the whole value empty, not just the
    // escape.
    if (i + 2 >= value.size()) return {};
    unsigned char const high = static_cast<unsigned char>(value[i + 1]);
    unsigned char const low = static_cast<unsigned char>(value[i + 2]);
    if (!IsHexDigit(high) || !IsHexDigit(low)) return {};
    // "%3A" gives 3 * 16 + 10 = 58, the colon.
    out += char(Ascii::HexDigitValue(high) * 16 + Ascii::HexDigitValue(low));
    i += 2;
  }
  return out;
}

// Decimal digits, spaces and tabs skipped; anything else, or a value beyond 32 bits, is 0.
std::uint32_t SequenceNumber(std::string_view text) {
  // Wider than the result, so the check after each digit catches the overflow before it can wrap:
  // "4294967296" gives 0. "1 2" reads as 12, and empty text is 0.
  std::uint64_t value = 0;
  for (unsigned char const c : text) {
    if (c == ' ' || c == '\t') continue;
    if (c < '0' || c > '9') return 0;
    value = value * 10 + (c - '0');
    if (value > std::numeric_limits<std::uint32_t>::max()) return 0;
  }
  return std::uint32_t(value);
}

}  // namespace

MastheadOperatorSet::MastheadOperatorSet(MastheadOperatorSet const& other) { *this = other; }

MastheadOperatorSet& MastheadOperatorSet::operator=(MastheadOperatorSet const& other) {
  // Clear below would otherwise empty the very set being copied.
  if (this == &other) return *this;
  Clear();
  m_operators.reserve(other.m_operators.size());
  for (MastheadOperator const& o : other.m_operators) {
    // The valid flag is not copied but worked out again from the records present. A copy can
    // therefore have a valid operator where the source, having lost its namesake through
    // RemoveOperator, still has an invalid one.
    AddMastheadOperator(o.sequenceNumber, o.commonName, o.type, o.databaseName, o.actions, o.database);
  }
  return *this;
}

void MastheadOperatorSet::Clear() {
  m_operators.clear();
  m_firstOfName.clear();
}

void MastheadOperatorSet::AddMastheadOperator(std::uint32_t sequenceNumber, std::string commonName,
                                              std::string type, std::string databaseName, bool actions,
                                              bool database) {
  MastheadOperator added{sequenceNumber, std::move(commonName), std::move(type), std::move(databaseName),
                         actions, true, database};
  // Database operators stay out of the name index, so they neither invalidate a namesake nor
  // become invalid.
  if (!database) {
    // The current size is the index the new record gets from the push_back below.
    auto const [first, isNew] = m_firstOfName.try_emplace(NameKey(added.commonName, added.type),
                                                          m_operators.size());
    // Every later namesake was made invalid when it came, together with the first.
    if (!isNew) {
      m_operators[first->second].valid = false;
      added.valid = false;
    }
  }
  m_operators.push_back(std::move(added));
}

// The old records go first, so a false result leaves the set empty. True means the tag was
// accepted, even if no line gave an operator.
bool MastheadOperatorSet::LoadMastheadOperatorSet(ConstData data, bool decode) {
  Clear();
  std::string_view const text = data.AsStringView();
  if (text.size() <= kVersionTag.size() + 2) return false;
  if (!EqualIgnoringCase(text.substr(0, kVersionTag.size()), kVersionTag)) return false;
  if (!IsLineBreak(static_cast<unsigned char>(text[kVersionTag.size()]))) return false;

  std::size_t start = kVersionTag.size();
  while (start < text.size() && IsBlank(static_cast<unsigned char>(text[start]))) ++start;
  for (;;) {
    std::size_t const end = text.find_first_of("\r\n", start);
    // A last line without a line break is not read.
    if (end == std::string_view::npos) break;
    std::string_view const line = text.substr(start, end - start);
    std::uint32_t const sequence = SequenceNumber(Decoded(Value(line, ":seq="), decode));
    std::string commonName = Decoded(Value(line, ":cn="), decode);
    std::string type = Decoded(Value(line, ":type="), decode);
    std::string databaseName = Decoded(Value(line, ":dbname="), decode);
    std::string const actions = Decoded(Value(line, ":actions="), decode);
    std::string const databaseFlag = Decoded(Value(line, ":dbis="), decode);
    // A sequence of 0 also stands for a number that did not parse. A missing value or a malformed
    // escape arrives here as empty text and drops the line; the ":dbis=" flag may be absent and
    // then means false.
    if (sequence >= 1 && sequence <= 2147483647u && !commonName.empty() && !type.empty() &&
        !databaseName.empty() && !actions.empty()) {
      AddMastheadOperator(sequence, std::move(commonName), std::move(type), std::move(databaseName),
                          actions == "Enable", EqualIgnoringCase(databaseFlag, "true"));
    }
    // The next line starts at its first colon, which passes over the line breaks and any text
    // before it.
    start = text.find(':', end);
    if (start == std::string_view::npos) break;
  }
  return true;
}

// The reference holds until the set is next changed.
MastheadOperator const& MastheadOperatorSet::Operator(std::size_t index) const {
  if (index >= m_operators.size()) throw BadOperatorIndex();
  return m_operators[index];
}

// The first match in list order wins, whatever its valid flag says. ContainsOperator tells a real
// match from the fallback.
MastheadOperator const& MastheadOperatorSet::FindOperator(std::string_view databaseName) const {
  for (MastheadOperator const& o : m_operators) {
    if (EqualIgnoringCase(o.databaseName, databaseName)) return o;
  }
  return MastheadOperator::AnyAdminOperator();
}

MastheadOperator const& MastheadOperatorSet::FindOperator(std::uint32_t sequenceNumber) const {
  for (MastheadOperator const& o : m_operators) {
    if (o.sequenceNumber == sequenceNumber) return o;
  }
  return MastheadOperator::AnyAdminOperator();
}

bool MastheadOperatorSet::ContainsOperator(std::string_view databaseName) const {
  for (MastheadOperator const& o : m_operators) {
    if (EqualIgnoringCase(o.databaseName, databaseName)) return true;
  }
  return false;
}

// Removes each record with this name. Those behind them move down, so the stored indices must be
// rebuilt.
void MastheadOperatorSet::RemoveOperator(std::string_view databaseName) {
  std::erase_if(m_operators,
                [databaseName](MastheadOperator const& o) { return EqualIgnoringCase(o.databaseName, databaseName); });
  IndexNames();
}

void MastheadOperatorSet::IndexNames() {
  m_firstOfName.clear();
  for (std::size_t i = 0; i < m_operators.size(); ++i) {
    // try_emplace keeps the index already stored, so the earliest namesake stays the first. The
    // valid flags are left as they are.
    if (!m_operators[i].database) m_firstOfName.try_emplace(NameKey(m_operators[i].commonName, m_operators[i].type), i);
  }
}

// Order counts: the same operators in another sequence compare unequal.
bool operator==(MastheadOperatorSet const& a, MastheadOperatorSet const& b) { return a.m_operators == b.m_operators; }
