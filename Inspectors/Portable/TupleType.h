#pragma once
// Tuple values and the tuple and tagged types the registry makes on demand. A tuple value is a
// chain of TupleNodes; a tuple type of n members is the chain of types (T1, (T2, ... (Tn,
// world))), one type per pair of head and tail types.

#include <cstdint>
#include <string>

#include "Core/Bytes.h"
#include "Inspectors/Portable/GuardType.h"

// The members' values are not copied: the node points at values owned elsewhere.
struct TupleNode {
  void const* head;
  // The rest of the tuple; after the last member a pointer that is never read.
  void const* tail;
};

// Member n (from 0); the caller guarantees the tuple has more than n members.
void const* TupleItem(std::uint32_t n, TupleNode const& node);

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

 private:
  std::string m_name;
  GuardType m_type;
  GuardType const* m_stringType;
  GuardType const* m_booleanType;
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
