#pragma once
// Looks up what the built-in inspector files registered into the process-wide context at
// start-up, and makes and reads the values they take and give, for tests that call them directly.

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>

#include "Core/Bytes.h"
#include "Inspectors/Portable/Engine/BuiltIn/StringInspectors.h"
#include "Inspectors/Portable/Engine/EngineContext.h"
#include "Inspectors/Portable/Engine/GuardType.h"
#include "Inspectors/Portable/Engine/InspectorAccessors.h"
#include "Inspectors/Portable/Engine/TypeRegistry.h"

namespace builtin_inspector_test {

// Throws rather than answering null, so that a missing registration fails the one test.
inline GuardType& Type(char const* name) {
  GuardType* const type = GetEngineContext().GetTypeRegistry().MutableLookup(name);
  if (!type) throw std::runtime_error(std::string("no type ") + name);
  return *type;
}

inline PropertyAccessor const& Find(char const* object, char const* phrase, char const* index) {
  return Type(object).Property(ConstData(std::string_view(phrase)), Type(index)).definition->accessor;
}

inline UnaryAccessor const& CastFrom(char const* type, char const* phrase) {
  return Type(type).Cast(ConstData(std::string_view(phrase)));
}

inline inspector_string String(std::string_view text) {
  auto const* bytes = reinterpret_cast<unsigned char const*>(text.data());
  return inspector_string(UStringRef<UTF8>(bytes, bytes + text.size()));
}

// The plain value inside an inspector value, kept empty for "no value".
template <typename T>
auto ValueOf(std::optional<T> const& value) -> std::optional<std::decay_t<decltype(value->Value())>> {
  if (!value) return std::nullopt;
  return value->Value();
}

}  // namespace builtin_inspector_test
