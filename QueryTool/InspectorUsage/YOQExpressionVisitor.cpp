/*
 * Records which registered properties, casts and operators the questions used, and writes a sorted
 * text report of them. SetDumpFile has to come first, since Visit and WriteDump do nothing without
 * an open descriptor. Visit walks a question's expression tree and hands the nodes to Record,
 * which files new uses in two indexes: by the type they were applied to and by the type they gave.
 * WriteDump then has DumpText go through the registry's lists and keep the registrations found in
 * those indexes. Uses are held as names and operator numbers, so they outlast the trees they came
 * from.
 */
#include "QueryTool/InspectorUsage/YOQExpressionVisitor.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "Inspectors/Portable/Engine/EngineContext.h"
#include "Inspectors/Portable/Engine/GuardType.h"
#include "Inspectors/Portable/Engine/InspectorCallbacks.h"
#include "Inspectors/Portable/Engine/InspectorRegistration.h"
#include "Inspectors/Portable/Engine/Nodes/CastExpression.h"
#include "Inspectors/Portable/Engine/Nodes/OperatorExpression.h"
#include "Inspectors/Portable/Engine/Nodes/PropertyExpression.h"
#include "Inspectors/Portable/Engine/TypeRegistry.h"

namespace {

// The environment variable that holds the dump's path. Unset or empty, no file is opened and
// nothing is recorded.
constexpr char kVariable[] = "YOQDumpInspectorsFilePath";

// A std::string must not be built from a null pointer, so a missing name becomes an empty one.
std::string Text(char const* text) { return text ? std::string(text) : std::string(); }

// A null type gives the same "" as the world does, so Record rejects null operand types before it
// asks for their names; a null result type is let through as "".
std::string NameOf(GuardType const* type) { return type ? Text(type->Name()) : std::string(); }

// Collects the operands of one node, in operand order.
class Operands : public InspectorExpressionVisitor {
 public:
  // Holds the caller's own vector, not a copy: what is appended here is what the loop in
  // YOQExpressionVisitor::Visit reaches next.
  explicit Operands(std::vector<Expression const*>& queue) : m_queue(queue) {}
  using InspectorExpressionVisitor::Visit;
  // Queues the operand without descending into it, which keeps the walk free of recursion however
  // deep the expression is.
  void Visit(Expression const& node) override { m_queue.push_back(&node); }

 private:
  std::vector<Expression const*>& m_queue;
};

// The registrations name their types as they were written; the dump shows, and compares with
// what was recorded, the names the registry gives those types. A registration whose type the
// registry does not know was dropped by validation and cannot have been used.
class TypeNames {
 public:
  explicit TypeNames(TypeRegistry& registry) : m_registry(registry) {}

  // "" for the world (an empty name); nothing for an unknown type.
  std::optional<std::string> Of(char const* written) {
    if (!written || !*written) return std::string();
    // Failed lookups are cached as well, so a type name that many registrations share costs one
    // registry lookup whether or not it is known.
    auto const found = m_names.find(written);
    if (found != m_names.end()) return found->second;
    GuardType const* const type = m_registry.MutableLookup(written);
    std::optional<std::string> name;
    if (type) name = NameOf(type);
    m_names.emplace(written, name);
    return name;
  }

 private:
  TypeRegistry& m_registry;
  std::map<std::string, std::optional<std::string>> m_names;
};

// The form follows from the index type alone: "" gives Plain, "string" Named, "integer" Numbered,
// anything else Indexed. Callers append "Global" for properties of the world, as in
// "NumberedGlobal".
std::string Form(std::string const& indexType) {
  if (indexType.empty()) return "Plain";
  if (indexType == "string") return "Named";
  if (indexType == "integer") return "Numbered";
  return "Indexed";
}

// Brings its own leading space, so it can follow a phrase directly: "item" with index type
// "integer" reads "item <integer>", and without an index just "item".
std::string IndexPart(std::string const& indexType) { return indexType.empty() ? std::string() : " <" + indexType + ">"; }

// The registrations as the dump reads them.
struct Property {
  // An empty parent means the world, an empty index means the property takes none.
  std::string singular, plural, index, parent, result;
};
struct Cast {
  std::string phrase, source, result;
};
struct Unary {
  std::uint32_t id;
  std::string operand, result;
};
struct Binary {
  std::uint32_t id;
  std::string left, right, result;
};
// Points into the record vectors of DumpText, so those vectors must be complete before an index is
// built: a later push_back could move the records.
template <typename Record>
using ByType = std::map<std::string, std::vector<Record const*>>;

// The set has already sorted the lines and merged equal ones. Registrations that differ only in
// something the line does not show therefore appear once.
void WriteSorted(std::string& out, std::set<std::string> const& lines) {
  for (std::string const& line : lines) {
    out += line;
    out += '\n';
  }
}

}  // namespace

InvalidInspectorsDumpFile::InvalidInspectorsDumpFile(std::string const& path)
    : m_message("Invalid inspectors dump file path: '" + path + "'") {}

// Takes the error number as an argument instead of reading errno, so the caller can save it before
// a cleanup call changes it.
InspectorsDumpNotWritten::InspectorsDumpNotWritten(std::string const& path, int error)
    : m_message("the inspectors dump file '" + path + "' could not be written: " + std::strerror(error)) {}

YOQExpressionVisitor::~YOQExpressionVisitor() {
  // Reached with an open descriptor when WriteDump was never called; WriteDump takes the
  // descriptor out of the member before it does anything else.
  if (m_output >= 0) ::close(m_output);
}

bool YOQExpressionVisitor::SetDumpFile() {
  // A repeated call keeps the open file; going on would unlink it and start another.
  if (m_output >= 0) return true;
  char const* const value = std::getenv(kVariable);
  if (!value || !*value) return false;
  std::string const path(value);
  // Only what this file was is removed: a folder (even an empty one) or a device stays, and the
  // path is refused.
  struct stat info {};
  // lstat looks at the link itself, so a symbolic link is judged, and then removed, without
  // touching its target.
  if (::lstat(path.c_str(), &info) == 0) {
    if (!S_ISREG(info.st_mode) && !S_ISLNK(info.st_mode)) throw InvalidInspectorsDumpFile(path);
    // ENOENT here means the item vanished between the two calls, which leaves the path as free as
    // the removal would have.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) throw InvalidInspectorsDumpFile(path);
  } else if (errno != ENOENT) {
    throw InvalidInspectorsDumpFile(path);
  }
  // A link or file planted after the removal makes the creation fail instead of being followed.
  int const output = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (output < 0) throw InvalidInspectorsDumpFile(path);
  // Both members are set only once the file exists, so after an exception the visitor still counts
  // as having no output.
  m_output = output;
  m_path = path;
  return true;
}

void YOQExpressionVisitor::Visit(Expression const& node) {
  if (m_output < 0) return;
  // The front end visits each question's root once; the nodes of the question before may have
  // lain where this one's lie now.
  Reset();
  std::uint64_t const generation = GetEngineContext().GetTypeRegistry().Generation();
  // m_seen is keyed by accessor address, which says nothing reliable once the registry has
  // changed: another accessor may lie at an old address. The recorded uses stay, because they are
  // keyed by name.
  if (generation != m_generation) {
    m_seen.clear();
    m_generation = generation;
  }
  m_queue.clear();
  m_queue.push_back(&node);
  Operands operands(m_queue);
  // Breadth first: the queue grows behind the node being looked at.
  for (std::size_t next = 0; next < m_queue.size(); ++next) {
    Expression const* const current = m_queue[next];
    // Operands may be shared (a property whose index is also its object).
    if (!m_visited.insert(current).second) continue;
    Record(*current);
    current->Accept(operands);
  }
}

// Tells whether this pair was met before and notes it if not, so asking is also marking. The
// phrase counts because one accessor can be reached under several: "item" then "items" are both
// new, a second "item" is not. Operators pass an empty phrase and so get one entry per accessor.
bool YOQExpressionVisitor::Seen(void const* definition, std::string_view phrase) {
  std::vector<std::string>& phrases = m_seen[definition];
  for (std::string const& seen : phrases)
    if (seen == phrase) return true;
  phrases.emplace_back(phrase);
  return false;
}

// Files one use under both directions. A property "size" of type A giving B puts the key "size"
// under A in m_expressions, and the pair (A, "size") under B in m_creations.
void YOQExpressionVisitor::Use(Kind kind, std::string const& onType, std::string const& resultType,
                               PropertyPointer const& key) {
  m_expressions[kind][onType].insert(key);
  m_creations[kind][resultType].insert({onType, key});
}

// Handles four kinds of node; any other leaves no trace, though Visit still follows its operands.
// In each branch the null checks stand before Seen, so an incomplete accessor is never marked as
// met.
void YOQExpressionVisitor::Record(Expression const& node) {
  if (auto const* property = dynamic_cast<PropertyExpression const*>(&node)) {
    PropertyAccessor const* const accessor = property->Accessor();
    if (!accessor || !accessor->objectType || Seen(accessor, property->Phrase().AsStringView())) return;
    std::string const parent = NameOf(accessor->objectType);
    std::string phrase(property->Phrase().AsStringView());
    m_usedTypes.insert(parent);
    Use(PropertyKind, parent, NameOf(accessor->resultType), PropertyPointerConstData{phrase});
    // The phrase is moved from here, so this has to stay after Use, which still needs it.
    if (parent.empty()) m_worldPhrases.insert(std::move(phrase));
    return;
  }
  if (auto const* cast = dynamic_cast<CastExpressionBase const*>(&node)) {
    UnaryAccessor const* const accessor = cast->Accessor();
    if (!accessor || !accessor->operandType || Seen(accessor, cast->CastName().AsStringView())) return;
    std::string const source = NameOf(accessor->operandType);
    m_usedTypes.insert(source);
    Use(CastKind, source, NameOf(accessor->resultType),
        PropertyPointerConstData{std::string(cast->CastName().AsStringView())});
    return;
  }
  if (auto const* unary = dynamic_cast<UnaryOperatorExpression const*>(&node)) {
    UnaryAccessor const* const accessor = unary->Accessor();
    if (!accessor || !accessor->operandType || Seen(accessor, std::string_view())) return;
    std::string const operand = NameOf(accessor->operandType);
    m_usedTypes.insert(operand);
    Use(UnaryKind, operand, NameOf(accessor->resultType), PropertyPointerUnaryOperator{unary->OperatorID()});
    return;
  }
  if (auto const* binary = dynamic_cast<BinaryOperatorExpression const*>(&node)) {
    BinaryAccessor const* const accessor = binary->Accessor();
    if (!accessor || !accessor->leftType || !accessor->rightType) return;
    // The accessor names the operator as well as its operand types.
    if (Seen(accessor, std::string_view())) return;
    std::string const left = NameOf(accessor->leftType);
    std::string const right = NameOf(accessor->rightType);
    std::string const result = NameOf(accessor->resultType);
    std::uint32_t const id = binary->OperatorID();
    m_usedTypes.insert(left);
    // A binary use is filed from both sides, each key naming the opposite operand: A + B goes
    // under A as (B, +) and under B as (A, +).
    Use(BinaryByLeftKind, left, result, PropertyPointerBinaryOperator{right, id});
    // With equal operand types the left entry already says everything, and the lookups try that
    // one first.
    if (right != left) {
      m_usedTypes.insert(right);
      Use(BinaryByRightKind, right, result, PropertyPointerBinaryOperator{left, id});
    }
  }
}

bool YOQExpressionVisitor::InExpressions(Kind kind, std::string const& type, PropertyPointer const& key) const {
  // Uses find rather than the subscript operator, which would insert an empty entry and is not
  // available on a const map.
  auto const found = m_expressions[kind].find(type);
  return found != m_expressions[kind].end() && found->second.count(key) != 0;
}

// Stricter than InExpressions: the result type must match too, which separates registrations that
// share a phrase and a parent but give different types.
bool YOQExpressionVisitor::InCreations(Kind kind, std::string const& result, std::string const& type,
                                       PropertyPointer const& key) const {
  auto const found = m_creations[kind].find(result);
  return found != m_creations[kind].end() && found->second.count({type, key}) != 0;
}

bool YOQExpressionVisitor::PropertyRegistrationInCreationsMap(std::string const& result, std::string const& parent,
                                                              std::string const& singular,
                                                              std::string const& plural) const {
  // The question may have used either number of the phrase, so one match is enough. An empty
  // phrase is skipped, as it names nothing to look for.
  return (!singular.empty() && InCreations(PropertyKind, result, parent, PropertyPointerConstData{singular})) ||
         (!plural.empty() && InCreations(PropertyKind, result, parent, PropertyPointerConstData{plural}));
}

// The index type takes no part in the match: once a phrase was used on a type, its plain and its
// indexed registrations there both count as used.
bool YOQExpressionVisitor::PropertyRegistrationInExpressionsMap(std::string const& parent,
                                                                std::string const& singular,
                                                                std::string const& plural) const {
  return (!singular.empty() && InExpressions(PropertyKind, parent, PropertyPointerConstData{singular})) ||
         (!plural.empty() && InExpressions(PropertyKind, parent, PropertyPointerConstData{plural}));
}

bool YOQExpressionVisitor::CastRegistrationInCreationsMap(std::string const& result, std::string const& source,
                                                          std::string const& phrase) const {
  return InCreations(CastKind, result, source, PropertyPointerConstData{phrase});
}

bool YOQExpressionVisitor::CastRegistrationInExpressionsMap(std::string const& source,
                                                            std::string const& phrase) const {
  return InExpressions(CastKind, source, PropertyPointerConstData{phrase});
}

bool YOQExpressionVisitor::UnaryRegistrationInCreationsMap(std::string const& result, std::string const& operand,
                                                           std::uint32_t id) const {
  return InCreations(UnaryKind, result, operand, PropertyPointerUnaryOperator{id});
}

bool YOQExpressionVisitor::UnaryRegistrationInExpressionsMap(std::string const& operand, std::uint32_t id) const {
  return InExpressions(UnaryKind, operand, PropertyPointerUnaryOperator{id});
}

bool YOQExpressionVisitor::BinaryRegistrationInCreationsMap(std::string const& result, std::string const& left,
                                                            std::uint32_t id, std::string const& right) const {
  // The keys must be built just as Record builds them, with the opposite operand's type first and
  // then the operator.
  return InCreations(BinaryByLeftKind, result, left, PropertyPointerBinaryOperator{right, id}) ||
         InCreations(BinaryByRightKind, result, right, PropertyPointerBinaryOperator{left, id});
}

bool YOQExpressionVisitor::BinaryRegistrationInExpressionMap(std::string const& left, std::uint32_t id,
                                                             std::string const& right) const {
  return InExpressions(BinaryByLeftKind, left, PropertyPointerBinaryOperator{right, id}) ||
         InExpressions(BinaryByRightKind, right, PropertyPointerBinaryOperator{left, id});
}

std::string YOQExpressionVisitor::DumpText(TypeRegistry& registry) const {
  // Comes before the lists are read, since validation drops registrations whose types are unknown.
  registry.ValidateIfNeeded();
  TypeNames names(registry);

  // The registrations once, with their types as the registry names them.
  std::vector<Property> properties;
  for (auto const* link = registry.Properties().First(); link; link = link->NextLink()) {
    PropertyRegistration const* const record = link->Item();
    if (!record) continue;
    auto index = names.Of(record->indexTypeName);
    auto parent = names.Of(record->objectTypeName);
    auto result = names.Of(record->resultTypeName);
    // One unknown type is enough to leave the registration out. An empty name is a value here and
    // passes, so properties of the world are kept.
    if (!index || !parent || !result) continue;
    properties.push_back(Property{Text(record->singular), Text(record->plural), *index, *parent, *result});
  }
  std::vector<Cast> casts;
  for (auto const* link = registry.Casts().First(); link; link = link->NextLink()) {
    CastRegistration const* const record = link->Item();
    if (!record) continue;
    auto source = names.Of(record->operandTypeName);
    auto result = names.Of(record->resultTypeName);
    if (!source || !result) continue;
    casts.push_back(Cast{Text(record->phrase), *source, *result});
  }
  std::vector<Unary> unaries;
  for (auto const* link = registry.UnaryOperators().First(); link; link = link->NextLink()) {
    UnaryOperatorRegistration const* const record = link->Item();
    if (!record) continue;
    auto operand = names.Of(record->operandTypeName);
    auto result = names.Of(record->resultTypeName);
    if (!operand || !result) continue;
    unaries.push_back(Unary{record->operatorID, *operand, *result});
  }
  std::vector<Binary> binaries;
  for (auto const* link = registry.BinaryOperators().First(); link; link = link->NextLink()) {
    BinaryOperatorRegistration const* const record = link->Item();
    if (!record) continue;
    auto left = names.Of(record->leftTypeName);
    auto right = names.Of(record->rightTypeName);
    auto result = names.Of(record->resultTypeName);
    if (!left || !right || !result) continue;
    binaries.push_back(Binary{record->accessor.operatorID, *left, *right, *result});
  }

  // The used types the registry knows under a name, with their bases.
  std::map<std::string, std::string> types;
  // Record adds the types that something was applied to, not the results. A type that was merely a
  // final answer gets no section of its own.
  for (std::string const& name : m_usedTypes) {
    // The world has no name to head a section with; its properties are listed separately further
    // down.
    if (name.empty()) continue;
    GuardType const* const type = registry.MutableLookup(name.c_str());
    if (!type) continue;
    types.emplace(NameOf(type), NameOf(type->Parent()));
  }

  // Each type's section looks only at the registrations that name it: thousands of phrases
  // against every used type would cost more than the questions took.
  ByType<Property> propertiesByResult, propertiesByParent;
  // A registration is indexed under its result and its parent independently, and only where that
  // type will get a section. The world is not in types, so its properties appear here by result
  // alone.
  for (Property const& p : properties) {
    if (types.count(p.result)) propertiesByResult[p.result].push_back(&p);
    if (types.count(p.parent)) propertiesByParent[p.parent].push_back(&p);
  }
  ByType<Cast> castsByResult, castsBySource;
  for (Cast const& c : casts) {
    if (types.count(c.result)) castsByResult[c.result].push_back(&c);
    if (types.count(c.source)) castsBySource[c.source].push_back(&c);
  }
  ByType<Unary> unariesByResult, unariesByOperand;
  for (Unary const& u : unaries) {
    if (types.count(u.result)) unariesByResult[u.result].push_back(&u);
    if (types.count(u.operand)) unariesByOperand[u.operand].push_back(&u);
  }
  ByType<Binary> binariesByResult, binariesByLeft;
  for (Binary const& b : binaries) {
    if (types.count(b.result)) binariesByResult[b.result].push_back(&b);
    if (types.count(b.left)) binariesByLeft[b.left].push_back(&b);
  }
  // Returns the list by value, empty when the type has no entry, so the loops below need no check.
  // Just pointers are copied.
  auto const of = [](auto const& byType, std::string const& name) {
    auto const found = byType.find(name);
    return found == byType.end() ? decltype(found->second)() : found->second;
  };

  std::string out = "Types & Derived Types {<typename> [(derives from <basetypename>]}\n";
  std::set<std::string> lines;
  // A tab follows "derives from" in this list, whereas the section headings below have a space
  // there.
  for (auto const& [name, base] : types) lines.insert("\t" + name + (base.empty() ? "" : " (derives from\t" + base + ")"));
  WriteSorted(out, lines);

  out += "\nCreation techniques & properties of each type:\n";
  for (auto const& [name, base] : types) {
    out += "\n  Type <" + name + ">" + (base.empty() ? "" : " (derives from " + base + ")") + "\n";
    out += "\t  Creation of <" + name + ">: { key phrase, plural keyword, form}\n";
    lines.clear();
    for (Property const* p : of(propertiesByResult, name)) {
      // The index chose registrations that could give this type; this test keeps those that a
      // question really used to get it.
      if (!PropertyRegistrationInCreationsMap(name, p->parent, p->singular, p->plural)) continue;
      // The world has no type name to put after "of", so the line drops that part and marks the
      // form instead: "item <integer>, items, NumberedGlobal".
      if (p->parent.empty()) {
        lines.insert("\t\t" + p->singular + IndexPart(p->index) + ", " + p->plural + ", " + Form(p->index) + "Global");
      } else {
        lines.insert("\t\t" + p->singular + IndexPart(p->index) + " of <" + p->parent + ">, " + p->plural + ", " +
                     Form(p->index));
      }
    }
    for (Cast const* c : of(castsByResult, name)) {
      if (CastRegistrationInCreationsMap(name, c->source, c->phrase))
        lines.insert("\t\t<" + c->source + "> as " + c->phrase + ", , Cast");
    }
    // The line shows "-" whatever the operator number is, so unary operators with the same operand
    // and result types merge into one line.
    for (Unary const* u : of(unariesByResult, name)) {
      if (UnaryRegistrationInCreationsMap(name, u->operand, u->id))
        lines.insert("\t\t- <" + u->operand + ">, , UnaryOperator");
    }
    for (Binary const* b : of(binariesByResult, name)) {
      if (BinaryRegistrationInCreationsMap(name, b->left, b->id, b->right))
        lines.insert("\t\t<" + b->left + "> " + BinaryOperatorID::Symbol(b->id) + " <" + b->right +
                     ">, , BinaryOperator");
    }
    WriteSorted(out, lines);

    out += "\t  Properties of <" + name + ">: { key phrase, plural keyword, form, <result type>}\n";
    lines.clear();
    for (Property const* p : of(propertiesByParent, name)) {
      if (PropertyRegistrationInExpressionsMap(name, p->singular, p->plural))
        lines.insert("\t\t" + p->singular + IndexPart(p->index) + " of <" + name + ">, " + p->plural + ", " +
                     Form(p->index) + ", <" + p->result + ">");
    }
    for (Cast const* c : of(castsBySource, name)) {
      if (CastRegistrationInExpressionsMap(name, c->phrase))
        lines.insert("\t\t<" + name + "> as " + c->phrase + ", , Cast, <" + c->result + ">");
    }
    for (Unary const* u : of(unariesByOperand, name)) {
      if (UnaryRegistrationInExpressionsMap(name, u->id))
        lines.insert("\t\t- <" + name + ">, , UnaryOperator, <" + u->result + ">");
    }
    // Binary operators are listed under their left operand's type; the right one is named within
    // the line.
    for (Binary const* b : of(binariesByLeft, name)) {
      if (BinaryRegistrationInExpressionMap(name, b->id, b->right))
        lines.insert("\t\t<" + name + "> " + BinaryOperatorID::Symbol(b->id) + " <" + b->right +
                     ">, , BinaryOperator, <" + b->result + ">");
    }
    WriteSorted(out, lines);
  }

  out += "\nProperties of World { key phrase, plural keyword, form, <result type>}:\n";
  lines.clear();
  for (Property const& p : properties) {
    if (!p.parent.empty()) continue;
    // The phrase alone decides, so all world registrations sharing a used phrase are listed,
    // whatever their index or result type.
    if (m_worldPhrases.count(p.singular) == 0 && m_worldPhrases.count(p.plural) == 0) continue;
    lines.insert("  " + p.singular + IndexPart(p.index) + ", " + p.plural + ", " + Form(p.index) + "Global, <" +
                 p.result + ">");
  }
  WriteSorted(out, lines);
  out += '\n';

  out += "\nKeywords { singular, plural, <creates a>, <from a>, form}:\n";
  lines.clear();
  // Goes through every registration, not just those of types with a section, so used properties of
  // the world are included. Operators have no keyword and do not appear in this list.
  for (Property const& p : properties) {
    if (!PropertyRegistrationInExpressionsMap(p.parent, p.singular, p.plural)) continue;
    if (p.parent.empty()) {
      lines.insert("      " + p.singular + ", " + p.plural + ", <" + p.result + ">, world , " + Form(p.index) +
                   "Global");
    } else {
      lines.insert("      " + p.singular + ", " + p.plural + ", <" + p.result + ">, <" + p.parent + ">, " +
                   Form(p.index));
    }
  }
  for (Cast const& c : casts) {
    if (CastRegistrationInExpressionsMap(c.source, c.phrase))
      lines.insert("      as " + c.phrase + ", , <" + c.result + ">, <" + c.source + ">, Cast");
  }
  WriteSorted(out, lines);
  out += '\n';
  out += '\n';
  return out;
}

void YOQExpressionVisitor::WriteDump(TypeRegistry& registry) {
  if (m_output < 0) return;
  // The descriptor leaves the member first, so whatever happens next, neither the destructor nor a
  // second call can close or write it again. From here on this function must close it on every
  // path.
  int const output = m_output;
  m_output = -1;
  std::string text;
  try {
    text = DumpText(registry);
  } catch (...) {
    ::close(output);
    throw;
  }
  std::size_t done = 0;
  // write may take less than it was offered. Of 10000 bytes with 4096 taken, the next call starts
  // at offset 4096 and offers 5904.
  while (done < text.size()) {
    ssize_t const n = ::write(output, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    // A return of zero sets no errno and makes no progress, so it is reported as EIO instead of
    // being tried forever.
    if (n <= 0) {
      // Saved before close, which may overwrite errno.
      int const error = n < 0 ? errno : EIO;
      ::close(output);
      throw InspectorsDumpNotWritten(m_path, error);
    }
    done += static_cast<std::size_t>(n);
  }
  // Some file systems report a failed write only at close, so its result counts as well. An
  // interrupted close is not treated as a lost dump.
  if (::close(output) != 0 && errno != EINTR) throw InspectorsDumpNotWritten(m_path, errno);
}
