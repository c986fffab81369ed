#pragma once
// The language looking at itself: "types", "properties", "casts", "unary operators" and
// "binary operators" list what the registrations of every subsystem put into the type registry
// of the current engine context, and each value can be examined and printed as a signature
// such as "bit <integer> of <integer>: boolean".
//
// A value designates a registration record (static storage) or a bound type (alive as long as
// the registry's validation), so values own nothing and copy freely. Walks read the
// registration lists as registered: blacklisted records and records naming types that do not
// exist are listed too. Every missing case throws NoSuchObject; nothing here reports an error.

#include <cstddef>
#include <vector>

class GuardType;
class boolean;
class inspector_string;
class integer;
struct CastRegistration;
struct Of;
struct PropertyRegistration;
struct UnaryOperatorRegistration;
struct BinaryOperatorRegistration;

// "type".
class inspector_type {
 public:
  explicit inspector_type(GuardType const& type) : m_type(&type) {}
  GuardType const& Get() const { return *m_type; }
  static char const* TypeName();

 private:
  GuardType const* m_type;
};

// "property": a plain, iterated or aggregate property registration.
class inspector_property {
 public:
  explicit inspector_property(PropertyRegistration const& record) : m_record(&record) {}
  PropertyRegistration const& Get() const { return *m_record; }
  static char const* TypeName();

 private:
  PropertyRegistration const* m_record;
};

// "cast".
class inspector_cast {
 public:
  explicit inspector_cast(CastRegistration const& record) : m_record(&record) {}
  CastRegistration const& Get() const { return *m_record; }
  static char const* TypeName();

 private:
  CastRegistration const* m_record;
};

// "unary operator".
class unary_operator {
 public:
  explicit unary_operator(UnaryOperatorRegistration const& record) : m_record(&record) {}
  UnaryOperatorRegistration const& Get() const { return *m_record; }
  static char const* TypeName();

 private:
  UnaryOperatorRegistration const* m_record;
};

// "binary operator".
class binary_operator {
 public:
  explicit binary_operator(BinaryOperatorRegistration const& record) : m_record(&record) {}
  BinaryOperatorRegistration const& Get() const { return *m_record; }
  static char const* TypeName();

 private:
  BinaryOperatorRegistration const* m_record;
};

// --- Types -----------------------------------------------------------------------------------

// Structured names (tuples) are understood; a name that names no type, or a malformed one,
// gives no value.
inspector_type type_by_name(inspector_string const& name);
inspector_string name_of_type(Of, inspector_type const& type);
integer size_of_type(Of, inspector_type const& type);
inspector_type parent_of_type(Of, inspector_type const& type);
inspector_string asString(inspector_type const& type);
// The same bound type.
bool operator==(inspector_type const& a, inspector_type const& b);

// The findable types in bytewise order of their names, the world type ("") first. Names
// registered twice name no type and are left out, as are the tuple and tagged types made on
// demand. The list is taken when the iterator is constructed (when the phrase is bound), and
// every evaluation starts again from its beginning.
class inspector_type_iterator {
 public:
  inspector_type_iterator();

  inspector_type First();
  inspector_type Next();

 private:
  std::vector<GuardType const*> m_types;
  std::size_t m_position = 0;
};

// --- Properties ------------------------------------------------------------------------------

inspector_string singular_name_of_property(Of, inspector_property const& property);
inspector_string plural_name_of_property(Of, inspector_property const& property);
// The plural for an iterated or aggregate property, else the singular.
inspector_string usual_name_of_property(Of, inspector_property const& property);
inspector_type result_type(Of, inspector_property const& property);
// No value without an index.
inspector_type index_type(Of, inspector_property const& property);
// No value for a property of the world.
inspector_type direct_object_type(Of, inspector_property const& property);
boolean multivalued(Of, inspector_property const& property);
boolean dependency_known(Of, inspector_property const& property);
// "usual name <index> of <object>: result", without the parts that name the world.
inspector_string asString(inspector_property const& property);

// Name filters match the singular or the plural phrase; type filters match the registration's
// type name byte for byte, so a parent's properties do not match its child types.
class inspector_property_iterator {
 public:
  inspector_property First();
  inspector_property Next();
  inspector_property FirstWithName(inspector_string const& name);
  inspector_property NextWithName(inspector_string const& name);
  inspector_property FirstWithDirectObject(Of, inspector_type const& object);
  inspector_property NextWithDirectObject(Of, inspector_type const& object);
  inspector_property FirstWithNameAndDirectObject(inspector_string const& name, Of,
                                                  inspector_type const& object);
  inspector_property NextWithNameAndDirectObject(inspector_string const& name, Of,
                                                 inspector_type const& object);
  inspector_property FirstWithResult(inspector_type const& result);
  inspector_property NextWithResult(inspector_type const& result);
  inspector_property FirstWithResultAndDirectObject(inspector_type const& result, Of,
                                                    inspector_type const& object);
  inspector_property NextWithResultAndDirectObject(inspector_type const& result, Of,
                                                   inspector_type const& object);

 private:
  PropertyRegistration const* m_current = nullptr;
};

// --- Casts -----------------------------------------------------------------------------------

inspector_string name_of_cast(Of, inspector_cast const& cast);
inspector_type operand_type(Of, inspector_cast const& cast);
inspector_type result_type(Of, inspector_cast const& cast);
// "<operand> as phrase: result".
inspector_string asString(inspector_cast const& cast);

class inspector_cast_iterator {
 public:
  inspector_cast First();
  inspector_cast Next();
  inspector_cast FirstWithName(inspector_string const& name);
  inspector_cast NextWithName(inspector_string const& name);
  inspector_cast FirstWithInput(Of, inspector_type const& operand);
  inspector_cast NextWithInput(Of, inspector_type const& operand);
  inspector_cast FirstWithResult(inspector_type const& result);
  inspector_cast NextWithResult(inspector_type const& result);

 private:
  CastRegistration const* m_current = nullptr;
};

// --- Operators -------------------------------------------------------------------------------

// "minus" and "-" (UnaryOperatorID::Name and Symbol).
inspector_string name_of_operator(Of, unary_operator const& op);
inspector_string symbol_of_operator(Of, unary_operator const& op);
inspector_type result_type(Of, unary_operator const& op);
inspector_type operand_type(Of, unary_operator const& op);
// "symbol <operand>: result".
inspector_string asString(unary_operator const& op);

// BinaryOperatorID::Name and Symbol: "plus" and "+", "starts with" for both, ...
inspector_string name_of_operator(Of, binary_operator const& op);
inspector_string symbol_of_operator(Of, binary_operator const& op);
inspector_type result_type(Of, binary_operator const& op);
inspector_type left_operand_type(Of, binary_operator const& op);
inspector_type right_operand_type(Of, binary_operator const& op);
// "<left> symbol <right>: result".
inspector_string asString(binary_operator const& op);

// Name filters match the symbol or the name: "+" and "plus" find the same operators. One walk
// serves both kinds of operator, over the registration list of its Record.
template <typename Operator, typename Record>
class operator_iterator {
 public:
  Operator First();
  Operator Next();
  Operator FirstWithName(inspector_string const& name);
  Operator NextWithName(inspector_string const& name);
  Operator FirstWithResult(inspector_type const& result);
  Operator NextWithResult(inspector_type const& result);

 private:
  Record const* m_current = nullptr;
};

using unary_operator_iterator = operator_iterator<unary_operator, UnaryOperatorRegistration>;
using binary_operator_iterator = operator_iterator<binary_operator, BinaryOperatorRegistration>;
