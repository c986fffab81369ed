#pragma once
// Tuple values and the tuple and tagged types the registry makes on demand. A tuple value is a
// chain of TupleNodes; a tuple type of n members is the chain of types (T1, (T2, ... (Tn,
// world))), one type per pair of head and tail types.

#include <cstdint>
#include <string>

#include "Core/Bytes.h"
#include "Inspectors/Portable/Engine/GuardType.h"
#include "Inspectors/Portable/Engine/InspectorAccessors.h"

class inspector_string;

// The members' values are not copied: the node points at values owned elsewhere.
struct TupleNode {
  void const* head;
  // The rest of the tuple; after the last member a pointer that is never read.
  void const* tail;
};

// Member n (from 0); the caller guarantees the tuple has more than n members.
void const* TupleItem(std::uint32_t n, TupleNode const& node);

// One comparison of a tuple type: lexicographic over the members, first member most
// significant, each member compared with its own type's operator.
class TupleBinaryOperatorDefinition {
 public:
  enum Comparison { Equal, Less, LessOrEqual };

  TupleBinaryOperatorDefinition(std::uint32_t operatorID, Comparison comparison);
  TupleBinaryOperatorDefinition(TupleBinaryOperatorDefinition const&) = delete;
  TupleBinaryOperatorDefinition& operator=(TupleBinaryOperatorDefinition const&) = delete;

  // Installs the operator on the tuple type once its members' types have theirs; until then
  // the type simply lacks it, and a later call tries again.
  void SetUp(GuardType& tupleType, GuardType const* booleanType);
  bool Ready() const { return m_ready; }

  // A member comparison that throws NoSuchObject leaves the tuple comparison without value.
  bool Compare(TupleNode const& a, TupleNode const& b) const;
  static void GenericGetter(void* result, void const* left, void const* right, void const* data);

 private:
  // The member operator's answer for two member values.
  static bool Ask(BinaryAccessor const& accessor, void const* a, void const* b);
  bool CompareTails(TupleNode const& a, TupleNode const& b) const;

  std::uint32_t m_operator;
  Comparison m_comparison;
  BinaryAccessor m_accessor;
  BinaryOperatorTable m_table;
  BinaryAccessor const* m_headAccessor = nullptr;
  // Null after the last member.
  BinaryAccessor const* m_tailAccessor = nullptr;
  bool m_ready = false;
};

class TupleDefinition {
 public:
  // Named "( head, members of tail )"; value size the tail's plus one node.
  TupleDefinition(GuardType const& head, GuardType const& tail, GuardType const* stringType,
                  GuardType const* booleanType);
  TupleDefinition(TupleDefinition const&) = delete;
  TupleDefinition& operator=(TupleDefinition const&) = delete;

  GuardType& Type() { return m_type; }
  GuardType const& Type() const { return m_type; }
  char const* Name() const { return m_name.c_str(); }

  // Gives the type the casts and operators its members' types now allow. Called after each
  // validation as well, since member types may have gained them.
  void LinkToNewFunctions();
  // Installs the "string" cast once the members' types have theirs.
  void SetUpCastToString();
  bool HasCastToString() const { return m_castReady; }

  // The members' strings separated by ", ", each wrapped where its own text would confuse a
  // split, in NFC.
  inspector_string CastToString(TupleNode const& node) const;
  static void GenericCastToString(void* result, void const* operand, void const* data);

 private:
  std::string m_name;
  GuardType m_type;
  GuardType const* m_stringType;
  GuardType const* m_booleanType;
  UnaryAccessor const* m_headCast = nullptr;
  // Null after the last member.
  UnaryAccessor const* m_tailCast = nullptr;
  UnaryAccessor m_castToString;
  CastEntry m_castEntry;
  bool m_castReady = false;
  TupleBinaryOperatorDefinition m_equalDefinition;
  TupleBinaryOperatorDefinition m_lessDefinition;
  TupleBinaryOperatorDefinition m_lessOrEqualDefinition;
};

class TaggedTypeDefinition {
 public:
  // Named tag followed by the type's name; inherits from the type and shares its value layout.
  TaggedTypeDefinition(GuardType const& type, ConstData tag);
  TaggedTypeDefinition(TaggedTypeDefinition const&) = delete;
  TaggedTypeDefinition& operator=(TaggedTypeDefinition const&) = delete;

  GuardType& Type() { return m_type; }
  GuardType const& Type() const { return m_type; }

 private:
  std::string m_name;
  GuardType m_type;
};
