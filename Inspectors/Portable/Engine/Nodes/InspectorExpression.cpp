#include "Inspectors/Portable/Engine/Nodes/InspectorExpression.h"

#include <bit>
#include <exception>
#include <optional>
#include <string_view>
#include <vector>

#include "Core/Parsing/Parser.h"
#include "Inspectors/Portable/Engine/EngineContext.h"
#include "Inspectors/Portable/Engine/EngineErrors.h"
#include "Inspectors/Portable/Engine/GuardType.h"
#include "Inspectors/Portable/Engine/InspectorCache.h"
#include "Inspectors/Portable/Engine/InspectorContext.h"
#include "Inspectors/Portable/Engine/Nodes/PropertyExpression.h"
#include "Inspectors/Portable/Engine/RegistryErrors.h"
#include "Inspectors/Portable/Engine/TypeRegistry.h"

namespace {

// What nodes and inspectors reach without arguments while the expression works: its host
// context, and its arena for their results. A context that is current already (as none is,
// for a host that passes none) is left as it stands: installing and restoring it would change
// nothing but the interrupter found for it, which holds for the same context afterwards too.
class Installed {
 public:
  Installed(InspectorContext const* context, StackAllocatorBase& arena) : m_allocator(arena) {
    if (context != zln_detail::currentContext) m_context.emplace(context);
  }

 private:
  std::optional<InspectorContextMaintainer> m_context;
  InspectorAllocatorProvider m_allocator;
};

// InspectorAllocatorProvider with the previous arena kept where the caller says.
class LentArena {
 public:
  LentArena(StackAllocatorBase& arena, StackAllocatorBase*& previous) noexcept : m_previous(previous) {
    previous = zln_detail::currentAllocator;
    zln_detail::currentAllocator = &arena;
  }
  ~LentArena() { zln_detail::currentAllocator = m_previous; }
  LentArena(LentArena const&) = delete;
  LentArena& operator=(LentArena const&) = delete;

 private:
  StackAllocatorBase*& m_previous;
};

[[noreturn, gnu::noinline]] void RegistryChanged(std::uint64_t bound, TypeRegistry const& current) {
  throw RegistryChangedSinceBinding(bound, current.Generation());
}

// Throws RegistryChangedSinceBinding when the registry the tree was bound against has been
// validated again, or another engine context is current: the nodes' types and accessors would
// then point into freed tables.
void CheckBoundRegistry(ExpressionHolder const& holder) {
  // The unvalidated view: asking for the validated one could validate, freeing the tables the
  // tree points into before the check could refuse it. Generations of different registries are
  // unrelated, so another registry is a change as well; the bound one is read only once it is
  // known to be the current one, and so alive.
  TypeRegistry const& registry = GetEngineContext().GetUnvalidatedTypeRegistry();
  if (&registry != holder.BoundRegistry() || registry.Generation() != holder.BoundGeneration()) {
    RegistryChanged(holder.BoundGeneration(), registry);
  }
}

ConstData NameBytes(char const* name) { return name ? ConstData(std::string_view(name)) : ConstData(); }

GuardType const* LookUpType(char const* name) {
  if (!name) return nullptr;
  return GetEngineContext().GetTypeRegistry().MutableLookup(name);
}

}  // namespace

inline std::uint64_t InspectorExpression::StreamStamp() {
  return zln_detail::contextInstallations + zln_detail::registryResets.load(std::memory_order_acquire);
}

std::uint64_t InspectorExpression::CheckRegistry() {
  // Taken first: a reset after it, even one that this check still misses, changes the count
  // that the next value compares.
  std::uint64_t const resets = zln_detail::registryResets.load(std::memory_order_acquire);
  CheckBoundRegistry(m_holder);
  m_checkedEngine = zln_detail::currentEngineContext;
  m_checkedResets = resets;
  return zln_detail::contextInstallations + resets;
}

inline std::uint64_t InspectorExpression::CheckRegistryAgain() {
  // The same installed context has the same registry (a context's registry goes only with
  // the context, and that reset is counted); no context installed means the global one, which
  // exists once checked and never goes. A registry unchanged since then has its generation.
  std::uint64_t const resets = zln_detail::registryResets.load(std::memory_order_acquire);
  if (zln_detail::currentEngineContext != m_checkedEngine || resets != m_checkedResets) [[unlikely]] {
    return CheckRegistry();
  }
  return zln_detail::contextInstallations + resets;
}

void InspectorExpression::ArmStream(PropertyExpression& property, std::uint64_t stamp,
                                    PropertyExpression*& armed, bool installs) {
  // A thread's first stream gives its count a start of its own (the stamp moves with it), so
  // that another thread's count never meets this one's.
  stamp += zln_detail::SeparatedContextInstallations();
  // Installing the host context and removing it again counts twice.
  if (installs) stamp += 2;
  // A stamp that moved since the check (the inspector installed a context of its own, or a
  // registry was reset meanwhile) leaves the next value to the full checks.
  if (property.HasValue() && property.IteratingPlainValues() &&
      (m_context != zln_detail::currentContext) == installs && StreamStamp() == stamp) {
    armed = &property;
    m_streamStamp = stamp;
    m_streamDriver = property.Driver();
  }
}

InspectorExpression::InspectorExpression(InspectorContext const* context)
    : m_automaton(m_holder), m_parser(m_automaton), m_lexer(m_parser), m_context(context) {
  m_lexer.Start();
}

InspectorExpression::~InspectorExpression() {
  try {
    ClearValue();
  } catch (...) {
    // Deleting mid-evaluation must not fail, even when the abandoned operand was not unique.
  }
}

void InspectorExpression::AddText(UStringRef<UTF8> const& text) { AddText(ConstData(text.begin(), text.end())); }

void InspectorExpression::AddText(ConstData text) {
  if (m_state != State::Receiving) throw InspectorExpressionNotReady();
  InspectorContextMaintainer const installed(m_context);
  try {
    m_lexer.Receive(text);
  } catch (...) {
    m_state = State::Broken;
    throw;
  }
}

void InspectorExpression::EndText() {
  if (m_state != State::Receiving) throw InspectorExpressionNotReady();
  InspectorContextMaintainer const installed(m_context);
  try {
    m_lexer.ReceiveEnd();
    if (!m_parser.Finished() || !m_holder.Root()) throw ParsingFailure();
  } catch (...) {
    m_state = State::Broken;
    throw;
  }
  m_uncoercedRoot = m_holder.Root();
  m_valueMark = m_holder.Arena().FreePointer();
  m_state = State::Ended;
  ForgetRegistryCheck();
  RootChanged();
}

void InspectorExpression::RootChanged() {
  StopShortPaths();
  auto* const property = dynamic_cast<PropertyExpression*>(m_holder.Root());
  m_rootProperty = property && property->Plural() ? property : nullptr;
}

Expression& InspectorExpression::ReadyRoot() const {
  // Before a successful end the holder's root is a partial, unbound subtree (or nothing).
  if (m_state != State::Ended || !m_holder.Root()) throw InspectorExpressionNotReady();
  return *m_holder.Root();
}

bool InspectorExpression::Singular() const { return !ReadyRoot().Plural(); }

bool InspectorExpression::Plural() const { return ReadyRoot().Plural(); }

bool InspectorExpression::Inherits(char const* typeName) const {
  GuardType const* const rootType = ReadyRoot().Type();
  GuardType const* const wanted = LookUpType(typeName);
  return rootType && wanted && rootType->InheritsFrom(*wanted);
}

void InspectorExpression::Coerce(char const* typeName, char const* conversionName) {
  ReadyRoot();
  GuardType const* const target = LookUpType(typeName);
  if (!target) throw OperationNotDefined(NameBytes(typeName));
  // The conversion goes below the value mark with the rest of the tree, so the memory of any
  // evaluation in progress must be given back first.
  ClearValue();
  ForgetRegistryCheck();
  {
    Installed const installed(m_context, m_holder.Arena());
    // Noted again once the coercion is in place; a coercion that fails may have changed it.
    m_rootProperty = nullptr;
    m_holder.Coerce(*target, NameBytes(conversionName));
  }
  m_valueMark = m_holder.Arena().FreePointer();
  RootChanged();
}

void InspectorExpression::CoerceTuple(ConstData const* memberTypeNames, std::size_t memberCount, char const* typeName,
                                      char const* conversionName) {
  ReadyRoot();
  GuardType const* const target = LookUpType(typeName);
  if (!target) throw OperationNotDefined(NameBytes(typeName));
  TypeRegistry& registry = GetEngineContext().GetTypeRegistry();
  std::vector<GuardType const*> memberTargets;
  memberTargets.reserve(memberCount + 1);
  // An unknown name stays as an empty entry rather than failing: the caller's list of accepted
  // member types may name types that this build does not register.
  for (std::size_t i = 0; i < memberCount; ++i) memberTargets.push_back(registry.MutableLookup(memberTypeNames[i]));
  // Every tuple chain ends in the world type, which no cast could or should convert.
  memberTargets.push_back(registry.WorldType());
  ClearValue();
  ForgetRegistryCheck();
  {
    Installed const installed(m_context, m_holder.Arena());
    // Noted again once the coercion is in place; a coercion that fails may have changed it.
    m_rootProperty = nullptr;
    m_holder.CoerceTuple(memberTargets, *target, NameBytes(conversionName));
  }
  m_valueMark = m_holder.Arena().FreePointer();
  RootChanged();
}

char const* InspectorExpression::PrecoercionTypeName() const {
  ReadyRoot();
  return m_uncoercedRoot->Type()->Name();
}

char const* InspectorExpression::PrecoercionRootTypeName() const {
  ReadyRoot();
  GuardType const* type = m_uncoercedRoot->Type();
  while (type->Parent()) type = type->Parent();
  return type->Name();
}

char const* InspectorExpression::TypeName() const { return ReadyRoot().Type()->Name(); }

void InspectorExpression::ClearValue() {
  StopShortPaths();
  // A new evaluation reads the clock and the dependencies afresh.
  m_checkBasis.known = false;
  m_checkBasis.mask = CheckWordBasis::kNoMask;
  m_checkBasis.dividedMask = CheckWordBasis::kNoMask;
  m_checkBasis.dividedByteMask = CheckWordBasis::kNoMask;
  if (m_state != State::Ended) return;
  Expression& root = *m_holder.Root();
  if (root.HasValue()) {
    Installed const installed(m_context, m_holder.Arena());
    Expression::ThrowError(root.Stop());
  }
  if (m_valueMark) m_holder.Arena().ReleaseTo(m_valueMark);
}

void const* InspectorExpression::Deliver(Expression::Error code, bool first) {
  Expression::ThrowError(code);
  Expression& root = *m_holder.Root();
  if (root.Plural()) return root.Value();
  if (first) {
    if (!root.HasValue()) throw ArgumentDoesNotExist();
    return root.Value();
  }
  if (root.HasValue()) {
    try {
      root.Stop();
    } catch (...) {
      // The second value is the failure to report; what the stop adds says nothing more.
    }
    throw ArgumentNotUnique();
  }
  return nullptr;
}

void const* InspectorExpression::FirstValue() {
  Expression& root = ReadyRoot();
  ClearValue();
  std::uint64_t const stamp = CheckRegistry();
  void const* value;
  {
    Installed const installed(m_context, m_holder.Arena());
    value = Deliver(root.GetFirst(), true);
  }
  // A root property is the ready root.
  if (m_rootProperty) {
    bool const installs = m_context != zln_detail::currentContext;
    ArmStream(*m_rootProperty, stamp, installs ? m_installingStream : m_streaming, installs);
  }
  return value;
}

void const* InspectorExpression::NextValue() {
  // The usual value of a stream over a root property: everything the full path checks was
  // found in place at the previous value, and one comparison of the stamp tells that neither
  // context of the thread changed nor a registry was reset since.
  if (PropertyExpression* const property = m_streaming) {
    if (StreamStamp() == m_streamStamp) [[likely]] {
      // A stream's values come without the singular checks.
      return NextStreamedValue(
          *property, m_streaming, [] {}, [this, property] { return EndOfIteratedRun(*property); });
    }
  }
  return NextValueChecking();
}

inline bool InspectorExpression::IterateOrStop(PropertyExpression& property, PropertyExpression*& stream) {
  try {
    return property.NextIteratedValue(m_streamDriver);
  } catch (...) {
    // The property stopped: the full path finds it so.
    stream = nullptr;
    throw;
  }
}

template <typename TakeValue, typename End>
inline void const* InspectorExpression::NextStreamedValue(PropertyExpression& property,
                                                          PropertyExpression*& stream, TakeValue takeValue,
                                                          End end) {
  LentArena const allocator(m_holder.Arena(), m_lenderAllocator);
  if (IterateOrStop(property, stream)) [[likely]] {
    takeValue();
    return property.Value();
  }
  return end();
}

template <typename Finish>
inline void const* InspectorExpression::EndOfRun(PropertyExpression& property, PropertyExpression*& stream,
                                                 Finish finish) {
  stream = nullptr;
  // The short path was taken under this stamp, with the host context current.
  std::uint64_t const stamp = m_streamStamp;
  Expression::Error const code = finish();
  if (code == Expression::NoError) ArmStream(property, stamp, stream);
  return Deliver(code, false);
}

void const* InspectorExpression::EndOfIteratedRun(PropertyExpression& property) {
  return EndOfRun(property, m_streaming, [&property] { return property.FinishIteratedRun(); });
}

template <typename TakeValue, typename Finish>
inline void const* InspectorExpression::NextInstalledValue(PropertyExpression& property,
                                                           PropertyExpression*& stream, TakeValue takeValue,
                                                           Finish finish) {
  void const* value;
  {
    Installed const installed(m_context, m_holder.Arena());
    if (IterateOrStop(property, stream)) {
      takeValue();
      value = property.Value();
    } else {
      // The next value, if any, takes the full path.
      stream = nullptr;
      value = Deliver(finish(), false);
    }
  }
  m_streamStamp += 2;
  return value;
}

void const* InspectorExpression::NextValueChecking() {
  // The short path for a caller that leaves the host context to the expression: the same as
  // NextValue's, inside the installation that NextValueInstalling would make.
  if (PropertyExpression* const property = m_installingStream; property && StreamStamp() == m_streamStamp) {
    return NextInstalledValue(
        *property, m_installingStream, [] {}, [property] { return property->FinishIteratedRun(); });
  }
  StopShortPaths();
  // A root property is noted only once the text ended, so it is the ready root.
  if (PropertyExpression* const property = m_rootProperty) {
    if (!property->HasValue()) return nullptr;
    std::uint64_t const stamp = CheckRegistryAgain();
    if (m_context != zln_detail::currentContext) {
      void const* const value = NextValueInstalling(*property);
      if (value) ArmStream(*property, stamp, m_installingStream, true);
      return value;
    }
    InspectorAllocatorProvider const allocator(m_holder.Arena());
    Expression::Error const code = property->GetNextDirect();
    // A stream's values come without the singular checks.
    if (code == Expression::NoError) {
      ArmStream(*property, stamp, m_streaming);
      return property->Value();
    }
    return Deliver(code, false);
  }
  return NextValueOfRoot();
}

void const* InspectorExpression::NextValueOfRoot() {
  Expression& root = ReadyRoot();
  // Past the end of a stream, or with no evaluation begun, there is nothing to continue.
  if (!root.HasValue()) return nullptr;
  CheckRegistryAgain();
  if (m_context != zln_detail::currentContext) return NextValueInstalling(root);
  // The context is current already: only the arena is provided, as Installed would.
  InspectorAllocatorProvider const allocator(m_holder.Arena());
  Expression::Error const code = root.GetNext();
  // The usual case of a stream, without the singular checks.
  if (code == Expression::NoError && root.Plural()) return root.Value();
  return Deliver(code, false);
}

void const* InspectorExpression::NextValueInstalling(Expression& root) {
  Installed const installed(m_context, m_holder.Arena());
  Expression::Error const code = root.GetNext();
  if (code == Expression::NoError && root.Plural()) return root.Value();
  return Deliver(code, false);
}

inline void InspectorExpression::CombineFingerprint(InspectionFingerprint& fingerprint, std::uint32_t path,
                                                    std::uint32_t decisions,
                                                    Fingerprinter const& fingerprinter) {
  // Decisions beyond the word's 32 bits have fallen off its top: the path cannot be followed.
  if (decisions > 32) {
    fingerprint = InspectionFingerprint::NotFingerprintable();
    return;
  }
  std::uint32_t const sum = fingerprint.sum + fingerprinter.Sum();
  std::uint32_t const mask = fingerprint.dependencyMask | fingerprinter.DependencyMask();
  // The check word is asked for after every value; the clock and the dependencies are read
  // once per evaluation (again only when the mask grows).
  if (mask != m_checkBasis.mask) [[unlikely]] {
    NoteCheckBasis(mask);
  }
  fingerprint =
      InspectionFingerprint{path, sum, mask, m_checkBasis.clock.Word(sum + m_checkBasis.dependencySum)};
}

inline void InspectorExpression::CombineValueHash(InspectionFingerprint& fingerprint,
                                                  Fingerprinter const& fingerprinter) {
  std::uint32_t const sum = fingerprint.sum + fingerprinter.Sum();
  std::uint32_t const mask = fingerprint.dependencyMask | fingerprinter.DependencyMask();
  if (mask != m_checkBasis.dividedMask) [[unlikely]] {
    CombineValueHashNoting(fingerprint, sum, mask);
    return;
  }
  // The words one by one: the path is unchanged.
  fingerprint.sum = sum;
  fingerprint.dependencyMask = mask;
  fingerprint.check = m_checkBasis.clock.DividedWord(sum + m_checkBasis.dependencySum);
}

void InspectorExpression::CombineValueHashNoting(InspectionFingerprint& fingerprint, std::uint32_t sum,
                                                 std::uint32_t mask) {
  if (mask != m_checkBasis.mask) NoteCheckBasis(mask);
  fingerprint.sum = sum;
  fingerprint.dependencyMask = mask;
  fingerprint.check = m_checkBasis.clock.Word(sum + m_checkBasis.dependencySum);
}

void InspectorExpression::NoteCheckBasis(std::uint32_t mask) {
  if (!m_checkBasis.known) {
    m_checkBasis.clock = CheckWordClock(Instant::Now());
    m_checkBasis.known = true;
  }
  m_checkBasis.mask = mask;
  m_checkBasis.dividedMask = m_checkBasis.clock.Divided() ? mask : CheckWordBasis::kNoMask;
  m_checkBasis.dividedByteMask =
      (mask & Fingerprinter::kByteDataBit) != 0 ? m_checkBasis.dividedMask : CheckWordBasis::kNoMask;
  m_checkBasis.dependencySum = DependencySumIn(mask, m_context);
}

void const* InspectorExpression::FirstValueWithFingerprint(InspectionFingerprint& fingerprint) {
  Expression& root = ReadyRoot();
  ClearValue();
  std::uint64_t const stamp = CheckRegistry();
  void const* value;
  {
    Installed const installed(m_context, m_holder.Arena());
    if ((fingerprint.IsEmpty() || fingerprint.path != 0) && root.Fingerprintable()) {
      std::uint32_t path = fingerprint.path;
      EvaluationPathWriter writer(path);
      // The marker bit shows where the recorded decisions begin.
      writer << true;
      Fingerprinter fingerprinter;
      Expression::Error const code = root.GetFirstWithFingerprint(fingerprinter, writer);
      CombineFingerprint(fingerprint, writer.Word(), writer.Count(), fingerprinter);
      value = Deliver(code, true);
    } else {
      fingerprint = InspectionFingerprint::NotFingerprintable();
      value = Deliver(root.GetFirst(), true);
    }
  }
  // A root property is the ready root.
  if (m_rootProperty && m_rootProperty->HashesValuesOnly()) {
    bool const installs = m_context != zln_detail::currentContext;
    ArmStream(*m_rootProperty, stamp, installs ? m_installingHashedStream : HashedStream(*m_rootProperty),
              installs);
  }
  return value;
}

inline void const* InspectorExpression::ContinueWithFingerprint(Expression& root, InspectionFingerprint& fingerprint) {
  Expression::Error code;
  if (fingerprint.path != 0 || fingerprint.IsEmpty()) {
    Fingerprinter fingerprinter;
    if (m_rootProperty && m_rootProperty->HashesValuesOnly()) {
      // The usual stream: no decision joins the path, so the writer and its count can stay away
      // (the path's bits, at most 32, can always be followed).
      code = m_rootProperty->GetNextHashingValue(fingerprinter);
      CombineValueHash(fingerprint, fingerprinter);
    } else {
      std::uint32_t path = fingerprint.path;
      EvaluationPathWriter writer(path);
      code = root.GetNextWithFingerprint(fingerprinter, writer);
      CombineFingerprint(fingerprint, writer.Word(), writer.Count(), fingerprinter);
    }
  } else {
    code = root.GetNext();
  }
  // The usual case of a stream, without the singular checks.
  if (code == Expression::NoError && root.Plural()) return root.Value();
  return Deliver(code, false);
}

void const* InspectorExpression::NextValueWithFingerprint(InspectionFingerprint& fingerprint) {
#if ZLN_CRC24_CARRYLESS
  // NextValue's short path for a stream of integers, whose hash joins the fingerprint. Whether
  // the fingerprint follows the evaluation's path is asked only where its mask is not the one
  // noted (HashIntegerNoting): a mask with the byte-data bit comes from a hashed value, and a
  // fingerprint with such a mask has a path.
  if (PropertyExpression* const property = m_integerHashedStream) {
    if (StreamStamp() == m_streamStamp) [[likely]] {
      m_streamFingerprint = &fingerprint;
      return NextStreamedValue(
          *property, m_integerHashedStream,
          [this, property] { HashIntegerInto(*m_streamFingerprint, *property); },
          [this, property] { return EndOfIntegerHashedRun(*property, *m_streamFingerprint); });
    }
  }
#endif
  return NextValueWithFingerprintChecking(fingerprint);
}

PropertyExpression*& InspectorExpression::HashedStream(PropertyExpression const& property) {
#if ZLN_CRC24_CARRYLESS
  if (property.HashesIntegers() && zln_detail::crc24Carryless) return m_integerHashedStream;
#endif
  return m_hashedStreaming;
}

#if ZLN_CRC24_CARRYLESS
inline void InspectorExpression::HashIntegerInto(InspectionFingerprint& fingerprint,
                                                 PropertyExpression& property) {
  if (fingerprint.dependencyMask != m_checkBasis.dividedByteMask) [[unlikely]] {
    HashIntegerNoting(fingerprint, property);
    return;
  }
  // The mask stays: it holds the byte-data bit already.
  std::uint32_t const sum =
      fingerprint.sum + StreamedIntegerCRC(*static_cast<integer const*>(property.Value()));
  fingerprint.sum = sum;
  fingerprint.check = m_checkBasis.clock.DividedWord(sum + m_checkBasis.dependencySum);
}
#endif

void const* InspectorExpression::EndOfIntegerHashedRun(PropertyExpression& property,
                                                       InspectionFingerprint& fingerprint) {
  if (fingerprint.path == 0 && !fingerprint.IsEmpty()) {
    return EndOfRun(property, m_integerHashedStream, [&property] { return property.FinishIteratedRun(); });
  }
  return EndOfRun(property, m_integerHashedStream,
                  [this, &property, &fingerprint] { return FinishHashedRun(property, fingerprint); });
}

Expression::Error InspectorExpression::FinishHashedRun(PropertyExpression& property,
                                                       InspectionFingerprint& fingerprint) {
  Fingerprinter fingerprinter;
  Expression::Error const code = property.FinishIteratedRun();
  if (code == Expression::NoError && property.HasValue()) property.HashValue(fingerprinter);
  CombineValueHash(fingerprint, fingerprinter);
  return code;
}

void const* InspectorExpression::EndOfHashedRun(PropertyExpression& property,
                                                InspectionFingerprint& fingerprint) {
  return EndOfRun(property, m_hashedStreaming,
                  [this, &property, &fingerprint] { return FinishHashedRun(property, fingerprint); });
}

inline void InspectorExpression::HashInto(InspectionFingerprint& fingerprint, PropertyExpression& property) {
  Fingerprinter fingerprinter;
  property.HashValue(fingerprinter);
  CombineValueHash(fingerprint, fingerprinter);
}

void InspectorExpression::HashIntegerNoting(InspectionFingerprint& fingerprint,
                                            PropertyExpression& property) {
  // As the full path: a fingerprint without a path, not the empty one, takes no hash.
  if (fingerprint.path == 0 && !fingerprint.IsEmpty()) return;
  HashInto(fingerprint, property);
}

void const* InspectorExpression::NextValueWithFingerprintChecking(InspectionFingerprint& fingerprint) {
  // NextValue's short path for other values, for a fingerprint that follows the evaluation's
  // path (as it does after a first value of such a root): the hash of the value joins it.
  if (PropertyExpression* const property = m_hashedStreaming;
      property && StreamStamp() == m_streamStamp && fingerprint.path != 0) {
    return NextStreamedValue(
        *property, m_hashedStreaming, [this, property, &fingerprint] { HashInto(fingerprint, *property); },
        [this, property, &fingerprint] { return EndOfHashedRun(*property, fingerprint); });
  }
  // As NextValueChecking's short path, with the hash.
  if (PropertyExpression* const property = m_installingHashedStream;
      property && StreamStamp() == m_streamStamp && fingerprint.path != 0) {
    return NextInstalledValue(
        *property, m_installingHashedStream,
        [this, property, &fingerprint] { HashInto(fingerprint, *property); },
        [this, property, &fingerprint] { return FinishHashedRun(*property, fingerprint); });
  }
  StopShortPaths();
  // A root property is noted only once the text ended, so it is the ready root.
  if (PropertyExpression* const property = m_rootProperty; property && property->HashesValuesOnly()) {
    if (!property->HasValue()) return nullptr;
    std::uint64_t const stamp = CheckRegistryAgain();
    if (fingerprint.path == 0 && !fingerprint.IsEmpty())
      return NextValueWithFingerprintInstalling(*property, fingerprint);
    if (m_context != zln_detail::currentContext) {
      void const* const value = NextValueWithFingerprintInstalling(*property, fingerprint);
      if (value) ArmStream(*property, stamp, m_installingHashedStream, true);
      return value;
    }
    // ContinueWithFingerprint for the usual stream, whose root, being a plural property, needs
    // none of the singular checks.
    InspectorAllocatorProvider const allocator(m_holder.Arena());
    Fingerprinter fingerprinter;
    Expression::Error const code = property->GetNextHashingValue(fingerprinter);
    CombineValueHash(fingerprint, fingerprinter);
    if (code == Expression::NoError) {
      ArmStream(*property, stamp, HashedStream(*property));
      return property->Value();
    }
    return Deliver(code, false);
  }
  return NextValueWithFingerprintOfRoot(fingerprint);
}

void const* InspectorExpression::NextValueWithFingerprintOfRoot(InspectionFingerprint& fingerprint) {
  Expression& root = ReadyRoot();
  if (!root.HasValue()) return nullptr;
  CheckRegistryAgain();
  if (m_context != zln_detail::currentContext) return NextValueWithFingerprintInstalling(root, fingerprint);
  // The context is current already: only the arena is provided, as Installed would.
  InspectorAllocatorProvider const allocator(m_holder.Arena());
  return ContinueWithFingerprint(root, fingerprint);
}

void const* InspectorExpression::NextValueWithFingerprintInstalling(Expression& root,
                                                                    InspectionFingerprint& fingerprint) {
  Installed const installed(m_context, m_holder.Arena());
  return ContinueWithFingerprint(root, fingerprint);
}

bool InspectorExpression::SeemsUnchanged(InspectionFingerprint const& fingerprint) {
  Expression& root = ReadyRoot();
  ClearValue();
  if (fingerprint.path == 0) return fingerprint.IsEmpty();
  Installed const installed(m_context, m_holder.Arena());
  if (fingerprint.check !=
      CheckWord(fingerprint.sum + DependencySumIn(fingerprint.dependencyMask, m_context), Instant::Now()))
    return false;
  CheckRegistry();
  std::uint32_t path = fingerprint.path;
  EvaluationPathReader reader(path);
  bool marker = false;
  reader >> marker;
  Fingerprinter fingerprinter;
  Expression::Error code = Expression::NoError;
  try {
    code = root.Fingerprint(fingerprinter, reader);
  } catch (EvaluationPathsDontMatch const&) {
    // The evaluation now takes other branches: its inputs changed.
    return false;
  }
  // A singular operand that lost or gained values means the inputs changed as well.
  if (code != Expression::NoError) return false;
  return fingerprinter.Sum() == fingerprint.sum && fingerprinter.DependencyMask() == fingerprint.dependencyMask;
}

void InspectorExpression::Reset() {
  // The expression is emptied even when stopping the abandoned evaluation fails; the failure is
  // still reported afterwards.
  std::exception_ptr failure;
  try {
    ClearValue();
  } catch (...) {
    failure = std::current_exception();
  }
  m_valueMark = nullptr;
  m_uncoercedRoot = nullptr;
  m_rootProperty = nullptr;
  m_state = State::Receiving;
  ForgetRegistryCheck();
  m_holder.Clear();
  m_lexer.Start();
  if (failure) std::rethrow_exception(failure);
}

void InspectorExpression::Accept(InspectorExpressionVisitor& visitor) const {
  if (m_state == State::Ended && m_holder.Root()) visitor.Visit(*m_holder.Root());
}

void InspectorExpressionVisitor::Visit(InspectorExpression const& expression) { expression.Accept(*this); }

// --- The flat interface -----------------------------------------------------------------------

InspectorExpression* Create_New_Inspector_Expression(InspectorContext const* context) {
  return new InspectorExpression(context);
}

void Add_Text_To_Inspector_Expression(InspectorExpression& expression, UStringRef<UTF8> const& text) {
  expression.AddText(text);
}

void End_Text_Of_Inspector_Expression(InspectorExpression& expression) { expression.EndText(); }

bool Is_Inspector_Expression_Singular(InspectorExpression const& expression) { return expression.Singular(); }

bool Is_Inspector_Expression_Plural(InspectorExpression const& expression) { return expression.Plural(); }

bool Does_Inspector_Expression_Inherit(InspectorExpression const& expression, char const* typeName) {
  return expression.Inherits(typeName);
}

void Coerce_Inspector_Expression(InspectorExpression& expression, char const* typeName, char const* conversionName) {
  expression.Coerce(typeName, conversionName);
}

void Coerce_Inspector_Tuple_Expression(InspectorExpression& expression, ConstData const* memberTypeNames,
                                       std::size_t memberCount, char const* typeName, char const* conversionName) {
  expression.CoerceTuple(memberTypeNames, memberCount, typeName, conversionName);
}

void Precoercion_Type_Name_Of_Inspector_Expression(InspectorExpression const& expression, ConstData* name) {
  *name = NameBytes(expression.PrecoercionTypeName());
}

void Precoercion_Root_Type_Name_Of_Inspector_Expression(InspectorExpression const& expression, ConstData* name) {
  *name = NameBytes(expression.PrecoercionRootTypeName());
}

void Type_Name_Of_Inspector_Expression(InspectorExpression const& expression, ConstData* name) {
  *name = NameBytes(expression.TypeName());
}

void const* First_Value_Of_Inspector_Expression(InspectorExpression& expression) { return expression.FirstValue(); }

void const* Next_Value_Of_Inspector_Expression(InspectorExpression& expression) { return expression.NextValue(); }

void const* First_Value_Of_Inspector_Expression_With_Fingerprint(InspectorExpression& expression,
                                                                 InspectionFingerprint* fingerprint) {
  return expression.FirstValueWithFingerprint(*fingerprint);
}

void const* Next_Value_Of_Inspector_Expression_With_Fingerprint(InspectorExpression& expression,
                                                                InspectionFingerprint* fingerprint) {
  return expression.NextValueWithFingerprint(*fingerprint);
}

bool Inspector_Expression_Seems_Unchanged(InspectorExpression& expression, InspectionFingerprint const* fingerprint) {
  return expression.SeemsUnchanged(*fingerprint);
}

bool Fingerprint_Seems_Unchanged(InspectionFingerprint const* fingerprint, InspectorContext const* context) {
  return SeemsUnchanged(*fingerprint, context);
}

void Reset_Inspector_Expression(InspectorExpression& expression) { expression.Reset(); }

void Delete_Inspector_Expression(InspectorExpression* expression) { delete expression; }

void Clear_Inspector_Caches(InspectorContext const* context, bool all) {
  InspectorContextMaintainer const installed(context);
  ClearInspectorCaches(all);
}

void Set_Inspector_Blacklist(ConstData text, InspectorBlacklistLog* log, EngineContext* engine) {
  EngineContext const& chosen = engine ? *engine : GetEngineContext();
  chosen.GetTypeRegistry().SetBlacklist(text, log);
}
