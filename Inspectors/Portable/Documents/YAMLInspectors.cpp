#include "Inspectors/Portable/Documents/YAMLInspectors.h"

#include <yaml-cpp/yaml.h>

#include <ostream>
#include <streambuf>
#include <string>
#include <unordered_map>
#include <utility>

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
#include "Inspectors/Portable/Engine/ValueSize.h"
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

// yaml-cpp's writer goes down recursively to each node the first time it meets it and writes an
// alias for it after. Through aliases a short document nests far deeper than its text (each link
// of a chain holding the one before it many sequences down), and the writer would run off the
// stack: the same walk is made first, bounded in depth, each node once.
class WritingDepth {
 public:
  void Check(YAML::Node const& node, int depth) {
    YAML::NodeType::value const kind = node.Type();
    if ((kind != YAML::NodeType::Sequence && kind != YAML::NodeType::Map) || node.size() == 0) return;
    if (depth > kMaximumYAMLDepth) throw InvalidYAML();
    if (!FirstMeeting(node)) return;
    if ((++m_met & 1023) == 0) Check_For_Inspector_Interruption();
    for (auto const& child : node) {
      if (kind == YAML::NodeType::Sequence) {
        Check(child, depth + 1);
      } else {
        Check(child.first, depth + 1);
        Check(child.second, depth + 1);
      }
    }
  }

 private:
  // Nodes read from the text are told apart by where they began; the maps made when the
  // document was loaded all share a position, but each has keys of its own, and the address of
  // its first key's text tells them apart. The identity check settles what two nodes share.
  bool FirstMeeting(YAML::Node const& node) {
    void const* const firstKey = node.Type() == YAML::NodeType::Map ? &node.begin()->first.Scalar() : nullptr;
    Place const place(node.Mark().pos, firstKey);
    auto [first, last] = m_metNodes.equal_range(place);
    for (auto it = first; it != last; ++it) {
      if (it->second.is(node)) return false;
    }
    m_metNodes.emplace(place, node);
    return true;
  }

  using Place = std::pair<int, void const*>;
  struct PlaceHash {
    std::size_t operator()(Place const& place) const {
      return std::hash<void const*>()(place.second) * 31 + std::hash<int>()(place.first);
    }
  };
  std::unordered_multimap<Place, YAML::Node, PlaceHash> m_metNodes;
  unsigned long m_met = 0;
};

// Where the writer puts its text: past the bound of every value it stops the writer with
// ValueTooLarge. Maps are written in block style, indented by their depth, so a document of many
// keys deep down writes out to many times its own length; each store of text taken gives the
// evaluation its chance to be interrupted.
class BoundedText : public std::streambuf {
 public:
  BoundedText() { setp(m_store, m_store + sizeof m_store); }
  std::string const& Text() {
    Take();
    return m_text;
  }

 protected:
  int_type overflow(int_type c) override {
    Take();
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    *pptr() = traits_type::to_char_type(c);
    pbump(1);
    return c;
  }
  int sync() override {
    Take();
    return 0;
  }

 private:
  void Take() {
    std::size_t const count = std::size_t(pptr() - pbase());
    CheckValueSize(CheckedJoinedSize(m_text.size(), count));
    m_text.append(pbase(), count);
    setp(m_store, m_store + sizeof m_store);
    Check_For_Inspector_Interruption();
  }

  std::string m_text;
  char m_store[65536];
};

AutoUString<UTF8> WrittenText(YAML::Node const& node) {
  WritingDepth().Check(node, 0);
  BoundedText text;
  std::ostream stream(&text);
  // The writer's ValueTooLarge leaves the stream as itself.
  stream.exceptions(std::ios::badbit);
  YAML::Emitter emitter(stream);
  emitter << node;
  stream.flush();
  std::string const& written = text.Text();
  auto const* const bytes = reinterpret_cast<unsigned char const*>(written.data());
  return AutoUString<UTF8>(UTF8(), bytes, bytes + written.size());
}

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
  return Guarded([&] {
    AutoUString<UTF8> text = CanonicalNFC(WrittenText(value.Node()).Ref());
    CheckValueSize(text.Ref().size());
    return inspector_string(std::move(text));
  });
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
