#include "Inspectors/Portable/Engine/BuiltIn/RegistryInspectors.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "Core/Bytes.h"
#include "Core/List.h"
#include "Inspectors/Portable/Engine/BuiltIn/BooleanInspectors.h"
#include "Inspectors/Portable/Engine/BuiltIn/IntegerInspectors.h"
#include "Inspectors/Portable/Engine/BuiltIn/StringInspectors.h"
#include "Inspectors/Portable/Engine/EngineContext.h"
#include "Inspectors/Portable/Engine/EngineErrors.h"
#include "Inspectors/Portable/Engine/Fingerprinter.h"
#include "Inspectors/Portable/Engine/GuardType.h"
#include "Inspectors/Portable/Engine/InspectorDefinitions.h"
#include "Inspectors/Portable/Engine/InspectorRegistration.h"
#include "Inspectors/Portable/Engine/TupleText.h"
#include "Inspectors/Portable/Engine/TypeRegistry.h"

char const* inspector_type::TypeName() { return "type"; }
char const* inspector_property::TypeName() { return "property"; }
char const* inspector_cast::TypeName() { return "cast"; }
char const* unary_operator::TypeName() { return "unary operator"; }
char const* binary_operator::TypeName() { return "binary operator"; }

namespace {

TypeRegistry& CurrentRegistry() { return GetEngineContext().GetTypeRegistry(); }

ConstData RegistryNameBytes(char const* name) { return ConstData(name, std::strlen(name)); }

// Registrations may spell their names in any normalisation form; the language hands out NFC.
inspector_string TextOf(std::string_view text) {
  return string_of(reinterpret_cast<unsigned char const*>(text.data()), static_cast<unsigned>(text.size()));
}

// The type of a name, structured names included. Names come from relevance text as well as
// from registrations, so a malformed one is a missing type, never an error.
inspector_type TypeNamed(ConstData name) {
  GuardType const* type = nullptr;
  try {
    type = CurrentRegistry().MutableLookup(name);
  } catch (BadStructuredTypeName const&) {
    throw NoSuchObject();
  } catch (BadTypeList const&) {
    throw NoSuchObject();
  } catch (MismatchedParentheses const&) {
    throw NoSuchObject();
  }
  if (!type) throw NoSuchObject();
  return inspector_type(*type);
}

// A registration's type name: empty stands for "no index" or for the world, and gives no type.
inspector_type RegisteredType(char const* name) {
  if (*name == '\0') throw NoSuchObject();
  return TypeNamed(RegistryNameBytes(name));
}

bool NamesType(char const* registeredName, inspector_type const& type) {
  return std::strcmp(registeredName, type.Get().Name()) == 0;
}

char const* UsualName(PropertyRegistration const& record) {
  return record.accessor.iterated ? record.plural : record.singular;
}

std::uint32_t OperatorID(UnaryOperatorRegistration const& record) { return record.operatorID; }
std::uint32_t OperatorID(BinaryOperatorRegistration const& record) { return record.accessor.operatorID; }
char const* OperatorName(UnaryOperatorRegistration const& record) {
  return UnaryOperatorID::Name(OperatorID(record));
}
char const* OperatorName(BinaryOperatorRegistration const& record) {
  return BinaryOperatorID::Name(OperatorID(record));
}
char const* OperatorSymbol(UnaryOperatorRegistration const& record) {
  return UnaryOperatorID::Symbol(OperatorID(record));
}
char const* OperatorSymbol(BinaryOperatorRegistration const& record) {
  return BinaryOperatorID::Symbol(OperatorID(record));
}

// --- Walks over the registration lists ---------------------------------------------------------

// The registrations do not change after start-up, so a walk keeps a plain record pointer.
template <typename Record, typename Match>
Record const* Seek(ListLink<Record> const* link, Match const& match) {
  for (; link; link = link->NextLink()) {
    Record const* const record = link->Item();
    if (record && match(*record)) return record;
  }
  throw NoSuchObject();
}

template <typename Value, typename Record, typename Match>
Value WalkFirst(Record const*& current, Match const& match) {
  current = Seek<Record>(GetRegistrations<Record>(CurrentRegistry()).First(), match);
  return Value(*current);
}

template <typename Value, typename Record, typename Match>
Value WalkNext(Record const*& current, Match const& match) {
  if (!current) throw NoSuchObject();
  current = Seek<Record>(current->link.NextLink(), match);
  return Value(*current);
}

struct Anything {
  template <typename Record>
  bool operator()(Record const&) const {
    return true;
  }
};

template <typename A, typename B>
auto Both(A const& a, B const& b) {
  return [a, b](auto const& record) { return a(record) && b(record); };
}

auto Returning(inspector_type const& result) {
  return [result](auto const& record) { return NamesType(record.resultTypeName, result); };
}

auto PropertyNamed(inspector_string const& name) {
  return [text = name.Bytes().AsStringView()](PropertyRegistration const& record) {
    return text == record.singular || text == record.plural;
  };
}

auto PropertyOf(inspector_type const& object) {
  return [object](PropertyRegistration const& record) { return NamesType(record.objectTypeName, object); };
}

auto CastNamed(inspector_string const& name) {
  return
      [text = name.Bytes().AsStringView()](CastRegistration const& record) { return text == record.phrase; };
}

auto CastFrom(inspector_type const& operand) {
  return [operand](CastRegistration const& record) { return NamesType(record.operandTypeName, operand); };
}

auto OperatorNamed(inspector_string const& name) {
  return [text = name.Bytes().AsStringView()](auto const& record) {
    return text == OperatorSymbol(record) || text == OperatorName(record);
  };
}

}  // namespace

// --- Types -------------------------------------------------------------------------------------

inspector_type type_by_name(inspector_string const& name) { return TypeNamed(name.Bytes()); }

inspector_string name_of_type(Of, inspector_type const& type) { return TextOf(type.Get().Name()); }

integer size_of_type(Of, inspector_type const& type) {
  return integer(static_cast<std::int64_t>(type.Get().ValueSize()));
}

inspector_type parent_of_type(Of, inspector_type const& type) {
  GuardType const* const parent = type.Get().Parent();
  if (!parent) throw NoSuchObject();
  return inspector_type(*parent);
}

inspector_string asString(inspector_type const& type) { return TextOf(type.Get().Name()); }

bool operator==(inspector_type const& a, inspector_type const& b) { return &a.Get() == &b.Get(); }

inspector_type_iterator::inspector_type_iterator() {
  TypeRegistry& registry = CurrentRegistry();
  for (ListLink<TypeRegistration> const* link = registry.Types().First(); link; link = link->NextLink()) {
    TypeRegistration const* const record = link->Item();
    // Every lookup reads a name ending in ")" as a structured name, so a type registered under
    // one can never be reached and is not listed.
    if (!record || IsStructuredTypeName(RegistryNameBytes(record->name))) continue;
    // Both registrations of a name registered twice find nothing.
    if (GuardType const* const type = registry.MutableLookup(record->name)) m_types.push_back(type);
  }
  std::sort(m_types.begin(), m_types.end(),
            [](GuardType const* a, GuardType const* b) { return std::strcmp(a->Name(), b->Name()) < 0; });
}

inspector_type inspector_type_iterator::First() {
  m_position = 0;
  if (m_position >= m_types.size()) throw NoSuchObject();
  return inspector_type(*m_types[m_position]);
}

inspector_type inspector_type_iterator::Next() {
  if (m_position < m_types.size()) ++m_position;
  if (m_position >= m_types.size()) throw NoSuchObject();
  return inspector_type(*m_types[m_position]);
}

// --- Properties --------------------------------------------------------------------------------

inspector_string singular_name_of_property(Of, inspector_property const& property) {
  return TextOf(property.Get().singular);
}

inspector_string plural_name_of_property(Of, inspector_property const& property) {
  return TextOf(property.Get().plural);
}

inspector_string usual_name_of_property(Of, inspector_property const& property) {
  return TextOf(UsualName(property.Get()));
}

inspector_type result_type(Of, inspector_property const& property) {
  return RegisteredType(property.Get().resultTypeName);
}

inspector_type index_type(Of, inspector_property const& property) {
  return RegisteredType(property.Get().indexTypeName);
}

inspector_type direct_object_type(Of, inspector_property const& property) {
  return RegisteredType(property.Get().objectTypeName);
}

boolean multivalued(Of, inspector_property const& property) {
  return boolean(property.Get().accessor.iterated);
}

boolean dependency_known(Of, inspector_property const& property) {
  return boolean(property.Get().accessor.fingerprint != nullptr);
}

inspector_string asString(inspector_property const& property) {
  PropertyRegistration const& record = property.Get();
  std::string text = UsualName(record);
  if (*record.indexTypeName) text.append(" <").append(record.indexTypeName).append(">");
  if (*record.objectTypeName) text.append(" of <").append(record.objectTypeName).append(">");
  text.append(": ").append(record.resultTypeName);
  return TextOf(text);
}

inspector_property inspector_property_iterator::First() {
  return WalkFirst<inspector_property>(m_current, Anything());
}

inspector_property inspector_property_iterator::Next() {
  return WalkNext<inspector_property>(m_current, Anything());
}

inspector_property inspector_property_iterator::FirstWithName(inspector_string const& name) {
  return WalkFirst<inspector_property>(m_current, PropertyNamed(name));
}

inspector_property inspector_property_iterator::NextWithName(inspector_string const& name) {
  return WalkNext<inspector_property>(m_current, PropertyNamed(name));
}

inspector_property inspector_property_iterator::FirstWithDirectObject(Of, inspector_type const& object) {
  return WalkFirst<inspector_property>(m_current, PropertyOf(object));
}

inspector_property inspector_property_iterator::NextWithDirectObject(Of, inspector_type const& object) {
  return WalkNext<inspector_property>(m_current, PropertyOf(object));
}

inspector_property inspector_property_iterator::FirstWithNameAndDirectObject(inspector_string const& name, Of,
                                                                             inspector_type const& object) {
  return WalkFirst<inspector_property>(m_current, Both(PropertyNamed(name), PropertyOf(object)));
}

inspector_property inspector_property_iterator::NextWithNameAndDirectObject(inspector_string const& name, Of,
                                                                            inspector_type const& object) {
  return WalkNext<inspector_property>(m_current, Both(PropertyNamed(name), PropertyOf(object)));
}

inspector_property inspector_property_iterator::FirstWithResult(inspector_type const& result) {
  return WalkFirst<inspector_property>(m_current, Returning(result));
}

inspector_property inspector_property_iterator::NextWithResult(inspector_type const& result) {
  return WalkNext<inspector_property>(m_current, Returning(result));
}

inspector_property inspector_property_iterator::FirstWithResultAndDirectObject(inspector_type const& result,
                                                                               Of,
                                                                               inspector_type const& object) {
  return WalkFirst<inspector_property>(m_current, Both(Returning(result), PropertyOf(object)));
}

inspector_property inspector_property_iterator::NextWithResultAndDirectObject(inspector_type const& result,
                                                                              Of,
                                                                              inspector_type const& object) {
  return WalkNext<inspector_property>(m_current, Both(Returning(result), PropertyOf(object)));
}

// --- Casts -------------------------------------------------------------------------------------

inspector_string name_of_cast(Of, inspector_cast const& cast) { return TextOf(cast.Get().phrase); }

inspector_type operand_type(Of, inspector_cast const& cast) {
  return RegisteredType(cast.Get().operandTypeName);
}

inspector_type result_type(Of, inspector_cast const& cast) {
  return RegisteredType(cast.Get().resultTypeName);
}

inspector_string asString(inspector_cast const& cast) {
  CastRegistration const& record = cast.Get();
  std::string text = "<";
  text.append(record.operandTypeName).append("> as ").append(record.phrase);
  text.append(": ").append(record.resultTypeName);
  return TextOf(text);
}

inspector_cast inspector_cast_iterator::First() { return WalkFirst<inspector_cast>(m_current, Anything()); }

inspector_cast inspector_cast_iterator::Next() { return WalkNext<inspector_cast>(m_current, Anything()); }

inspector_cast inspector_cast_iterator::FirstWithName(inspector_string const& name) {
  return WalkFirst<inspector_cast>(m_current, CastNamed(name));
}

inspector_cast inspector_cast_iterator::NextWithName(inspector_string const& name) {
  return WalkNext<inspector_cast>(m_current, CastNamed(name));
}

inspector_cast inspector_cast_iterator::FirstWithInput(Of, inspector_type const& operand) {
  return WalkFirst<inspector_cast>(m_current, CastFrom(operand));
}

inspector_cast inspector_cast_iterator::NextWithInput(Of, inspector_type const& operand) {
  return WalkNext<inspector_cast>(m_current, CastFrom(operand));
}

inspector_cast inspector_cast_iterator::FirstWithResult(inspector_type const& result) {
  return WalkFirst<inspector_cast>(m_current, Returning(result));
}

inspector_cast inspector_cast_iterator::NextWithResult(inspector_type const& result) {
  return WalkNext<inspector_cast>(m_current, Returning(result));
}

// --- Unary operators ---------------------------------------------------------------------------

inspector_string name_of_operator(Of, unary_operator const& op) { return TextOf(OperatorName(op.Get())); }

inspector_string symbol_of_operator(Of, unary_operator const& op) { return TextOf(OperatorSymbol(op.Get())); }

inspector_type result_type(Of, unary_operator const& op) { return RegisteredType(op.Get().resultTypeName); }

inspector_type operand_type(Of, unary_operator const& op) { return RegisteredType(op.Get().operandTypeName); }

inspector_string asString(unary_operator const& op) {
  UnaryOperatorRegistration const& record = op.Get();
  std::string text = OperatorSymbol(record);
  text.append(" <").append(record.operandTypeName).append(">: ").append(record.resultTypeName);
  return TextOf(text);
}

// --- Binary operators --------------------------------------------------------------------------

inspector_string name_of_operator(Of, binary_operator const& op) { return TextOf(OperatorName(op.Get())); }

inspector_string symbol_of_operator(Of, binary_operator const& op) {
  return TextOf(OperatorSymbol(op.Get()));
}

inspector_type result_type(Of, binary_operator const& op) { return RegisteredType(op.Get().resultTypeName); }

inspector_type left_operand_type(Of, binary_operator const& op) {
  return RegisteredType(op.Get().leftTypeName);
}

inspector_type right_operand_type(Of, binary_operator const& op) {
  return RegisteredType(op.Get().rightTypeName);
}

inspector_string asString(binary_operator const& op) {
  BinaryOperatorRegistration const& record = op.Get();
  std::string text = "<";
  text.append(record.leftTypeName).append("> ").append(OperatorSymbol(record));
  text.append(" <").append(record.rightTypeName).append(">: ").append(record.resultTypeName);
  return TextOf(text);
}

// --- Operator walks ----------------------------------------------------------------------------

template <typename Operator, typename Record>
Operator operator_iterator<Operator, Record>::First() {
  return WalkFirst<Operator>(m_current, Anything());
}

template <typename Operator, typename Record>
Operator operator_iterator<Operator, Record>::Next() {
  return WalkNext<Operator>(m_current, Anything());
}

template <typename Operator, typename Record>
Operator operator_iterator<Operator, Record>::FirstWithName(inspector_string const& name) {
  return WalkFirst<Operator>(m_current, OperatorNamed(name));
}

template <typename Operator, typename Record>
Operator operator_iterator<Operator, Record>::NextWithName(inspector_string const& name) {
  return WalkNext<Operator>(m_current, OperatorNamed(name));
}

template <typename Operator, typename Record>
Operator operator_iterator<Operator, Record>::FirstWithResult(inspector_type const& result) {
  return WalkFirst<Operator>(m_current, Returning(result));
}

template <typename Operator, typename Record>
Operator operator_iterator<Operator, Record>::NextWithResult(inspector_type const& result) {
  return WalkNext<Operator>(m_current, Returning(result));
}

template class operator_iterator<unary_operator, UnaryOperatorRegistration>;
template class operator_iterator<binary_operator, BinaryOperatorRegistration>;

// --- Registrations -----------------------------------------------------------------------------
//
// Each type first, then its phrases; unregistered in reverse at exit. The walks list
// registrations in this order.

namespace {

using TypeIt = inspector_type_iterator;
using PropertyIt = inspector_property_iterator;
using CastIt = inspector_cast_iterator;
using UnaryIt = unary_operator_iterator;
using BinaryIt = binary_operator_iterator;

Type<inspector_type, NotFingerprintable> const typeType;
PropertyByIndexOfWorld<inspector_type, inspector_string> const typeByName("type", "types", type_by_name,
                                                                          DependsOnlyOnParameters);
RelationEqual<inspector_type, inspector_type> const typeEqual(DependsOnlyOnParameters);
IteratedPropertyOfWorld<TypeIt, inspector_type> const allTypes("type", "types", &TypeIt::First, &TypeIt::Next,
                                                               DependsOnlyOnParameters);
PropertyOfObject<inspector_string, inspector_type> const nameOfType("name", "names", name_of_type,
                                                                    DependsOnlyOnParameters);
PropertyOfObject<integer, inspector_type> const sizeOfType("size", "sizes", size_of_type,
                                                           DependsOnlyOnParameters);
PropertyOfObject<inspector_type, inspector_type> const parentOfType("parent", "parents", parent_of_type,
                                                                    DependsOnlyOnParameters);
Cast<inspector_type, inspector_string> const typeAsString("string", asString, DependsOnlyOnParameters);

Type<inspector_property, NotFingerprintable> const propertyType;
IteratedPropertyOfWorld<PropertyIt, inspector_property> const allProperties("property", "properties",
                                                                            &PropertyIt::First,
                                                                            &PropertyIt::Next,
                                                                            DependsOnlyOnParameters);
IteratedPropertyByIndexOfWorld<PropertyIt, inspector_property, inspector_string> const propertiesNamed(
    "property", "properties", &PropertyIt::FirstWithName, &PropertyIt::NextWithName, DependsOnlyOnParameters);
IteratedPropertyOfObject<PropertyIt, inspector_property, inspector_type> const propertiesOfType(
    "property", "properties", &PropertyIt::FirstWithDirectObject, &PropertyIt::NextWithDirectObject,
    DependsOnlyOnParameters);
IteratedPropertyByIndexOfObject<PropertyIt, inspector_property, inspector_string, inspector_type> const
    propertiesNamedOfType("property", "properties", &PropertyIt::FirstWithNameAndDirectObject,
                          &PropertyIt::NextWithNameAndDirectObject, DependsOnlyOnParameters);
IteratedPropertyByIndexOfWorld<PropertyIt, inspector_property, inspector_type> const propertiesReturning(
    "property returning", "properties returning", &PropertyIt::FirstWithResult, &PropertyIt::NextWithResult,
    DependsOnlyOnParameters);
IteratedPropertyByIndexOfObject<PropertyIt, inspector_property, inspector_type, inspector_type> const
    propertiesReturningOfType("property returning", "properties returning",
                              &PropertyIt::FirstWithResultAndDirectObject,
                              &PropertyIt::NextWithResultAndDirectObject, DependsOnlyOnParameters);
PropertyOfObject<inspector_string, inspector_property> const singularName("singular name", "singular names",
                                                                          singular_name_of_property,
                                                                          DependsOnlyOnParameters);
PropertyOfObject<inspector_string, inspector_property> const pluralName("plural name", "plural names",
                                                                        plural_name_of_property,
                                                                        DependsOnlyOnParameters);
PropertyOfObject<inspector_string, inspector_property> const usualName("usual name", "usual names",
                                                                       usual_name_of_property,
                                                                       DependsOnlyOnParameters);
PropertyOfObject<inspector_type, inspector_property> const propertyResultType("result type", "result types",
                                                                              result_type,
                                                                              DependsOnlyOnParameters);
PropertyOfObject<inspector_type, inspector_property> const propertyIndexType("index type", "index types",
                                                                             index_type,
                                                                             DependsOnlyOnParameters);
PropertyOfObject<inspector_type, inspector_property> const propertyObjectType("direct object type",
                                                                              "direct object types",
                                                                              direct_object_type,
                                                                              DependsOnlyOnParameters);
PropertyOfObject<boolean, inspector_property> const propertyMultivalued("multivalued", "multivalueds",
                                                                        multivalued, DependsOnlyOnParameters);
PropertyOfObject<boolean, inspector_property> const propertyDependencyKnown("dependency known",
                                                                            "dependencies known",
                                                                            dependency_known,
                                                                            DependsOnlyOnParameters);
Cast<inspector_property, inspector_string> const propertyAsString("string", asString,
                                                                  DependsOnlyOnParameters);

Type<inspector_cast, NotFingerprintable> const castType;
IteratedPropertyOfWorld<CastIt, inspector_cast> const allCasts("cast", "casts", &CastIt::First, &CastIt::Next,
                                                               DependsOnlyOnParameters);
IteratedPropertyByIndexOfWorld<CastIt, inspector_cast, inspector_string> const castsNamed(
    "cast", "casts", &CastIt::FirstWithName, &CastIt::NextWithName, DependsOnlyOnParameters);
IteratedPropertyOfObject<CastIt, inspector_cast, inspector_type> const castsFrom("cast from", "casts from",
                                                                                 &CastIt::FirstWithInput,
                                                                                 &CastIt::NextWithInput,
                                                                                 DependsOnlyOnParameters);
IteratedPropertyByIndexOfWorld<CastIt, inspector_cast, inspector_type> const castsReturning(
    "cast returning", "casts returning", &CastIt::FirstWithResult, &CastIt::NextWithResult,
    DependsOnlyOnParameters);
PropertyOfObject<inspector_string, inspector_cast> const nameOfCast("name", "names", name_of_cast,
                                                                    DependsOnlyOnParameters);
PropertyOfObject<inspector_type, inspector_cast> const castOperandType("operand type", "operand types",
                                                                       operand_type, DependsOnlyOnParameters);
PropertyOfObject<inspector_type, inspector_cast> const castResultType("result type", "result types",
                                                                      result_type, DependsOnlyOnParameters);
Cast<inspector_cast, inspector_string> const castAsString("string", asString, DependsOnlyOnParameters);

Type<unary_operator, NotFingerprintable> const unaryOperatorType;
IteratedPropertyOfWorld<UnaryIt, unary_operator> const allUnaryOperators("unary operator", "unary operators",
                                                                         &UnaryIt::First, &UnaryIt::Next,
                                                                         DependsOnlyOnParameters);
IteratedPropertyByIndexOfWorld<UnaryIt, unary_operator, inspector_string> const unaryOperatorsNamed(
    "unary operator", "unary operators", &UnaryIt::FirstWithName, &UnaryIt::NextWithName,
    DependsOnlyOnParameters);
IteratedPropertyByIndexOfWorld<UnaryIt, unary_operator, inspector_type> const unaryOperatorsReturning(
    "unary operator returning", "unary operators returning", &UnaryIt::FirstWithResult,
    &UnaryIt::NextWithResult, DependsOnlyOnParameters);
PropertyOfObject<inspector_string, unary_operator> const unaryName("name", "names", name_of_operator,
                                                                   DependsOnlyOnParameters);
PropertyOfObject<inspector_string, unary_operator> const unarySymbol("symbol", "symbols", symbol_of_operator,
                                                                     DependsOnlyOnParameters);
PropertyOfObject<inspector_type, unary_operator> const unaryResultType("result type", "result types",
                                                                       result_type, DependsOnlyOnParameters);
PropertyOfObject<inspector_type, unary_operator> const unaryOperandType("operand type", "operand types",
                                                                        operand_type,
                                                                        DependsOnlyOnParameters);
Cast<unary_operator, inspector_string> const unaryAsString("string", asString, DependsOnlyOnParameters);

Type<binary_operator, NotFingerprintable> const binaryOperatorType;
IteratedPropertyOfWorld<BinaryIt, binary_operator> const allBinaryOperators("binary operator",
                                                                            "binary operators",
                                                                            &BinaryIt::First, &BinaryIt::Next,
                                                                            DependsOnlyOnParameters);
IteratedPropertyByIndexOfWorld<BinaryIt, binary_operator, inspector_string> const binaryOperatorsNamed(
    "binary operator", "binary operators", &BinaryIt::FirstWithName, &BinaryIt::NextWithName,
    DependsOnlyOnParameters);
IteratedPropertyByIndexOfWorld<BinaryIt, binary_operator, inspector_type> const binaryOperatorsReturning(
    "binary operator returning", "binary operators returning", &BinaryIt::FirstWithResult,
    &BinaryIt::NextWithResult, DependsOnlyOnParameters);
PropertyOfObject<inspector_string, binary_operator> const binaryName("name", "names", name_of_operator,
                                                                     DependsOnlyOnParameters);
PropertyOfObject<inspector_string, binary_operator> const binarySymbol("symbol", "symbols",
                                                                       symbol_of_operator,
                                                                       DependsOnlyOnParameters);
PropertyOfObject<inspector_type, binary_operator> const binaryResultType("result type", "result types",
                                                                         result_type,
                                                                         DependsOnlyOnParameters);
PropertyOfObject<inspector_type, binary_operator> const binaryLeftType("left operand type",
                                                                       "left operand types",
                                                                       left_operand_type,
                                                                       DependsOnlyOnParameters);
PropertyOfObject<inspector_type, binary_operator> const binaryRightType("right operand type",
                                                                        "right operand types",
                                                                        right_operand_type,
                                                                        DependsOnlyOnParameters);
Cast<binary_operator, inspector_string> const binaryAsString("string", asString, DependsOnlyOnParameters);

}  // namespace
