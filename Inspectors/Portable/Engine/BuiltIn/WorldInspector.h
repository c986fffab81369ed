#pragma once
// world: the implicit object of every global phrase ("true", "integer 3", "greatest integer").
// Registrations name it by the empty type name, which is also how they say "no index".

class world {
 public:
  // "". Defined beside the type's registration, so that every file with a global phrase
  // keeps that registration linked.
  static char const* TypeName();
};
