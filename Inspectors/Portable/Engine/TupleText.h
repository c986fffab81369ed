#pragma once
// Tuples as text: tuple type names, such as "( integer, string )" (a tagged type puts its tag
// before the opening parenthesis: "pair( integer, integer )"), and the string form of tuple
// values, which wraps a member in parentheses wherever its own text would make the split
// ambiguous. Both nest with parentheses and share the parenthesis-aware search.
//
// Ranges are views into text that the caller owns; only the two builders copy text.

#include <string>

#include "Core/Ascii/ByteSet.h"
#include "Core/Bytes.h"
#include "Core/Exceptions/Exceptions.h"
#include "Inspectors/Portable/Engine/EngineErrors.h"

// A text's "(" and ")" do not pair up.
class MismatchedParentheses : public DebuggableException {};
// A member list whose members are not separated by ", ".
class BadTypeList : public DebuggableException {};
// A tuple string whose members are not separated by ", ", or whose wrapped member lacks the
// blanks inside its parentheses.
class BadTupleString : public DebuggableException {};

// The first occurrence of the byte outside parentheses, or the end of the text. The byte is
// tested before the parentheses, so "(" and ")" themselves can be sought.
unsigned char const* FindOutsideParentheses(ConstData text, unsigned char byte);
// Just after the last occurrence of the byte outside parentheses, or the start of the text.
unsigned char const* ReverseFindOutsideParentheses(ConstData text, unsigned char byte);

// ---------------------------------------------------------------------------------------------
// Type names.

// Blank, 0-9, underscore and a-z.
ByteSet const& CharactersAllowedInAtomicTypeName();
// True for the empty name (the world type's) and for names of allowed bytes that neither start
// nor end with a blank.
bool IsAtomicTypeName(ConstData name);
// Not empty and ending in ")".
bool IsStructuredTypeName(ConstData name);

// A structured type name taken apart; BadStructuredTypeName unless the name has "( " after its
// tag and ends in " )".
struct StructuredTypeNameInfo {
  explicit StructuredTypeNameInfo(ConstData name);

  ConstData tag;
  // Between "( " and " )".
  ConstData members;
};

class InspectorTypeNameBuilder {
 public:
  void Clear();
  // Adds a member name, after ", " unless it follows an opening "( ".
  void AddType(ConstData name);
  void StartStructuredType(ConstData tag);
  void EndStructuredType();

  ConstData Text() const { return ConstData(m_text); }
  std::string const& String() const { return m_text; }
  // Structured types started and not yet ended.
  unsigned Depth() const { return m_depth; }

 private:
  std::string m_text;
  unsigned m_depth = 0;
};

// "( a, b )" and so on: the name that a tuple type of these members bears.
std::string MakeTupleTypeName(char const* a, char const* b);
std::string MakeTupleTypeName(char const* a, char const* b, char const* c);
std::string MakeTupleTypeName(char const* a, char const* b, char const* c, char const* d);

// Walks the member type names of a member list (StructuredTypeNameInfo::members). At the end
// the current member is empty at the end of the list; before the first it is empty at the
// start. Members with separators other than ", " throw BadTypeList.
class MemberTypeIterator {
 public:
  MemberTypeIterator(ConstData list, ConstData currentMember) : m_list(list), m_current(currentMember) {}

  ConstData List() const { return m_list; }
  ConstData CurrentMember() const { return m_current; }
  ConstData operator*() const { return m_current; }
  bool AtEnd() const { return m_current.begin() == m_list.end(); }
  bool BeforeFirst() const { return m_current.empty() && m_current.begin() == m_list.begin(); }

  MemberTypeIterator& operator++();
  MemberTypeIterator& operator--();

  friend bool operator==(MemberTypeIterator const& a, MemberTypeIterator const& b) {
    return a.m_current.begin() == b.m_current.begin() && a.m_current.end() == b.m_current.end();
  }

 private:
  ConstData m_list;
  ConstData m_current;
};

MemberTypeIterator TypeListBegin(ConstData list);
MemberTypeIterator TypeListEnd(ConstData list);

// ---------------------------------------------------------------------------------------------
// Tuple strings.

// The text is a value being built: an append that would take it past the value bound throws
// ValueTooLarge before it copies anything.
class TupleStringBuilder {
 public:
  void Clear();
  // Appends a member, wrapped when its commas or parentheses would confuse the split.
  void AppendMember(ConstData text);
  // Appends "(" opens times and a blank, the text, a blank and ")" closes times (the blanks
  // only with their parentheses).
  void AppendMemberText(unsigned opens, ConstData text, unsigned closes);

  ConstData Text() const { return ConstData(m_text); }
  std::string const& String() const { return m_text; }

 private:
  bool m_hasMembers = false;
  std::string m_text;
};

// Walks the members of a tuple string. `Member` is what callers read: the member's own text,
// without the parentheses that wrap it in the string. At the end both ranges are empty at the
// end of the whole string; failures throw BadTupleString or MismatchedParentheses.
class TupleStringIterator {
 public:
  // `wrapped` is a member as written; an empty range at the end of `whole` makes the end.
  TupleStringIterator(ConstData whole, ConstData wrapped);

  ConstData Whole() const { return m_whole; }
  ConstData Wrapped() const { return m_wrapped; }
  ConstData Member() const { return m_member; }
  ConstData operator*() const { return m_member; }

  TupleStringIterator& operator++();
  TupleStringIterator& operator--();

  friend bool operator==(TupleStringIterator const& a, TupleStringIterator const& b) {
    return a.m_wrapped.begin() == b.m_wrapped.begin() && a.m_wrapped.end() == b.m_wrapped.end();
  }

 private:
  ConstData m_whole;
  ConstData m_wrapped;
  ConstData m_member;
};

TupleStringIterator TupleStringBegin(ConstData whole);
TupleStringIterator TupleStringEnd(ConstData whole);
