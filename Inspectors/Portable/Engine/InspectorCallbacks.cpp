/*
 * Translates operator identifiers into display texts through two constant tables indexed directly
 * by identifier. The bounds check in each lookup turns an unknown identifier into an empty string
 * instead of a read past the table.
 */
#include "Inspectors/Portable/Engine/InspectorCallbacks.h"

namespace {

struct OperatorTexts {
  char const* name;
  char const* symbol;
};

// Error reports and the registry introspection show these texts; the order is the identifiers'.
constexpr OperatorTexts kBinaryOperators[BinaryOperatorID::Count] = {
    {"plus", "+"},
    {"minus", "-"},
    {"times", "*"},
    {"divide", "/"},
    {"mod", "%"},
    {"concatenate", "&"},
    {"equal", "="},
    {"less than", "<"},
    {"less than or equal", "<="},
    {"starts with", "starts with"},
    {"ends with", "ends with"},
    {"contains", "contains"},
};

// Count fixes the array size: an extra row fails to compile, but a forgotten one leaves null
// texts.
constexpr OperatorTexts kUnaryOperators[UnaryOperatorID::Count] = {
    {"minus", "-"},
};

}  // namespace

char const* BinaryOperatorID::Name(std::uint32_t id) { return id < Count ? kBinaryOperators[id].name : ""; }

// Identifier 8 gives "<="; 12 equals Count and gives "".
char const* BinaryOperatorID::Symbol(std::uint32_t id) {
  return id < Count ? kBinaryOperators[id].symbol : "";
}

char const* UnaryOperatorID::Name(std::uint32_t id) { return id < Count ? kUnaryOperators[id].name : ""; }

char const* UnaryOperatorID::Symbol(std::uint32_t id) { return id < Count ? kUnaryOperators[id].symbol : ""; }
