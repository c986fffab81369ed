#pragma once
// boolean: the value of every relation and of every relevance test.

#include <concepts>

class Fingerprinter;
class inspector_string;
template <typename R>
class InspectorResult;

class boolean {
 public:
  constexpr boolean() = default;
  // Only a bool converts, so that no number becomes a boolean unnoticed.
  template <std::same_as<bool> B>
  constexpr boolean(B value) : m_value(value ? 1 : 0) {}

  constexpr bool Value() const { return m_value != 0; }

  // "boolean".
  static char const* TypeName();

 private:
  // 0 or 1: equality and fingerprints use the byte itself.
  unsigned char m_value = 0;
};

constexpr bool operator==(boolean const& a, boolean const& b) { return a.Value() == b.Value(); }

boolean true_of();
boolean false_of();

// "true" or "false" in any mix of ASCII letter case and nothing else, not even spaces. The
// first answers false without a value when the text is no boolean word; the second throws
// NoSuchObject.
bool boolean_of(InspectorResult<boolean> result, inspector_string const& text);
boolean asBoolean(inspector_string const& text);

// "True" or "False".
inspector_string asString(boolean const& value);
boolean booleanAsBoolean(boolean const& value);

// The one byte 0 or 1.
Fingerprinter& operator<<(Fingerprinter& fingerprinter, boolean const& value);
