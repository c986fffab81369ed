#include "Core/Exceptions.h"

#include <cstring>
#include <typeinfo>

DebuggableException::~DebuggableException() = default;

char const* DebuggableException::TypeName() const noexcept {
  char const* name = typeid(*this).name();
  return name ? name : "";
}

char const* DebuggableException::what() const noexcept { return TypeName(); }

UStringRef<UTF8> DebuggableException::uwhat() const {
  char const* name = TypeName();
  auto const* p = reinterpret_cast<unsigned char const*>(name);
  return UStringRef<UTF8>(p, p + std::strlen(name));
}

NonDumpableException::~NonDumpableException() = default;

void TraceDebugMessage(char const*, ...) {}
