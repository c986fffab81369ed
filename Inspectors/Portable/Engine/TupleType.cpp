#include "Inspectors/Portable/Engine/TupleType.h"

#include <new>

#include "Inspectors/Portable/Engine/BuiltIn/BooleanInspectors.h"
#include "Inspectors/Portable/Engine/BuiltIn/StringInspectors.h"
#include "Inspectors/Portable/Engine/EngineErrors.h"
#include "Inspectors/Portable/Engine/Fingerprinter.h"
#include "Inspectors/Portable/Engine/TupleText.h"
#include "Inspectors/Portable/Engine/ValueSize.h"
#include "Strings/CaseMapping.h"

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

TupleBinaryOperatorDefinition::TupleBinaryOperatorDefinition(std::uint32_t operatorID, Comparison comparison)
    : m_operator(operatorID), m_comparison(comparison) {}

void TupleBinaryOperatorDefinition::SetUp(GuardType& tupleType, GuardType const* booleanType) {
  if (m_ready || !booleanType) return;
  // A member type without the comparison leaves the tuple type without it; a later validation
  // may bring it. Asked without exceptions: most member types have no such comparison.
  BinaryAccessor const* tailAccessor = nullptr;
  GuardType const& tail = *tupleType.TailType();
  if (tail.IsTuple()) {
    tailAccessor = tail.FindBinaryOperator(m_operator, tail);
    if (!tailAccessor) return;
  }
  GuardType const& head = *tupleType.HeadType();
  BinaryAccessor const* const headAccessor = head.FindBinaryOperator(m_operator, head);
  if (!headAccessor) return;
  // The member answers are read as booleans.
  if (headAccessor->resultType != booleanType) return;
  if (tailAccessor && tailAccessor->resultType != booleanType) return;
  m_headAccessor = headAccessor;
  m_tailAccessor = tailAccessor;
  m_accessor.resultType = booleanType;
  m_accessor.fingerprint = &DependsOnlyOnParameters;
  m_accessor.getter = &GenericGetter;
  m_accessor.data = this;
  m_accessor.leftType = &tupleType;
  m_accessor.rightType = &tupleType;
  m_accessor.operatorID = m_operator;
  m_table.begin = &m_accessor;
  m_table.end = &m_accessor + 1;
  tupleType.SetBinaryOperators(m_operator, m_table);
  m_ready = true;
}

bool TupleBinaryOperatorDefinition::Ask(BinaryAccessor const& accessor, void const* a, void const* b) {
  // Boolean values are one byte, 0 or 1; reading the byte needs no knowledge of the class.
  unsigned char answer = 0;
  accessor.CallGetter(&answer, a, b);
  return answer != 0;
}

bool TupleBinaryOperatorDefinition::CompareTails(TupleNode const& a, TupleNode const& b) const {
  return Ask(*m_tailAccessor, a.tail, b.tail);
}

bool TupleBinaryOperatorDefinition::Compare(TupleNode const& a, TupleNode const& b) const {
  switch (m_comparison) {
    case Equal:
      if (!Ask(*m_headAccessor, a.head, b.head)) return false;
      return !m_tailAccessor || CompareTails(a, b);
    case Less:
      if (Ask(*m_headAccessor, a.head, b.head)) return true;
      if (Ask(*m_headAccessor, b.head, a.head)) return false;
      return m_tailAccessor && CompareTails(a, b);
    case LessOrEqual:
      if (!Ask(*m_headAccessor, a.head, b.head)) return false;
      if (m_tailAccessor && Ask(*m_headAccessor, b.head, a.head)) return CompareTails(a, b);
      return true;
  }
  return false;
}

void TupleBinaryOperatorDefinition::GenericGetter(void* result, void const* left, void const* right,
                                                  void const* data) {
  auto const& definition = *static_cast<TupleBinaryOperatorDefinition const*>(data);
  bool const answer = definition.Compare(*static_cast<TupleNode const*>(left), *static_cast<TupleNode const*>(right));
  ::new (result) boolean(answer);
}

TupleDefinition::TupleDefinition(GuardType const& head, GuardType const& tail, GuardType const* stringType,
                                 GuardType const* booleanType)
    : m_name(MakeTupleName(head, tail)),
      m_type(m_name.c_str(), nullptr, tail.ValueSize() + std::uint32_t(sizeof(TupleNode)), &DestroyNothing,
             nullptr),
      m_stringType(stringType),
      m_booleanType(booleanType),
      m_equalDefinition(BinaryOperatorID::Equal, TupleBinaryOperatorDefinition::Equal),
      m_lessDefinition(BinaryOperatorID::LessThan, TupleBinaryOperatorDefinition::Less),
      m_lessOrEqualDefinition(BinaryOperatorID::LessThanOrEqual, TupleBinaryOperatorDefinition::LessOrEqual) {
  m_type.SetComponents(&head, &tail);
  m_castToString.resultType = m_stringType;
  m_castToString.fingerprint = &DependsOnlyOnParameters;
  m_castToString.getter = &GenericCastToString;
  m_castToString.data = this;
  m_castToString.operandType = &m_type;
  m_castEntry.phrase = "string";
  m_castEntry.definition = CastDefinition{&m_castToString, false};
  LinkToNewFunctions();
}

void TupleDefinition::LinkToNewFunctions() {
  SetUpCastToString();
  m_equalDefinition.SetUp(m_type, m_booleanType);
  m_lessDefinition.SetUp(m_type, m_booleanType);
  m_lessOrEqualDefinition.SetUp(m_type, m_booleanType);
}

void TupleDefinition::SetUpCastToString() {
  if (m_castReady || !m_stringType) return;
  // No "string" cast for a member (or a blacklisted one): the tuple has none either, until a
  // later validation brings it.
  ConstData const name(std::string_view("string"));
  UnaryAccessor const* tailCast = nullptr;
  GuardType const& tail = *m_type.TailType();
  if (tail.IsTuple()) {
    tailCast = tail.FindCast(name);
    if (!tailCast || tailCast->resultType != m_stringType) return;
  }
  UnaryAccessor const* const headCast = m_type.HeadType()->FindCast(name);
  if (!headCast || headCast->resultType != m_stringType) return;
  m_headCast = headCast;
  m_tailCast = tailCast;
  CastTable table;
  table.begin = &m_castEntry;
  table.end = &m_castEntry + 1;
  m_type.SetCasts(table);
  m_castReady = true;
}

namespace {

// The value a string cast constructed in the storage, destroyed when this goes.
class CastString {
 public:
  CastString(UnaryAccessor const& cast, void const* operand) {
    cast.CallGetter(m_storage, operand);
    m_string = std::launder(reinterpret_cast<inspector_string*>(m_storage));
  }
  ~CastString() { m_string->~inspector_string(); }
  CastString(CastString const&) = delete;
  CastString& operator=(CastString const&) = delete;

  inspector_string const& String() const { return *m_string; }

 private:
  alignas(inspector_string) unsigned char m_storage[sizeof(inspector_string)];
  inspector_string* m_string;
};

}  // namespace

inspector_string TupleDefinition::CastToString(TupleNode const& node) const {
  // The members are walked in a loop rather than through each tail's own cast, so a long tuple
  // costs one frame, not one per member, and is normalised once: the normal form of a text
  // whose tail is already normalised is that of the text with the tail as it was. A tuple of a
  // value with itself doubles it, so every piece is checked against the value bound.
  std::string text;
  TupleDefinition const* definition = this;
  TupleNode const* current = &node;
  for (;;) {
    TupleStringBuilder builder;
    {
      CastString const head(*definition->m_headCast, current->head);
      builder.AppendMember(head.String().Bytes());
    }
    AppendToValue(text, builder.Text());
    UnaryAccessor const* const tailCast = definition->m_tailCast;
    if (!tailCast) break;
    AppendToValue(text, ", "_cd);
    if (tailCast->getter != &GenericCastToString) {
      // The tail's own cast has wrapped its members already.
      CastString const tail(*tailCast, current->tail);
      AppendToValue(text, tail.String().Bytes());
      break;
    }
    definition = static_cast<TupleDefinition const*>(tailCast->data);
    current = static_cast<TupleNode const*>(current->tail);
  }
  auto const* const begin = reinterpret_cast<unsigned char const*>(text.data());
  return inspector_string(CanonicalNFC(UStringRef<UTF8>(begin, begin + text.size())));
}

void TupleDefinition::GenericCastToString(void* result, void const* operand, void const* data) {
  auto const& definition = *static_cast<TupleDefinition const*>(data);
  ::new (result) inspector_string(definition.CastToString(*static_cast<TupleNode const*>(operand)));
}

TaggedTypeDefinition::TaggedTypeDefinition(GuardType const& type, ConstData tag)
    : m_name(std::string(tag.AsStringView()) + type.Name()),
      m_type(m_name.c_str(), type.Name(), type.ValueSize(), type.DestroyFunction(),
             type.FingerprintFunction()) {
  m_type.SetParent(&type);
  m_type.SetComponents(type.HeadType(), type.TailType());
}
