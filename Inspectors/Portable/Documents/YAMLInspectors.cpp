#include "Inspectors/Portable/Documents/YAMLInspectors.h"

#include <yaml-cpp/yaml.h>

#include <string>
#include <unordered_map>

#include "Files/FileStrings.h"
#include "Formats/JSON/JSONPath.h"
#include "Inspectors/Portable/Documents/DocumentPhrases.h"
#include "Inspectors/Portable/Documents/JSONInspectors.h"
#include "Inspectors/Portable/Documents/NameAndValueText.h"
#include "Inspectors/Portable/Engine/BuiltIn/BooleanInspectors.h"
#include "Inspectors/Portable/Engine/BuiltIn/IntegerInspectors.h"
#include "Inspectors/Portable/Engine/EngineErrors.h"
#include "Inspectors/Portable/Engine/InspectorContext.h"
#include "Inspectors/Portable/Engine/InspectorDefinitions.h"
#include "Inspectors/Portable/Numbers/FloatingPointInspectors.h"
#include "Strings/CaseMapping.h"

char const* YamlValue::TypeName() { return "yaml value"; }
char const* YamlKey::TypeName() { return "yaml key"; }

namespace {

// Runs a step over yaml-cpp nodes; yaml-cpp's own errors leave as YAMLLibraryError with their
// text.
template <typename F>
auto Guarded(F&& step) -> decltype(step()) {
  try {
    return step();
  } catch (YAML::Exception const& e) {
    std::string const text = e.what();
    throw YAMLLibraryError(UTF8Ref(text));
  }
}

inspector_string Text(char const* text) { return inspector_string(UTF8Ref(text)); }

inspector_string NFCText(std::string const& text) { return inspector_string(CanonicalNFC(UTF8Ref(text))); }

YAMLWrapper KeyValue(std::string const& name, YAMLWrapper const& node) {
  YAML::Node const& map = node.Node();
  return YAMLWrapper(map[name]);
}

class YamlPathSteps : public PathSteps {
 public:
  explicit YamlPathSteps(YAMLWrapper const& root) : m_node(root) {}
  void Name(UStringRef<UTF8> const& name) override {
    if (!m_node.IsDefined(name)) throw InvalidYAMLPath();
    m_node = KeyValue(std::string(AsStringView(name)), m_node);
  }
  void QuotedName(UStringRef<UTF8> const& name) override { Name(name); }
  void Index(std::uint64_t index) override {
    auto const position = static_cast<unsigned long>(index);
    if (!m_node.IsDefined(position)) throw InvalidYAMLPath();
    YAML::Node const& node = m_node.Node();
    m_node = YAMLWrapper(node[position]);
  }
  [[noreturn]] void Malformed() override { throw InvalidYAMLPath(); }
  YAMLWrapper const& Node() const { return m_node; }

 private:
  YAMLWrapper m_node;
};

// Aliases make a document a graph, possibly cyclic and exponentially large when unfolded: the
// walk is bounded in depth and in the nodes it unfolds, and gives the evaluation its chance to
// be interrupted as it goes.
class Comparison {
 public:
  bool Equal(YAML::Node const& a, YAML::Node const& b, int depth) {
    if (depth > kMaximumYAMLDepth) throw InvalidYAML();
    Visit(1);
    YAML::NodeType::value const kind = a.Type();
    if (kind != b.Type()) return false;
    switch (kind) {
      case YAML::NodeType::Undefined:
      case YAML::NodeType::Null:
        return true;
      case YAML::NodeType::Scalar:
        return a.Scalar() == b.Scalar();
      case YAML::NodeType::Sequence: {
        if (a.size() != b.size()) return false;
        for (auto x = a.begin(), y = b.begin(); x != a.end(); ++x, ++y) {
          if (!Equal(*x, *y, depth + 1)) return false;
        }
        return true;
      }
      case YAML::NodeType::Map: {
        if (a.size() != b.size()) return false;
        // Indexing the right map is work of its own, beyond the members compared below.
        Visit(b.size());
        std::unordered_map<std::string, YAML::Node> right;
        for (auto const& pair : b) right.emplace(pair.first.as<std::string>(), pair.second);
        for (auto const& pair : a) {
          auto const found = right.find(pair.first.as<std::string>());
          if (found == right.end() || !Equal(pair.second, found->second, depth + 1)) return false;
        }
        return true;
      }
    }
    return false;
  }

 private:
  void Visit(std::size_t nodes) {
    unsigned long const before = m_visited;
    m_visited += nodes;
    if (m_visited > kMaximumYAMLUnfoldedNodes) throw InvalidYAML();
    if ((before >> 10) != (m_visited >> 10)) Check_For_Inspector_Interruption();
  }

  unsigned long m_visited = 0;
};

}  // namespace

YamlValue YamlValueFromString(inspector_string const& text) {
  CheckDocumentLength("YAML text", text.Ref().size(), kMaximumYAMLDocumentLength);
  YAMLWrapper wrapper;
  Guarded([&] { return wrapper.ParseString(text.Ref()); });
  return YamlValue(std::move(wrapper));
}

YamlValue YamlValueFromFile(FileLocation const& location) {
  std::string const bytes = ReadDocumentFile("YAML file", location, kMaximumYAMLDocumentLength);
  YAMLWrapper wrapper;
  Guarded([&] { return wrapper.ParseString(UTF8Ref(bytes)); });
  return YamlValue(std::move(wrapper));
}

inspector_string TypeOfYamlValue(YamlValue const& value) {
  return Guarded([&] {
    YAML::Node const& node = value.Node();
    switch (node.Type()) {
      case YAML::NodeType::Undefined:
        throw NoSuchObject();
      case YAML::NodeType::Null:
        return Text("yaml null");
      case YAML::NodeType::Sequence:
        return Text("yaml sequence");
      case YAML::NodeType::Map:
        return Text("yaml map");
      case YAML::NodeType::Scalar:
        break;
    }
    bool truth;
    int whole;
    float number;
    if (YAML::convert<bool>::decode(node, truth)) return Text("yaml boolean");
    if (YAML::convert<int>::decode(node, whole)) return Text("yaml integer");
    if (YAML::convert<float>::decode(node, number)) return Text("yaml float");
    return Text("yaml string");
  });
}

YamlValue YamlArrayValue(unsigned long long index, YamlValue const& value) {
  return Guarded([&] {
    YAML::Node const& node = value.Node();
    if (node.Type() != YAML::NodeType::Sequence || index >= node.size()) throw NoSuchObject();
    return YamlValue(YAMLWrapper(node[static_cast<std::size_t>(index)]));
  });
}

YamlKey FindYamlFromKey(inspector_string const& name, YAMLWrapper const& node) {
  return Guarded([&] {
    if (!node.IsDefined(name.Ref())) throw InvalidYAMLPath();
    return YamlKey(name, KeyValue(std::string(AsStringView(name.Ref())), node));
  });
}

YamlKey YamlKeyFromString(inspector_string const& name, Of, YamlValue const& value) {
  return FindYamlFromKey(name, value.Wrapper());
}

YAMLWrapper ParseYamlPath(UStringRef<UTF8> const& path, YAMLWrapper const& root) {
  return Guarded([&] {
    YamlPathSteps steps(root);
    WalkPath(path, steps);
    return steps.Node();
  });
}

YamlValue YamlFromPath(inspector_string const& path, Of, YamlValue const& value) {
  return YamlValue(ParseYamlPath(path.Ref(), value.Wrapper()));
}

inspector_string NameOfKey(YamlKey const& key) { return key.Name(); }
YamlValue ValueOfKey(YamlKey const& key) { return YamlValue(key.Value()); }

inspector_string AsString(YamlValue const& value) {
  return Guarded([&] { return inspector_string(CanonicalNFC(value.Wrapper().ToString().Ref())); });
}

inspector_string AsString(YamlKey const& key) {
  return inspector_string(NameAndValueText(key.Name(), " : ", AsString(YamlValue(key.Value()))));
}

integer YamlToInteger(YamlValue const& value) {
  try {
    return integer(value.Node().as<int>());
  } catch (YAML::Exception const&) {
    throw InvalidYAMLIntegerConversion();
  }
}

floating_point YamlToFloat(YamlValue const& value) {
  try {
    return floating_point(static_cast<double>(value.Node().as<float>()), floating_point::kExactThreshold, 0);
  } catch (YAML::Exception const&) {
    throw InvalidYAMLFloatConversion();
  }
}

boolean YamlToBoolean(YamlValue const& value) {
  try {
    return boolean(value.Node().as<bool>());
  } catch (YAML::Exception const&) {
    throw InvalidYAMLBooleanConversion();
  }
}

bool operator==(YamlValue const& a, YamlValue const& b) {
  return Guarded([&] { return Comparison().Equal(a.Node(), b.Node(), 0); });
}

bool operator==(YamlKey const& a, YamlKey const& b) {
  return a.Name() == b.Name() && YamlValue(a.Value()) == YamlValue(b.Value());
}

namespace {

class YamlArrayIterator {
 public:
  YamlValue First(Of, YamlValue const& value) {
    Guarded([&] { return value.Node().Type(); });
    m_node = value.Wrapper();
    m_size = value.Node().size();
    m_next = 0;
    return Next(Of{}, value);
  }
  YamlValue Next(Of, YamlValue const&) {
    if (m_next >= m_size) throw NoSuchObject();
    YAML::Node const& node = m_node.Node();
    return Guarded([&] { return YamlValue(YAMLWrapper(node[m_next++])); });
  }

 private:
  YAMLWrapper m_node;
  std::size_t m_size = 0;
  std::size_t m_next = 0;
};

class YamlKeyIterator {
 public:
  YamlKey First(Of, YamlValue const& value) {
    // The iterators point into the document, which the copy keeps alive.
    m_node = value.Wrapper();
    YAML::Node const& node = m_node.Node();
    m_position = node.begin();
    m_end = node.end();
    return Next(Of{}, value);
  }
  YamlKey Next(Of, YamlValue const&) {
    if (m_position == m_end) throw NoSuchObject();
    auto const& entry = *m_position;
    ++m_position;
    return Guarded(
        [&] { return YamlKey(NFCText(entry.first.as<std::string>()), YAMLWrapper(entry.second)); });
  }

 private:
  YAMLWrapper m_node;
  YAML::const_iterator m_position;
  YAML::const_iterator m_end;
};

// Registered in this order; unregistered in reverse at exit. Reading a document has no
// dependency function: its result is never reused on a fingerprint match.
Type<YamlValue, NotFingerprintable> const yamlValueType;
Type<YamlKey, NotFingerprintable> const yamlKeyType;
Property<inspector_string, YamlValue> const yamlOfString("yaml", "yamls", YamlValueFromString, nullptr);
Property<YamlValue, inspector_string> const typeOfYaml("type", "types", TypeOfYamlValue, nullptr);
NumberedProperty<YamlValue, YamlValue> const elementOfYaml("element", "elements", YamlArrayValue, nullptr);
DocumentPhrasesRegistration<YamlValue, YamlKey, YamlArrayIterator, YamlKeyIterator> const yamlPhrases({
    .keyNamed = YamlKeyFromString,
    .atPath = YamlFromPath,
    .nameOfKey = NameOfKey,
    .valueOfKey = ValueOfKey,
    .valueAsString = AsString,
    .valueAsInteger = YamlToInteger,
    .valueAsFloat = YamlToFloat,
    .valueAsBoolean = YamlToBoolean,
    .keyAsString = AsString,
});

}  // namespace
