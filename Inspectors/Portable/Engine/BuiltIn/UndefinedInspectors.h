#pragma once
// undefined: the type of the language's empty values. No value of it is ever made: "nothing"
// and its companions yield no value, and "error" fails the evaluation with the author's text.
// The registry joins it with any other type as that type, so "nothing" fits wherever a value of
// any type is expected.

class inspector_string;

class undefined {
 public:
  // "undefined".
  static char const* TypeName();
};

// Throws NoSuchObject: as a plural the empty list, as a singular a nonexistent object.
undefined NoResults();
// Throws UserDefinedInspectionError carrying the message's bytes, which no accessor turns into
// an empty result.
undefined MakeError(inspector_string const& message);
// Throws NoSuchObject.
inspector_string AsString(undefined const& value);
