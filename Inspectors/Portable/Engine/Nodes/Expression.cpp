#include "Inspectors/Portable/Engine/Nodes/Expression.h"

#include <bit>
#include <cstring>

#include "Inspectors/Portable/Engine/EngineContext.h"
#include "Inspectors/Portable/Engine/EngineErrors.h"
#include "Inspectors/Portable/Engine/Fingerprinter.h"
#include "Inspectors/Portable/Engine/GuardType.h"
#include "Inspectors/Portable/Engine/Nodes/CastExpression.h"
#include "Inspectors/Portable/Engine/Nodes/OperandDrive.h"
#include "Inspectors/Portable/Engine/Nodes/TupleExpression.h"
#include "Inspectors/Portable/Engine/TypeRegistry.h"

namespace {

// A fingerprinter whose sum is zero and whose mask is only the byte-data bit. Fingerprinter
// offers no call that sets that bit alone (Accumulate also adds the CRC of the bytes, which for
// no bytes is the CRC's initial value), so the sum that Accumulate adds is brought back to zero
// with eight constants: sum * 17^8 + D = 0 (mod 2^32), D written in base 17. Combining with it
// then marks a fingerprint as holding hashed values without changing its sum.
Fingerprinter MakeHashedValuesMark() {
  Fingerprinter mark;
  mark.Accumulate(ConstData());
  std::uint32_t power = 1;
  for (int i = 0; i < 8; ++i) power *= 17u;
  // 2^32 < 17^8, so the remainder needs eight base-17 digits at most.
  std::uint64_t remainder = std::uint32_t(0u - mark.Sum() * power);
  unsigned char digits[8];
  for (int i = 7; i >= 0; --i) {
    digits[i] = static_cast<unsigned char>(remainder % 17);
    remainder /= 17;
  }
  for (unsigned char digit : digits) mark.AccumulateConstant(digit);
  return mark;
}

}  // namespace

// --- Evaluation paths -------------------------------------------------------------------------

EvaluationPathReader::EvaluationPathReader(std::uint32_t& word) noexcept : m_word(word) {
  if (m_word != 0) m_word <<= std::countl_zero(m_word);
}

EvaluationPathReader& EvaluationPathReader::operator>>(bool& decision) noexcept {
  decision = (m_word & 0x80000000u) != 0;
  m_word <<= 1;
  return *this;
}

// --- Expression -------------------------------------------------------------------------------

Expression::~Expression() = default;

void Expression::DropSettled() noexcept { DropValue(); }

void const* const* Expression::ValueSlot() const { return nullptr; }

void Expression::MarkHashedValues(Fingerprinter& fingerprinter) {
  static Fingerprinter const mark = MakeHashedValuesMark();
  fingerprinter.Combine(mark);
}

void Expression::FingerprintValue(Fingerprinter& fingerprinter, GuardType const* valueType,
                                  void const* value) {
  if (!value || !valueType) return;
  if (ValueFingerprintFunction const function = valueType->FingerprintFunction())
    function(fingerprinter, value);
}

Expression::Error Expression::GetFirstWithFingerprint(Fingerprinter& fingerprinter, EvaluationPathWriter&) {
  MarkHashedValues(fingerprinter);
  Error const code = GetFirst();
  if (code == NoError) FingerprintValue(fingerprinter, type, result.value);
  return code;
}

Expression::Error Expression::GetNextWithFingerprint(Fingerprinter& fingerprinter, EvaluationPathWriter&) {
  Error const code = GetNext();
  if (code == NoError) FingerprintValue(fingerprinter, type, result.value);
  return code;
}

Expression::Error Expression::StopWithFingerprint(Fingerprinter&, EvaluationPathWriter&) { return Stop(); }

Expression const* Expression::ReferentForIt() const { return this; }

bool Expression::Fingerprintable() const { return type && type->FingerprintFunction(); }

Expression::Error Expression::Fingerprint(Fingerprinter& fingerprinter, EvaluationPathReader&) {
  MarkHashedValues(fingerprinter);
  TentativeValue self(*this);
  Error code = self.GetFirst();
  while (code == NoError && HasValue()) {
    FingerprintValue(fingerprinter, type, result.value);
    code = self.GetNext();
  }
  return code;
}

void Expression::RequireSingularBoolean() const {
  RequireBoolean(*this);
  if (plural) throw SingularExpressionRequired();
}

void Expression::ThrowFailure(Error code) {
  switch (code) {
    case NoValue:
      throw ArgumentDoesNotExist();
    case NotUnique:
      throw ArgumentNotUnique();
    case NotConverted:
      throw ValueNotConverted();
    default:
      return;
  }
}

void Expression::BindResult(GuardType const& resultType, bool isPlural, StackAllocatorBase& arena) {
  type = &resultType;
  plural = isPlural;
  void* const storage = arena.Allocate(resultType.ValueSize());
  result.Destroy();
  result.destroy = resultType.DestroyFunction();
  result.storage = storage;
}

void Expression::BindBorrowedResult(GuardType const& resultType, bool isPlural) {
  type = &resultType;
  plural = isPlural;
  result.Destroy();
  result.destroy = nullptr;
  result.storage = nullptr;
}

// --- TentativeValue ---------------------------------------------------------------------------

void TentativeValue::StopQuietly() noexcept {
  try {
    static_cast<void>(m_operand.Stop());
  } catch (...) {
    // Either an exception is already unwinding through this guard, or the parent has returned
    // its code; the stop's own failure cannot be reported on top of either.
  }
}

Expression::Error TentativeValue::GetFirst(Fingerprinter& fingerprinter, EvaluationPathWriter& writer) {
  Expression::Error const code = m_operand.GetFirstWithFingerprint(fingerprinter, writer);
  if (code != Expression::NoError) return code;
  return m_singular && !m_operand.HasValue() ? Expression::NoValue : Expression::NoError;
}

Expression::Error TentativeValue::GetNext(Fingerprinter& fingerprinter, EvaluationPathWriter& writer) {
  Expression::Error const code = m_operand.GetNextWithFingerprint(fingerprinter, writer);
  if (code != Expression::NoError) return code;
  return m_singular && m_operand.HasValue() ? Expression::NotUnique : Expression::NoError;
}

Expression::Error TentativeValue::Stop(Fingerprinter& fingerprinter, EvaluationPathWriter& writer) {
  if (!m_singular) return m_operand.StopWithFingerprint(fingerprinter, writer);
  Expression::Error const code = m_operand.GetNextWithFingerprint(fingerprinter, writer);
  if (code != Expression::NoError) return code;
  return m_operand.HasValue() ? Expression::NotUnique : Expression::NoError;
}

namespace {

// The step writes its decisions on a fresh path behind the marker, which then has to agree with
// the reader's.
template <typename Step>
Expression::Error OnFreshPath(EvaluationPathReader& reader, Step step) {
  std::uint32_t word = 0;
  EvaluationPathWriter writer(word);
  writer << true;
  Expression::Error const code = step(writer);
  if (code == Expression::NoError) TentativeValue::MatchPath(writer, reader);
  return code;
}

}  // namespace

Expression::Error TentativeValue::GetFirst(Fingerprinter& fingerprinter, EvaluationPathReader& reader) {
  return OnFreshPath(reader, [&](EvaluationPathWriter& writer) { return GetFirst(fingerprinter, writer); });
}

Expression::Error TentativeValue::GetNext(Fingerprinter& fingerprinter, EvaluationPathReader& reader) {
  return OnFreshPath(reader, [&](EvaluationPathWriter& writer) { return GetNext(fingerprinter, writer); });
}

Expression::Error TentativeValue::Stop(Fingerprinter& fingerprinter, EvaluationPathReader& reader) {
  return OnFreshPath(reader, [&](EvaluationPathWriter& writer) { return Stop(fingerprinter, writer); });
}

void TentativeValue::MatchPath(EvaluationPathWriter const& writer, EvaluationPathReader& reader) {
  // Beyond 32 bits the earliest decisions have fallen off the word and cannot be compared.
  if (writer.Count() >= 33) throw EvaluationPathsDontMatch();
  std::uint32_t word = writer.Word();
  EvaluationPathReader recorded(word);
  bool marker = false;
  recorded >> marker;
  for (std::uint32_t n = 1; n < writer.Count(); ++n) {
    bool now = false;
    bool then = false;
    recorded >> now;
    reader >> then;
    if (now != then) throw EvaluationPathsDontMatch();
  }
}

// --- ExpressionResultLoopBase -----------------------------------------------------------------

void ExpressionResultLoopBase::StopQuietly() noexcept {
  try {
    static_cast<void>(m_expression.Stop());
  } catch (...) {
    // The loop ends early because something else failed; that failure is the one reported.
  }
}

// --- ExpressionHolder -------------------------------------------------------------------------

ExpressionHolder::ExpressionHolder() : m_created(Data(m_createdInline, sizeof m_createdInline)) {}

ExpressionHolder::~ExpressionHolder() { Clear(); }

void ExpressionHolder::Record(Expression& node, void* place) {
  try {
    m_created.Push(&node);
  } catch (...) {
    node.~Expression();
    m_arena.ReleaseTo(place);
    throw;
  }
  m_root = &node;
}

ConstData ExpressionHolder::Keep(ConstData bytes) {
  if (bytes.empty()) return ConstData();
  auto* const copy = static_cast<unsigned char*>(m_arena.Allocate(bytes.size()));
  std::memcpy(copy, bytes.begin(), bytes.size());
  return ConstData(copy, bytes.size());
}

void ExpressionHolder::Clear() noexcept {
  if (m_root) {
    // A root that is not among the recorded nodes would otherwise never be destroyed; one that
    // is must not be destroyed twice.
    bool recorded = false;
    for (std::uint32_t d = 0; d < m_created.Count() && !recorded; ++d)
      recorded = m_created.AtDepth(d) == m_root;
    if (!recorded) m_root->~Expression();
    m_root = nullptr;
  }
  while (!m_created.IsEmpty()) {
    Expression* const node = m_created.Top();
    m_created.Pop();
    node->~Expression();
  }
  m_registry = nullptr;
  m_generation = 0;
  m_arena.ReleaseAll();
}

void ExpressionHolder::Bind() {
  if (!m_root) return;
  // Validated before binding, so that the generation taken here is the one the nodes look
  // their types up in. Should binding itself cause another validation, the tree keeps the
  // earlier generation and is refused, as it may point into the tables that went.
  TypeRegistry const& registry = GetEngineContext().GetTypeRegistry();
  std::uint64_t const generation = registry.Generation();
  m_root->Bind(nullptr, m_arena);
  m_registry = &registry;
  m_generation = generation;
}

// One transaction for both conversions: the node, its kept cast name and whatever binding takes
// from the arena go again when any step fails, and the root and the node list are as before.
template <typename Conversion, typename Construct, typename Check>
void ExpressionHolder::PlaceOverRoot(ConstData castName, Construct const& construct, Check const& check) {
  Expression* const previousRoot = m_root;
  void* const mark = m_arena.FreePointer();
  Conversion* conversion = nullptr;
  bool pushed = false;
  try {
    ConstData const name = Keep(castName);
    void* const place = m_arena.Allocate(sizeof(Conversion));
    conversion = construct(place, *previousRoot, name);
    conversion->BindLate(m_arena);
    check(*conversion);
    m_created.Push(conversion);
    pushed = true;
    m_root = conversion;
  } catch (...) {
    if (pushed) m_created.Pop();
    m_root = previousRoot;
    if (conversion) conversion->~Conversion();
    m_arena.ReleaseTo(mark);
    throw;
  }
}

void ExpressionHolder::Coerce(GuardType const& target, ConstData castName) {
  if (!m_root) return;
  GuardType const* const rootType = m_root->Type();
  if (rootType && rootType->InheritsFrom(target)) return;
  PlaceOverRoot<ImplicitConversion>(
      castName,
      [](void* place, Expression& root, ConstData name) { return ::new (place) ImplicitConversion(root, name); },
      [&](ImplicitConversion const& conversion) {
        if (!conversion.Type()->InheritsFrom(target)) throw ConversionHasWrongType(target, castName);
      });
}

void ExpressionHolder::CoerceTuple(std::span<GuardType const* const> memberTargets, GuardType const& target,
                                   ConstData castName) {
  if (!m_root || !m_root->Type() || !RequiresTupleCoercion(*m_root->Type(), memberTargets)) return;
  PlaceOverRoot<ImplicitTupleConversion>(
      castName,
      [&](void* place, Expression& root, ConstData name) {
        return ::new (place) ImplicitTupleConversion(root, memberTargets, target, name);
      },
      // The members' casts were checked against the target while binding.
      [](ImplicitTupleConversion const&) {});
}

bool ExpressionHolder::RequiresTupleCoercion(GuardType const& type,
                                             std::span<GuardType const* const> targets) {
  GuardType const* rest = &type;
  while (rest->IsTuple()) {
    if (RequiresTupleCoercion(*rest->HeadType(), targets)) return true;
    rest = rest->TailType();
  }
  for (GuardType const* target : targets) {
    if (target && rest->InheritsFrom(*target)) return false;
  }
  return true;
}
