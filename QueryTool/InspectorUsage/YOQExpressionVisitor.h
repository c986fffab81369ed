#pragma once
// YOQExpressionVisitor: records which part of the inspector vocabulary the answered questions
// used (types, phrases, casts, operators, world phrases) and, in a step of its own at the end of
// a mode, writes that as a sorted plain-text catalogue to the file named by the environment
// variable "YOQDumpInspectorsFilePath". Content authors read it to learn what their question
// files depend on.
//
// The tool often runs as root with that path in a folder others can write: only a file or a
// link is ever removed there, and the dump is created new, never through a link.

#include <array>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

#include "Core/Exceptions/Exceptions.h"
#include "Inspectors/Portable/Engine/Nodes/Expression.h"

class TypeRegistry;

// The path named by "YOQDumpInspectorsFilePath" cannot be cleared or created.
class InvalidInspectorsDumpFile : public DebuggableException {
 public:
  explicit InvalidInspectorsDumpFile(std::string const& path);
  // "Invalid inspectors dump file path: '<path>'".
  char const* what() const noexcept override { return m_message.c_str(); }
  UStringRef<UTF8> uwhat() const override { return UTF8Ref(m_message); }

 private:
  std::string m_message;
};

// The dump was made but could not be written out; the message names the file and the cause.
class InspectorsDumpNotWritten : public DebuggableException {
 public:
  InspectorsDumpNotWritten(std::string const& path, int error);
  char const* what() const noexcept override { return m_message.c_str(); }
  UStringRef<UTF8> uwhat() const override { return UTF8Ref(m_message); }

 private:
  std::string m_message;
};

// The keys under which a use is recorded, one kind per index: a phrase (ordered bytewise), a
// unary operator (by id), a binary operator with the other operand's type (by type, then id).
struct PropertyPointerConstData {
  std::string phrase;
  auto operator<=>(PropertyPointerConstData const&) const = default;
};
struct PropertyPointerUnaryOperator {
  std::uint32_t id = 0;
  auto operator<=>(PropertyPointerUnaryOperator const&) const = default;
};
struct PropertyPointerBinaryOperator {
  std::string otherType;
  std::uint32_t id = 0;
  auto operator<=>(PropertyPointerBinaryOperator const&) const = default;
};
using PropertyPointer =
    std::variant<PropertyPointerConstData, PropertyPointerUnaryOperator, PropertyPointerBinaryOperator>;

class YOQExpressionVisitor : public InspectorExpressionVisitor {
 public:
  // The kinds of both indexes.
  enum Kind : std::size_t {
    PropertyKind = 0,
    CastKind = 1,
    UnaryKind = 2,
    BinaryByLeftKind = 3,
    BinaryByRightKind = 4,
    KindCount = 5,
  };

  YOQExpressionVisitor() = default;
  // Closes a dump file that was never written; writes nothing.
  ~YOQExpressionVisitor() override;
  YOQExpressionVisitor(YOQExpressionVisitor const&) = delete;
  YOQExpressionVisitor& operator=(YOQExpressionVisitor const&) = delete;

  // True when the dump file is ready (now or from an earlier call); false, recording nothing,
  // when the variable is unset or empty. A path that cannot be cleared or created throws
  // InvalidInspectorsDumpFile.
  bool SetDumpFile();
  bool HasDumpFile() const { return m_output >= 0; }

  // Records the bound tree of one question under its root, breadth first, each node once;
  // nothing without a dump file.
  using InspectorExpressionVisitor::Visit;
  void Visit(Expression const& node) override;
  // Forgets which nodes were seen: a node's address names another node in the next question.
  // Every visit of a root starts with it.
  void Reset() { m_visited.clear(); }
  // Does nothing: every node is recorded by Visit.
  void VisitGenericExpression() {}

  // The catalogue of what was recorded, as the registry knows it now.
  std::string DumpText(TypeRegistry& registry) const;
  // Writes the catalogue to the dump file and closes it; nothing without a dump file. A write
  // that fails throws InspectorsDumpNotWritten (the file is closed all the same).
  void WriteDump(TypeRegistry& registry);

  std::set<std::string> const& UsedTypes() const { return m_usedTypes; }
  std::set<std::string> const& UsedWorldPhrases() const { return m_worldPhrases; }

  // The membership tests of the registrations against the two indexes.
  bool PropertyRegistrationInCreationsMap(std::string const& result, std::string const& parent,
                                          std::string const& singular, std::string const& plural) const;
  bool PropertyRegistrationInExpressionsMap(std::string const& parent, std::string const& singular,
                                            std::string const& plural) const;
  bool CastRegistrationInCreationsMap(std::string const& result, std::string const& source,
                                      std::string const& phrase) const;
  bool CastRegistrationInExpressionsMap(std::string const& source, std::string const& phrase) const;
  bool UnaryRegistrationInCreationsMap(std::string const& result, std::string const& operand,
                                       std::uint32_t id) const;
  bool UnaryRegistrationInExpressionsMap(std::string const& operand, std::uint32_t id) const;
  bool BinaryRegistrationInCreationsMap(std::string const& result, std::string const& left, std::uint32_t id,
                                        std::string const& right) const;
  bool BinaryRegistrationInExpressionMap(std::string const& left, std::uint32_t id, std::string const& right) const;

 private:
  using Expressions = std::map<std::string, std::set<PropertyPointer>>;
  // Ordered by the operand or parent type name first, then the key.
  using Creations = std::map<std::string, std::set<std::pair<std::string, PropertyPointer>>>;

  void Record(Expression const& node);
  // True when this definition was recorded under this phrase already; records it otherwise.
  bool Seen(void const* definition, std::string_view phrase);
  void Use(Kind kind, std::string const& onType, std::string const& resultType, PropertyPointer const& key);
  bool InExpressions(Kind kind, std::string const& type, PropertyPointer const& key) const;
  bool InCreations(Kind kind, std::string const& result, std::string const& type, PropertyPointer const& key) const;

  std::set<std::string> m_usedTypes;
  std::unordered_set<Expression const*> m_visited;
  std::vector<Expression const*> m_queue;
  // What was recorded, by the definition a node was bound to and the phrase it was written
  // with: the same phrase in every question is recorded once. Definitions live as long as the
  // registry's generation.
  std::unordered_map<void const*, std::vector<std::string>> m_seen;
  std::uint64_t m_generation = 0;
  std::array<Expressions, KindCount> m_expressions;
  std::array<Creations, KindCount> m_creations;
  std::set<std::string> m_worldPhrases;
  // The dump output, created new by SetDumpFile; -1 before and after the dump.
  int m_output = -1;
  std::string m_path;
};

// The front end has one visitor slot per question; this passes each visit on to several
// visitors, in the order they were added.
class ExpressionVisitorFanOut : public InspectorExpressionVisitor {
 public:
  // Null is left out.
  void Add(InspectorExpressionVisitor* visitor) {
    if (visitor) m_visitors.push_back(visitor);
  }
  bool Empty() const { return m_visitors.empty(); }

  using InspectorExpressionVisitor::Visit;
  void Visit(Expression const& node) override {
    for (InspectorExpressionVisitor* visitor : m_visitors) visitor->Visit(node);
  }

 private:
  std::vector<InspectorExpressionVisitor*> m_visitors;
};
