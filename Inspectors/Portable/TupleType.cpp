#include "Inspectors/Portable/TupleType.h"

namespace {

// Tuple values are nodes that point at values owned elsewhere: nothing to destroy.
void DestroyNothing(void*) {}

// "( head )" after the last member; otherwise the tail's member list continues this one.
std::string MakeTupleName(GuardType const& head, GuardType const& tail) {
  std::string name = "( ";
  name += head.Name();
  std::string_view const tailName = tail.Name();
  if (tailName.empty()) {
    name += " )";
  } else {
    name += ", ";
    name += tailName.substr(tailName.size() < 2 ? tailName.size() : 2);
  }
  return name;
}

}  // namespace

void const* TupleItem(std::uint32_t n, TupleNode const& node) {
  TupleNode const* current = &node;
  for (; n > 0; --n) current = static_cast<TupleNode const*>(current->tail);
  return current->head;
}

TupleDefinition::TupleDefinition(GuardType const& head, GuardType const& tail, GuardType const* stringType,
                                 GuardType const* booleanType)
    : m_name(MakeTupleName(head, tail)),
      m_type(m_name.c_str(), nullptr, tail.ValueSize() + std::uint32_t(sizeof(TupleNode)), &DestroyNothing,
             nullptr),
      m_stringType(stringType),
      m_booleanType(booleanType) {
  m_type.SetComponents(&head, &tail);
  LinkToNewFunctions();
}

void TupleDefinition::LinkToNewFunctions() {
  // The tuple's "string" cast and its comparisons are made from its members' once those
  // exist; until then a tuple type has no functions of its own.
}

TaggedTypeDefinition::TaggedTypeDefinition(GuardType const& type, ConstData tag)
    : m_name(std::string(tag.AsStringView()) + type.Name()),
      m_type(m_name.c_str(), type.Name(), type.ValueSize(), type.DestroyFunction(),
             type.FingerprintFunction()) {
  m_type.SetParent(&type);
  m_type.SetComponents(type.HeadType(), type.TailType());
}
