#pragma once
// InspectorExpression: one relevance expression carried from text to values. It is fed text in
// pieces, parsed and bound when the text ends, optionally coerced to the type its caller wants,
// and then evaluated any number of times as a stream of values, with or without a fingerprint.
//
// The rest of the system drives it only through the flat functions below, over an opaque
// reference; each caller installs its engine context (EngineContext.h) around every call, since
// type names are looked up in the calling thread's registry.
//
// A value is an untyped read-only pointer to the value representation of the result type (a
// `boolean` after coercion to "boolean", an `inspector_string` after coercion to "string"). It
// stays valid until the next call on the same expression that evaluates, resets, coerces or
// deletes it.

#include <cstddef>
#include <cstdint>

#include "Core/Bytes.h"
#include "Core/Exceptions/Exceptions.h"
#include "Core/StringFamily/Encodings.h"
#include "Core/StringFamily/UStringRef.h"
#include "Inspectors/Portable/Engine/ExpressionTreeBuilder.h"
#include "Inspectors/Portable/Engine/Fingerprinter.h"
#include "Inspectors/Portable/Engine/Nodes/Expression.h"
#include "Inspectors/Portable/Engine/Nodes/PropertyExpression.h"
#include "Inspectors/Portable/Engine/RelevanceLexer.h"
#include "Inspectors/Portable/Engine/RelevanceParser.h"

class EngineContext;
class InspectorBlacklistLog;
class InspectorContext;

// A call that needs the bound tree came before the text ended without failure (or after a
// failure that left the expression waiting for a reset).
class InspectorExpressionNotReady : public DebuggableException {};

class InspectorExpression {
 public:
  // The context is not owned and must stay valid while the expression is used; null is allowed.
  explicit InspectorExpression(InspectorContext const* context);
  // Stops an evaluation in progress, ignoring what the stop throws.
  ~InspectorExpression();
  InspectorExpression(InspectorExpression const&) = delete;
  InspectorExpression& operator=(InspectorExpression const&) = delete;

  void AddText(UStringRef<UTF8> const& text);
  void AddText(ConstData text);
  // Finishes parsing and binds the tree. A failure leaves the expression unusable until Reset.
  void EndText();

  // Each of these throws InspectorExpressionNotReady before the text ended without failure.
  bool Singular() const;
  bool Plural() const;
  // False for a name that no type bears.
  bool Inherits(char const* typeName) const;
  // Puts an implicit conversion through the named cast over the root unless the root's type
  // already is or descends from the named type. OperationNotDefined (carrying the type name)
  // for a name that no type bears; on any failure root and arena stay as they were.
  void Coerce(char const* typeName, char const* conversionName);
  // The same for the members of a tuple root: every member whose type is or descends from none
  // of the named member types is converted through the named cast, which must give the named
  // type. A member name that no type bears matches nothing; the tuple's world end is never
  // converted. OperationNotDefined for a target name that no type bears.
  void CoerceTuple(ConstData const* memberTypeNames, std::size_t memberCount, char const* typeName,
                   char const* conversionName);
  // Names owned by the type registry.
  char const* PrecoercionTypeName() const;
  char const* PrecoercionRootTypeName() const;
  char const* TypeName() const;

  // Null ends a stream. A singular expression without value throws ArgumentDoesNotExist, and
  // one with a second value ArgumentNotUnique (from the next-value call).
  void const* FirstValue();
  void const* NextValue();
  // The caller starts from an empty fingerprint and passes the same one to the first-value call
  // and to every next-value call; it then describes the whole evaluation.
  void const* FirstValueWithFingerprint(InspectionFingerprint& fingerprint);
  void const* NextValueWithFingerprint(InspectionFingerprint& fingerprint);
  // Re-reads only what the fingerprint says the result depended on.
  bool SeemsUnchanged(InspectionFingerprint const& fingerprint);

  // Stops any evaluation and empties the expression, ready for new text.
  void Reset();
  // Stops an evaluation in progress (throwing what the stop reports) and gives back the memory
  // that values took.
  void ClearValue();
  // Visits the current root; nothing before the text ended.
  void Accept(InspectorExpressionVisitor& visitor) const;

 private:
  Expression& ReadyRoot() const;
  // Throws RegistryChangedSinceBinding when the registry the tree was bound against has been
  // validated again, or another engine context is current; else notes what it found current.
  // Returns the stamp (StreamStamp) under which the registry was found current.
  std::uint64_t CheckRegistry();
  // The same for the next value of a stream: nothing to look up while the engine context and
  // the count of registry resets are those of the last check.
  [[gnu::always_inline]] inline std::uint64_t CheckRegistryAgain();
  // Forgets the last check: the tree was bound again, or is gone.
  void ForgetRegistryCheck() {
    m_checkedResets = kNotChecked;
    StopShortPaths();
  }
  void StopShortPaths() {
    m_streaming = nullptr;
    m_hashedStreaming = nullptr;
    m_installingStream = nullptr;
    m_installingHashedStream = nullptr;
    m_integerHashedStream = nullptr;
  }
  // The calling thread's count of context installations plus the count of registry resets:
  // the same number means that neither changed.
  [[gnu::always_inline]] static std::uint64_t StreamStamp();
  // After a value of a root property, with the stamp under which the registry was found
  // current before it: lets the next values come by the short path of NextValue (or of
  // NextValueWithFingerprint, for `armed` m_hashedStreaming) while the property iterates plain
  // values in place, the host context is current and the stamp stays.
  // With `installs`, for m_installingStream: the host context was not current, and the value
  // came with it installed and removed again, which the stamp counts.
  void ArmStream(PropertyExpression& property, std::uint64_t stamp, PropertyExpression*& armed,
                 bool installs = false);
  // The short paths' ways out when the iterated phase ends.
  [[gnu::noinline]] void const* EndOfIteratedRun(PropertyExpression& property);
  [[gnu::noinline]] void const* EndOfHashedRun(PropertyExpression& property,
                                               InspectionFingerprint& fingerprint);
  // What GetNextHashingValue does beyond the end of the iterated phase, the hash combined.
  Expression::Error FinishHashedRun(PropertyExpression& property, InspectionFingerprint& fingerprint);
  // The short paths' steps that the plain and the hashed streams share; they differ only in the
  // stream pointer cleared when the run stops, in what is done with each value (`takeValue`) and
  // in how the iterated phase ends (`end`, `finish`). Inline at every level of optimisation, so
  // that each caller's code is the same as if the steps stood in it.
  // The property's next iterated value; when it fails, `stream` is cleared before the failure
  // goes on.
  [[gnu::always_inline]] inline bool IterateOrStop(PropertyExpression& property, PropertyExpression*& stream);
  // One value with the host context current; ends the run through `end`.
  template <typename TakeValue, typename End>
  [[gnu::always_inline]] inline void const* NextStreamedValue(PropertyExpression& property,
                                                              PropertyExpression*& stream,
                                                              TakeValue takeValue, End end);
  // One value with the host context installed around it; `finish` ends the iterated phase.
  template <typename TakeValue, typename Finish>
  [[gnu::always_inline]] inline void const* NextInstalledValue(PropertyExpression& property,
                                                               PropertyExpression*& stream,
                                                               TakeValue takeValue, Finish finish);
  // The way out when the iterated phase ends: `finish` ends it, and `stream` is armed again
  // when that did not fail.
  template <typename Finish>
  [[gnu::always_inline]] inline void const* EndOfRun(PropertyExpression& property,
                                                     PropertyExpression*& stream, Finish finish);
  // Joins the hash of the property's value to the fingerprint.
  [[gnu::always_inline]] inline void HashInto(InspectionFingerprint& fingerprint,
                                              PropertyExpression& property);
  // Which of the hashed short paths NextValueWithFingerprint's next values of the property take.
  PropertyExpression*& HashedStream(PropertyExpression const& property);
  // HashInto for m_integerHashedStream, whose values are integers hashed by the carry-less
  // multiplication: the usual value is its CRC added to the sum and a new check word.
  [[gnu::always_inline]] inline void HashIntegerInto(InspectionFingerprint& fingerprint,
                                                     PropertyExpression& property);
  // HashIntegerInto's way when the fingerprint's mask is not the noted one with the byte-data
  // bit: the fingerprint may have no path, or the check word's basis may change.
  [[gnu::noinline]] void HashIntegerNoting(InspectionFingerprint& fingerprint, PropertyExpression& property);
  // EndOfHashedRun for m_integerHashedStream.
  [[gnu::noinline]] void const* EndOfIntegerHashedRun(PropertyExpression& property,
                                                      InspectionFingerprint& fingerprint);
  // NextValue and NextValueWithFingerprint apart from the short paths.
  [[gnu::noinline]] void const* NextValueChecking();
  [[gnu::noinline]] void const* NextValueWithFingerprintChecking(InspectionFingerprint& fingerprint);
  // Notes the root's class after the root changed.
  void RootChanged();
  void const* Deliver(Expression::Error code, bool first);
  // NextValue and NextValueWithFingerprint for a root other than a plural property, apart so
  // that the property's path, run once per value of the usual stream, keeps few registers.
  [[gnu::noinline]] void const* NextValueOfRoot();
  [[gnu::noinline]] void const* NextValueWithFingerprintOfRoot(InspectionFingerprint& fingerprint);
  // NextValue with a host context to install around the call.
  [[gnu::noinline]] void const* NextValueInstalling(Expression& root);
  // NextValueWithFingerprint once the context and the arena are in place: inline at every level
  // of optimisation, since it runs once per value of a fingerprinted stream.
  [[gnu::always_inline]] inline void const* ContinueWithFingerprint(Expression& root,
                                                                    InspectionFingerprint& fingerprint);
  [[gnu::noinline]] void const* NextValueWithFingerprintInstalling(Expression& root,
                                                                   InspectionFingerprint& fingerprint);
  // Once per value of a fingerprinted stream: inline at every level of optimisation.
  // The path is the word after this value's decisions, of `decisions` significant bits.
  [[gnu::always_inline]] inline void CombineFingerprint(InspectionFingerprint& fingerprint,
                                                        std::uint32_t path, std::uint32_t decisions,
                                                        Fingerprinter const& fingerprinter);
  // The same for a value that added no decision: the path stays as it is.
  [[gnu::always_inline]] inline void CombineValueHash(InspectionFingerprint& fingerprint,
                                                      Fingerprinter const& fingerprinter);
  // CombineValueHash's way when the mask is not the one noted or the clock's week is not
  // divided out: out of line, so that the usual way keeps nothing across a call.
  [[gnu::noinline]] void CombineValueHashNoting(InspectionFingerprint& fingerprint, std::uint32_t sum,
                                                std::uint32_t mask);
  // The check word's basis for the mask: the clock once per evaluation, the dependencies' sum
  // again whenever the mask is another.
  [[gnu::noinline]] void NoteCheckBasis(std::uint32_t mask);

  enum class State : unsigned char { Receiving, Ended, Broken };

  ExpressionHolder m_holder;
  GuardAutomaton m_automaton;
  GuardParser m_parser;
  GuardLexer m_lexer;
  InspectorContext const* m_context;
  State m_state = State::Receiving;
  Expression* m_uncoercedRoot = nullptr;
  // The root when it is a plural property node, whose next values a stream asks for by a
  // direct call; else null.
  PropertyExpression* m_rootProperty = nullptr;
  // Memory below stays with the bound tree; memory above was made while values were produced.
  void* m_valueMark = nullptr;
  // The fingerprint that m_integerHashedStream's path is given, kept here rather than in a
  // register that the path would have to save. Apart from m_lenderAllocator, which the path
  // stores too: side by side, the compiler joins the two stores through a vector register.
  InspectionFingerprint* m_streamFingerprint = nullptr;
  // What the check words of one fingerprinted evaluation share: the clock, read once, and the
  // dependencies' sum for the last mask seen.
  struct CheckWordBasis {
    // No mask is noted: every 32-bit mask differs from it.
    static constexpr std::uint64_t kNoMask = ~std::uint64_t(0);
    bool known = false;
    std::uint64_t mask = kNoMask;
    // The mask again when the clock's week is divided out, else kNoMask: one comparison tells
    // that a check word is DividedWord of the noted sum.
    std::uint64_t dividedMask = kNoMask;
    // The divided mask again when it holds the byte-data bit, else kNoMask: a fingerprint with
    // that mask takes an integer's hash without a change of mask.
    std::uint64_t dividedByteMask = kNoMask;
    std::uint32_t dependencySum = 0;
    CheckWordClock clock;
  };
  CheckWordBasis m_checkBasis;
  // What the last registry check found: the thread's installed engine context (null for the
  // global one) and the count of registry resets taken before it. The count never reaches
  // kNotChecked.
  static constexpr std::uint64_t kNotChecked = ~std::uint64_t(0);
  EngineContext const* m_checkedEngine = nullptr;
  std::uint64_t m_checkedResets = kNotChecked;
  // The root property while NextValue may take its next value by the short path, else null.
  // Every other call that evaluates, stops or rebinds clears it first; the short path clears it
  // when the iterated phase ends or its value fails.
  PropertyExpression* m_streaming = nullptr;
  // The same for NextValueWithFingerprint, whose root property hashes its values only.
  PropertyExpression* m_hashedStreaming = nullptr;
  // The same for NextValue while the caller does not install the host context: the short path
  // then installs it around each value.
  PropertyExpression* m_installingStream = nullptr;
  PropertyExpression* m_installingHashedStream = nullptr;
  // The same as m_hashedStreaming for a property whose values are integers, while the processor
  // hashes them by the carry-less multiplication: the one fingerprinted stream with a path of
  // its own, the path's tests left to where the mask is not the noted one.
  PropertyExpression* m_integerHashedStream = nullptr;
  // What the short path reads instead of asking again: the stamp under which the registry was
  // last found current with the host context current, and the driver's values.
  std::uint64_t m_streamStamp = 0;
  PropertyExpression::DriverValues m_streamDriver{};
  // The thread's arena before the short path lent its own, kept here rather than in a register
  // that the path would have to save.
  StackAllocatorBase* m_lenderAllocator = nullptr;
};

// --- The flat interface -----------------------------------------------------------------------

InspectorExpression* Create_New_Inspector_Expression(InspectorContext const* context);
void Add_Text_To_Inspector_Expression(InspectorExpression& expression, UStringRef<UTF8> const& text);
void End_Text_Of_Inspector_Expression(InspectorExpression& expression);
bool Is_Inspector_Expression_Singular(InspectorExpression const& expression);
bool Is_Inspector_Expression_Plural(InspectorExpression const& expression);
bool Does_Inspector_Expression_Inherit(InspectorExpression const& expression, char const* typeName);
void Coerce_Inspector_Expression(InspectorExpression& expression, char const* typeName, char const* conversionName);
void Coerce_Inspector_Tuple_Expression(InspectorExpression& expression, ConstData const* memberTypeNames,
                                       std::size_t memberCount, char const* typeName, char const* conversionName);
// The names are NUL-terminated and owned by the type registry.
void Precoercion_Type_Name_Of_Inspector_Expression(InspectorExpression const& expression, ConstData* name);
void Precoercion_Root_Type_Name_Of_Inspector_Expression(InspectorExpression const& expression, ConstData* name);
void Type_Name_Of_Inspector_Expression(InspectorExpression const& expression, ConstData* name);
void const* First_Value_Of_Inspector_Expression(InspectorExpression& expression);
void const* Next_Value_Of_Inspector_Expression(InspectorExpression& expression);
void const* First_Value_Of_Inspector_Expression_With_Fingerprint(InspectorExpression& expression,
                                                                 InspectionFingerprint* fingerprint);
void const* Next_Value_Of_Inspector_Expression_With_Fingerprint(InspectorExpression& expression,
                                                                InspectionFingerprint* fingerprint);
bool Inspector_Expression_Seems_Unchanged(InspectorExpression& expression, InspectionFingerprint const* fingerprint);
// From global dependencies alone, without an expression.
bool Fingerprint_Seems_Unchanged(InspectionFingerprint const* fingerprint, InspectorContext const* context);
void Reset_Inspector_Expression(InspectorExpression& expression);
// Null does nothing.
void Delete_Inspector_Expression(InspectorExpression* expression);
void Clear_Inspector_Caches(InspectorContext const* context, bool all);
void Set_Inspector_Blacklist(ConstData text, InspectorBlacklistLog* log, EngineContext* engine);
