#pragma once
// The "yaml value" and "yaml key" types of the language. A value is a handle into a parsed
// document (YAMLWrapper); copies share the document. A handle may be invalid (a lookup that
// found nothing), and using one fails with yaml-cpp's own error, whose text is kept
// (YAMLLibraryError). Neither type is fingerprintable.

#include "Core/ExceptionPL.h"
#include "Formats/YAML/YAMLWrapper.h"
#include "Inspectors/Portable/Engine/BuiltIn/StringInspectors.h"

class FileLocation;
class boolean;
class floating_point;
class integer;
struct Of;

// A path that is malformed or names what the document lacks.
class InvalidYAMLPath : public DebuggableException {};
class InvalidYAMLIntegerConversion : public DebuggableException {};
class InvalidYAMLFloatConversion : public DebuggableException {};
class InvalidYAMLBooleanConversion : public DebuggableException {};
// One of yaml-cpp's own errors (an invalid node used, a key looked up in a scalar), with
// yaml-cpp's text, so that the text reaches whoever reads the answer.
class YAMLLibraryError : public ExceptionPL {
 public:
  using ExceptionPL::ExceptionPL;
};

class YamlValue {
 public:
  YamlValue() = default;
  explicit YamlValue(YAMLWrapper wrapper) : m_wrapper(std::move(wrapper)) {}

  YAMLWrapper const& Wrapper() const { return m_wrapper; }
  YAML::Node const& Node() const { return m_wrapper.Node(); }

  // "yaml value".
  static char const* TypeName();

 private:
  YAMLWrapper m_wrapper;
};

class YamlKey {
 public:
  YamlKey() = default;
  YamlKey(inspector_string name, YAMLWrapper value) : m_name(std::move(name)), m_value(std::move(value)) {}

  inspector_string const& Name() const { return m_name; }
  YAMLWrapper const& Value() const { return m_value; }

  // "yaml key".
  static char const* TypeName();

 private:
  inspector_string m_name;
  YAMLWrapper m_value;
};

// The first document of the text; InvalidYAML for text that is not YAML, empty or null.
YamlValue YamlValueFromString(inspector_string const& text);
// The same for a file's contents. Text and file are refused beyond kMaximumYAMLDocumentLength
// (DocumentTooLarge). The "file" phrase of the
// file-system inspectors hands its location here.
YamlValue YamlValueFromFile(FileLocation const& location);

// "yaml null", "yaml sequence", "yaml map", or for a scalar the first conversion that succeeds:
// "yaml boolean", "yaml integer", "yaml float", else "yaml string".
inspector_string TypeOfYamlValue(YamlValue const& value);
// Element i of a sequence; no value for anything else.
YamlValue YamlArrayValue(unsigned long long index, YamlValue const& value);
// InvalidYAMLPath when the map has no such key.
YamlKey YamlKeyFromString(inspector_string const& name, Of, YamlValue const& value);
YamlKey FindYamlFromKey(inspector_string const& name, YAMLWrapper const& node);
YamlValue YamlFromPath(inspector_string const& path, Of, YamlValue const& value);
YAMLWrapper ParseYamlPath(UStringRef<UTF8> const& path, YAMLWrapper const& root);

inspector_string NameOfKey(YamlKey const& key);
YamlValue ValueOfKey(YamlKey const& key);

// yaml-cpp's emitter, normalised to NFC.
inspector_string AsString(YamlValue const& value);
// "name : value".
inspector_string AsString(YamlKey const& key);
integer YamlToInteger(YamlValue const& value);
floating_point YamlToFloat(YamlValue const& value);
boolean YamlToBoolean(YamlValue const& value);

// Structural: scalars by text, sequences in order, maps by key text whatever their order.
bool operator==(YamlValue const& a, YamlValue const& b);
bool operator==(YamlKey const& a, YamlKey const& b);
