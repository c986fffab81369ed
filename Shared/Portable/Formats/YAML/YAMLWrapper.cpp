#include "Formats/YAML/YAMLWrapper.h"

#include <yaml-cpp/yaml.h>

#include <string>
#include <unordered_map>
#include <utility>

#include "Files/FileLocation.h"
#include "Files/FileStrings.h"

namespace {

// The normaliser keeps the parser's bound of its own so that no document reaches deeper into
// the stack here.
constexpr int kMaxDepth = kMaximumYAMLDepth;

class Normaliser {
 public:
  YAML::Node Normalise(YAML::Node const& node, int depth) {
    // Type() refuses an invalid node; scalars, sequences and nulls stay as they are, so maps
    // inside sequences keep their repeated keys.
    if (node.Type() != YAML::NodeType::Map) return node;
    if (depth > kMaxDepth) throw InvalidYAML();
    // Aliases let one map appear under many keys; a document of nested aliases (a "billion
    // laughs" file) would otherwise make the work exponential. Each map is normalised once and
    // its result shared by every reference, which also ends the walk around an alias cycle.
    auto [first, last] = m_done.equal_range(node.Mark().pos);
    for (auto it = first; it != last; ++it) {
      if (it->second.first.is(node)) return it->second.second;
    }
    YAML::Node result(YAML::NodeType::Map);
    m_done.emplace(node.Mark().pos, std::make_pair(node, result));
    std::unordered_map<std::string, YAML::Node> members;
    for (auto const& pair : node) {
      YAML::Node value = Normalise(pair.second, depth + 1);
      members.insert_or_assign(pair.first.as<std::string>(), value);
    }
    // The keys are unique by now. The subscript would search the map for each key, converting
    // every member's key to text on the way, which makes a large map take quadratic time.
    for (auto& [key, value] : members) result.force_insert(key, value);
    return result;
  }

 private:
  // Keyed by the position in the text where the node began, which every reference to one node
  // shares; the node identity check settles positions that two nodes share.
  std::unordered_multimap<int, std::pair<YAML::Node, YAML::Node>> m_done;
};

}  // namespace

bool YAMLWrapper::ParseString(UStringRef<UTF8> const& text) {
  try {
    YAML::Node root = YAML::Load(std::string(AsStringView(text)));
    if (root.Type() == YAML::NodeType::Null) throw InvalidYAML();
    Normaliser normaliser;
    YAML::Node normalised = normaliser.Normalise(root, 0);
    m_node = normalised;
  } catch (YAML::ParserException const&) {
    throw InvalidYAML();
  }
  return true;
}

bool YAMLWrapper::LoadFile(FileLocation const& location) {
  std::string bytes = ReadFileIntoRawString(location);
  auto const* p = reinterpret_cast<unsigned char const*>(bytes.data());
  return ParseString(UStringRef<UTF8>(p, p + bytes.size()));
}

bool YAMLWrapper::IsDefined(UStringRef<UTF8> const& key) const {
  YAML::Node const& node = m_node;
  return node[std::string(AsStringView(key))].IsDefined();
}

bool YAMLWrapper::IsDefined(unsigned long index) const {
  YAML::Node const& node = m_node;
  return node[index].IsDefined();
}

bool YAMLWrapper::IsMap() const { return m_node.Type() == YAML::NodeType::Map; }
bool YAMLWrapper::IsSequence() const { return m_node.Type() == YAML::NodeType::Sequence; }
bool YAMLWrapper::IsScalar() const { return m_node.Type() == YAML::NodeType::Scalar; }
bool YAMLWrapper::IsNull() const { return m_node.Type() == YAML::NodeType::Null; }

AutoUString<UTF8> YAMLWrapper::ToString() const {
  YAML::Emitter emitter;
  emitter << m_node;
  auto const* p = reinterpret_cast<unsigned char const*>(emitter.c_str());
  return AutoUString<UTF8>(UTF8(), p, p + emitter.size());
}

bool operator==(YAMLWrapper const& a, YAMLWrapper const& b) { return a.m_node.is(b.m_node); }
