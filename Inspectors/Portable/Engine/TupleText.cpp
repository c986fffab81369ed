#include "Inspectors/Portable/Engine/TupleText.h"

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string_view>

#include "Inspectors/Portable/Engine/ValueSize.h"

namespace {

using Bytes = unsigned char const*;

ConstData Span(Bytes begin, Bytes end) { return ConstData(begin, end); }

void Append(std::string& to, ConstData bytes) { to.append(bytes.AsChars(), bytes.size()); }

// The member type name at the front of a list: up to the first "," outside parentheses, which
// must be followed by a blank. An empty member of a list is refused: the iterator could not tell
// it from the positions before the first member and after the last, and would walk in place.
ConstData FirstType(ConstData text) {
  Bytes const comma = FindOutsideParentheses(text, ',');
  if (comma != text.end() && (comma + 1 == text.end() || comma[1] != ' ')) throw BadTypeList();
  if (comma == text.begin() && !text.empty()) throw BadTypeList();
  return Span(text.begin(), comma);
}

// The member type name at the back of a list: after the last ", " outside parentheses.
ConstData LastType(ConstData text) {
  Bytes const afterComma = ReverseFindOutsideParentheses(text, ',');
  if (afterComma == text.begin()) {
    if (text.empty()) throw BadTypeList();
    return text;
  }
  if (afterComma == text.end() || *afterComma != ' ' || afterComma + 1 == text.end()) throw BadTypeList();
  return Span(afterComma + 1, text.end());
}

ConstData FirstWrappedMember(ConstData text) {
  Bytes const comma = FindOutsideParentheses(text, ',');
  if (comma != text.end() && (comma + 1 == text.end() || comma[1] != ' ')) throw BadTupleString();
  return Span(text.begin(), comma);
}

// A member wrapped in parentheses has a blank inside each end of its wrapping.
ConstData UnwrapMember(ConstData wrapped) {
  if (wrapped.empty() || wrapped[0] != '(' || wrapped[wrapped.size() - 1] != ')') return wrapped;
  Bytes p = wrapped.begin();
  Bytes q = wrapped.end();
  while (p < q && *p == '(') ++p;
  while (q > p && q[-1] == ')') --q;
  if (q - p < 2 || *p != ' ' || q[-1] != ' ') throw BadTupleString();
  return Span(p + 1, q - 1);
}

bool EndsWithSeparator(Bytes begin, Bytes end) { return end - begin >= 2 && end[-2] == ',' && end[-1] == ' '; }

}  // namespace

unsigned char const* FindOutsideParentheses(ConstData text, unsigned char byte) {
  std::uint64_t depth = 0;
  for (Bytes p = text.begin(); p < text.end(); ++p) {
    if (depth == 0 && *p == byte) return p;
    if (*p == '(') {
      ++depth;
    } else if (*p == ')') {
      if (depth == 0) throw MismatchedParentheses();
      --depth;
    }
  }
  if (depth != 0) throw MismatchedParentheses();
  return text.end();
}

unsigned char const* ReverseFindOutsideParentheses(ConstData text, unsigned char byte) {
  std::uint64_t depth = 0;
  for (Bytes p = text.end(); p > text.begin();) {
    --p;
    if (depth == 0 && *p == byte) return p + 1;
    if (*p == ')') {
      ++depth;
    } else if (*p == '(') {
      if (depth == 0) throw MismatchedParentheses();
      --depth;
    }
  }
  if (depth != 0) throw MismatchedParentheses();
  return text.begin();
}

// ---- Type names

ByteSet const& CharactersAllowedInAtomicTypeName() {
  static ByteSet const set = [] {
    ByteSet s;
    s.Add(' ');
    s.Add('_');
    s.AddRange('0', '9');
    s.AddRange('a', 'z');
    return s;
  }();
  return set;
}

namespace {
[[maybe_unused]] ByteSet const& g_atomicTypeNameCharacters = CharactersAllowedInAtomicTypeName();
}  // namespace

bool IsAtomicTypeName(ConstData name) {
  if (name.empty()) return true;
  return CharactersAllowedInAtomicTypeName().ContainsAll(name) && name[0] != ' ' && name[name.size() - 1] != ' ';
}

bool IsStructuredTypeName(ConstData name) { return !name.empty() && name[name.size() - 1] == ')'; }

StructuredTypeNameInfo::StructuredTypeNameInfo(ConstData name) {
  auto const* found = static_cast<Bytes>(std::memchr(name.begin(), '(', name.size()));
  Bytes const open = found ? found : name.end();
  Bytes const end = name.end();
  if (end - open < 4 || open[1] != ' ' || end[-2] != ' ' || end[-1] != ')') throw BadStructuredTypeName();
  tag = Span(name.begin(), open);
  members = Span(open + 2, end - 2);
}

void InspectorTypeNameBuilder::Clear() {
  m_depth = 0;
  m_text.clear();
}

void InspectorTypeNameBuilder::AddType(ConstData name) {
  if (!m_text.empty() && m_text.back() != ' ') m_text += ", ";
  Append(m_text, name);
}

void InspectorTypeNameBuilder::StartStructuredType(ConstData tag) {
  AddType(tag);
  m_text += "( ";
  ++m_depth;
}

void InspectorTypeNameBuilder::EndStructuredType() {
  --m_depth;
  m_text += " )";
}

namespace {
std::string MakeTupleTypeName(std::initializer_list<char const*> members) {
  InspectorTypeNameBuilder builder;
  builder.StartStructuredType(ConstData());
  for (char const* member : members) builder.AddType(ConstData(std::string_view(member)));
  builder.EndStructuredType();
  return builder.String();
}
}  // namespace

std::string MakeTupleTypeName(char const* a, char const* b) { return MakeTupleTypeName({a, b}); }
std::string MakeTupleTypeName(char const* a, char const* b, char const* c) { return MakeTupleTypeName({a, b, c}); }
std::string MakeTupleTypeName(char const* a, char const* b, char const* c, char const* d) {
  return MakeTupleTypeName({a, b, c, d});
}

MemberTypeIterator TypeListBegin(ConstData list) { return MemberTypeIterator(list, FirstType(list)); }

MemberTypeIterator TypeListEnd(ConstData list) { return MemberTypeIterator(list, Span(list.end(), list.end())); }

MemberTypeIterator& MemberTypeIterator::operator++() {
  if (BeforeFirst() && !m_list.empty()) {
    m_current = FirstType(m_list);
  } else if (m_current.end() == m_list.end()) {
    m_current = Span(m_list.end(), m_list.end());
  } else {
    ConstData const rest = Span(m_current.end() + 2, m_list.end());
    if (rest.empty()) throw BadTypeList();
    m_current = FirstType(rest);
  }
  return *this;
}

MemberTypeIterator& MemberTypeIterator::operator--() {
  if (m_current.begin() == m_list.begin()) {
    m_current = Span(m_list.begin(), m_list.begin());
  } else {
    Bytes const limit = AtEnd() ? m_list.end() : m_current.begin() - 2;
    m_current = LastType(Span(m_list.begin(), limit));
  }
  return *this;
}

// ---- Tuple strings

void TupleStringBuilder::Clear() {
  m_hasMembers = false;
  m_text.clear();
}

void TupleStringBuilder::AppendMember(ConstData text) {
  std::uint64_t depth = 0;
  std::uint64_t unmatchedCloses = 0;
  bool wrap = false;
  for (unsigned char const c : text) {
    if (c == ',' && depth == 0) {
      wrap = true;
    } else if (c == ')') {
      if (depth == 0) {
        ++unmatchedCloses;
      } else {
        --depth;
      }
    } else if (c == '(') {
      ++depth;
    }
  }
  if (depth != 0 || unmatchedCloses != 0) wrap = true;
  if (!text.empty() && text[0] == '(' && text[text.size() - 1] == ')') wrap = true;
  // A bare empty last member would leave the string ending in ", ", which reads as no member at
  // all: empty members are always wrapped.
  if (text.empty()) wrap = true;
  if (m_hasMembers) AppendToValue(m_text, ", "_cd);
  AppendMemberText(static_cast<unsigned>((wrap ? 1 : 0) + unmatchedCloses), text,
                   static_cast<unsigned>(depth + (wrap ? 1 : 0)));
  m_hasMembers = true;
}

void TupleStringBuilder::AppendMemberText(unsigned opens, ConstData text, unsigned closes) {
  // A member with unmatched parentheses gets as many again to wrap it: its text may double.
  (void)CheckedJoinedSize(
      {m_text.size(), opens, opens != 0 ? 1u : 0u, text.size(), closes != 0 ? 1u : 0u, closes});
  m_text.append(opens, '(');
  if (opens != 0) m_text += ' ';
  Append(m_text, text);
  if (closes != 0) m_text += ' ';
  m_text.append(closes, ')');
}

TupleStringIterator::TupleStringIterator(ConstData whole, ConstData wrapped)
    : m_whole(whole), m_wrapped(wrapped), m_member(UnwrapMember(wrapped)) {}

TupleStringIterator TupleStringBegin(ConstData whole) { return TupleStringIterator(whole, FirstWrappedMember(whole)); }

TupleStringIterator TupleStringEnd(ConstData whole) {
  return TupleStringIterator(whole, Span(whole.end(), whole.end()));
}

TupleStringIterator& TupleStringIterator::operator++() {
  if (m_wrapped.end() < m_whole.end()) {
    ConstData const rest = Span(m_wrapped.end(), m_whole.end());
    // A trailing ", " adds no member: the empty span after it is the end itself.
    if (rest.size() < 2 || rest[0] != ',' || rest[1] != ' ') throw BadTupleString();
    m_wrapped = FirstWrappedMember(rest.From(2));
  } else {
    m_wrapped = Span(m_whole.end(), m_whole.end());
  }
  m_member = UnwrapMember(m_wrapped);
  return *this;
}

TupleStringIterator& TupleStringIterator::operator--() {
  if (m_wrapped.begin() > m_whole.begin()) {
    // From the end the previous member is the last one; from a member, the one before the
    // ", " that precedes it.
    bool const atEnd = m_wrapped.empty() && m_wrapped.begin() == m_whole.end();
    Bytes limit = m_whole.end();
    // A trailing ", " adds no member, as reading forwards: step over it, or the empty span behind
    // it (the end itself) would be found again and the walk would never leave the end.
    if (atEnd && EndsWithSeparator(m_whole.begin(), limit)) {
      limit -= 2;
    } else if (!atEnd) {
      if (!EndsWithSeparator(m_whole.begin(), m_wrapped.begin())) throw BadTupleString();
      limit = m_wrapped.begin() - 2;
    }
    ConstData const before = Span(m_whole.begin(), limit);
    Bytes start = ReverseFindOutsideParentheses(before, ',');
    if (start != before.begin()) {
      if (start == before.end() || *start != ' ') throw BadTupleString();
      ++start;
    }
    m_wrapped = Span(start, limit);
  } else {
    m_wrapped = Span(m_whole.begin(), m_whole.begin());
  }
  m_member = UnwrapMember(m_wrapped);
  return *this;
}
