#include "Inspectors/Portable/Engine/Nodes/IfExpression.h"

#include "Core/CaughtException.h"
#include "Inspectors/Portable/Engine/EngineErrors.h"
#include "Inspectors/Portable/Engine/Fingerprinter.h"
#include "Inspectors/Portable/Engine/GuardType.h"
#include "Inspectors/Portable/Engine/Nodes/OperandDrive.h"

namespace {
// Separates the chosen branch's contributions from the condition's.
constexpr unsigned char kBranchSeparator = 63;
}  // namespace

IfExpression::IfExpression(Expression& condition, Expression& thenBranch, Expression& elseBranch)
    : m_condition(condition), m_branches{&thenBranch, &elseBranch} {}

IfExpression::~IfExpression() = default;

Expression& IfExpression::Choose(bool truth) {
  Expression& branch = *m_branches[truth ? 0 : 1];
  if (&branch == m_failedBranch) {
    m_chosen = nullptr;
    m_bindError->ThrowACopy();
  }
  m_chosen = &branch;
  return branch;
}

Expression::Error IfExpression::First(OperandDrive const& drive) {
  bool truth = false;
  Error const code = TestSingularBoolean(m_condition, drive, truth);
  if (code != NoError) return code;
  drive.Record(truth);
  Expression& branch = Choose(truth);
  drive.Separate(kBranchSeparator);
  TentativeValue chosen(branch);
  Error const first = drive.First(chosen);
  if (first == NoError && branch.HasValue()) {
    result.value = branch.Value();
    chosen.Detach();
  }
  return first;
}

Expression::Error IfExpression::Next(OperandDrive const& drive) {
  result.value = nullptr;
  TentativeValue chosen(*m_chosen);
  Error const code = drive.Next(chosen);
  if (code == NoError && m_chosen->HasValue()) {
    result.value = m_chosen->Value();
    chosen.Detach();
  }
  return code;
}

Expression::Error IfExpression::Halt(OperandDrive const& drive) {
  result.value = nullptr;
  Error code;
  {
    TentativeValue chosen(*m_chosen);
    code = drive.Stop(chosen);
  }
  if (code == NoError) m_chosen = nullptr;
  return code;
}

Expression::Error IfExpression::GetFirst() { return First(OperandDrive()); }
Expression::Error IfExpression::GetNext() { return Next(OperandDrive()); }
Expression::Error IfExpression::Stop() { return Halt(OperandDrive()); }

Expression::Error IfExpression::GetFirstWithFingerprint(Fingerprinter& fingerprinter,
                                                        EvaluationPathWriter& writer) {
  if (!m_fingerprintable) return Expression::GetFirstWithFingerprint(fingerprinter, writer);
  return First(OperandDrive(fingerprinter, writer));
}

Expression::Error IfExpression::GetNextWithFingerprint(Fingerprinter& fingerprinter,
                                                       EvaluationPathWriter& writer) {
  if (!m_fingerprintable) return Expression::GetNextWithFingerprint(fingerprinter, writer);
  return Next(OperandDrive(fingerprinter, writer));
}

Expression::Error IfExpression::StopWithFingerprint(Fingerprinter& fingerprinter,
                                                    EvaluationPathWriter& writer) {
  if (!m_fingerprintable) return Expression::StopWithFingerprint(fingerprinter, writer);
  return Halt(OperandDrive(fingerprinter, writer));
}

bool IfExpression::DependencyOnItKnown() const {
  if (!m_condition.DependencyOnItKnown()) return false;
  for (Expression const* branch : m_branches) {
    if (Bound(*branch) && !branch->DependencyOnItKnown()) return false;
  }
  return true;
}

void IfExpression::AddDependencyOnIt(Fingerprinter& fingerprinter) const {
  m_condition.AddDependencyOnIt(fingerprinter);
  for (Expression const* branch : m_branches) {
    if (Bound(*branch)) branch->AddDependencyOnIt(fingerprinter);
  }
}

bool IfExpression::Fingerprintable() const { return m_fingerprintable || Expression::Fingerprintable(); }

Expression::Error IfExpression::Fingerprint(Fingerprinter& fingerprinter, EvaluationPathReader& reader) {
  if (!m_fingerprintable) return Expression::Fingerprint(fingerprinter, reader);
  Error const code = m_condition.Fingerprint(fingerprinter, reader);
  if (code != NoError) return code;
  bool truth = false;
  reader >> truth;
  Expression& branch = Choose(truth);
  fingerprinter.AccumulateConstant(kBranchSeparator);
  return branch.Fingerprint(fingerprinter, reader);
}

void IfExpression::Bind(Expression const* referent, StackAllocatorBase& arena) {
  Expression& thenBranch = *m_branches[0];
  Expression& elseBranch = *m_branches[1];
  m_condition.Bind(referent, arena);
  m_condition.RequireSingularBoolean();
  m_failedBranch = nullptr;
  m_bindError.reset();
  m_chosen = nullptr;

  // The copies are taken inside the handlers but kept outside them, so that a failure of the
  // other branch leaves by the ordinary path and the copy is simply dropped.
  AutoPtr<CaughtException> failure;
  try {
    thenBranch.Bind(referent, arena);
  } catch (...) {
    failure = CopyCurrentException();
  }
  if (failure) {
    elseBranch.Bind(referent, arena);
    m_bindError = failure;
    m_failedBranch = &thenBranch;
    BindBorrowedResult(*elseBranch.Type(), elseBranch.Plural());
    m_fingerprintable = m_condition.Fingerprintable() && elseBranch.Fingerprintable();
    return;
  }

  GuardType const* common = nullptr;
  try {
    elseBranch.Bind(referent, arena);
    common = CommonAncestor(thenBranch.Type(), elseBranch.Type());
  } catch (...) {
    failure = CopyCurrentException();
  }
  if (failure) {
    m_bindError = failure;
    m_failedBranch = &elseBranch;
    BindBorrowedResult(*thenBranch.Type(), thenBranch.Plural());
    m_fingerprintable = m_condition.Fingerprintable() && thenBranch.Fingerprintable();
    return;
  }

  if (!common) throw IncompatibleTypes(*thenBranch.Type(), *elseBranch.Type());
  BindBorrowedResult(*common, thenBranch.Plural() || elseBranch.Plural());
  m_fingerprintable =
      m_condition.Fingerprintable() && thenBranch.Fingerprintable() && elseBranch.Fingerprintable();
}

bool IfExpression::StateIsValid() const {
  if (!m_condition.StateIsValid() || m_condition.HasValue()) return false;
  if (static_cast<bool>(m_bindError) != (m_failedBranch != nullptr)) return false;
  Expression const* holder = nullptr;
  for (Expression const* branch : m_branches) {
    if (!Bound(*branch)) continue;
    if (!branch->StateIsValid()) return false;
    if (branch->HasValue()) {
      if (holder) return false;
      holder = branch;
    }
  }
  if (HasValue() != (holder != nullptr)) return false;
  if (holder && holder != m_chosen) return false;
  return !(HasValue() && m_chosen == m_failedBranch);
}

void IfExpression::Accept(InspectorExpressionVisitor& visitor) const {
  visitor.Visit(m_condition);
  for (Expression const* branch : m_branches) {
    if (Bound(*branch)) visitor.Visit(*branch);
  }
}

std::vector<Expression const*> IfExpression::GetLeaf() const {
  std::vector<Expression const*> leaf{&m_condition};
  for (Expression const* branch : m_branches) {
    if (Bound(*branch)) leaf.push_back(branch);
  }
  return leaf;
}

char const* IfExpression::GetExpressionName() const { return "IfExpression"; }
