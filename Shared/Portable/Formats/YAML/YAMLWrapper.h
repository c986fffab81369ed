#pragma once
// The one place where the agent touches yaml-cpp: loading a document with its maps normalised,
// and the few questions the YAML inspectors ask of a node. Copies share the document's nodes,
// so a wrapper keeps the document it points into alive.

// impl.h holds the inline definitions of the node's members (its constructor among them), which
// the library does not export: every user of the wrapper needs them.
#include <yaml-cpp/node/impl.h>
#include <yaml-cpp/node/node.h>

#include "Core/Exceptions/Exceptions.h"
#include "Core/StringFamily/UString.h"

class FileLocation;

// A syntax error, a document nested too deeply, or a document that is empty or null.
class InvalidYAML : public DebuggableException {};

// yaml-cpp's parser refuses deeper nesting; walks over a document (which aliases may make
// cyclic) stop at the same depth with InvalidYAML.
inline constexpr int kMaximumYAMLDepth = 2000;

// Aliases let a few hundred bytes stand for billions of nodes once unfolded. Walks that unfold
// them (comparing two documents) stop with InvalidYAML after this many nodes, like the element
// cap of the XML reader; the documents themselves keep their shared nodes.
inline constexpr unsigned long kMaximumYAMLUnfoldedNodes = 1000000;

class YAMLWrapper {
 public:
  YAMLWrapper() = default;
  explicit YAMLWrapper(YAML::Node const& node) : m_node(node) {}

  // Each returns true or throws; on failure the wrapper keeps its node.
  bool ParseString(UStringRef<UTF8> const& text);
  bool LoadFile(FileLocation const& location);

  // A scalar node fails with YAML::BadSubscript; a null node and a sequence asked by key have
  // no member.
  bool IsDefined(UStringRef<UTF8> const& key) const;
  bool IsDefined(unsigned long index) const;
  bool IsMap() const;
  bool IsSequence() const;
  bool IsScalar() const;
  bool IsNull() const;
  AutoUString<UTF8> ToString() const;

  YAML::Node const& Node() const { return m_node; }

  // The very same node, not an equal-looking one.
  friend bool operator==(YAMLWrapper const& a, YAMLWrapper const& b);
  friend bool operator!=(YAMLWrapper const& a, YAMLWrapper const& b) { return !(a == b); }

 private:
  YAML::Node m_node;
};
