#pragma once
// The relevance language as the parsing framework (Core/Parsing/Parser.h) sees it: its parts of
// speech, its grammar, and the semantics interface through which a parse reports its tokens'
// values and its reductions. Tree construction implements the semantics; the parser
// (Inspectors/Portable/Engine/RelevanceParser.h) drives them.
//
// The semantics are called in the order of a postfix walk of the parse: the values of a
// production's tokens and the actions of its inner productions come before its own action. A
// reduction that a token causes runs before that token's own value is pushed.

#include <cstdint>

#include "Core/Bytes.h"
#include "Core/Int128.h"
#include "Core/Parsing/Parser.h"

// A binary operator as the text spells it: "is greater than" is less-than with the operands
// exchanged, "does not contain" is contains under a logical not.
struct ExtendedBinaryOperator {
  // The registry's binary operator identifier: 0 plus, 1 minus, 2 times, 3 divide, 4 mod,
  // 5 concatenate, 6 equal, 7 less than, 8 less than or equal, 9 starts with, 10 ends with,
  // 11 contains.
  std::uint32_t binaryOperator = 0;
  // The two operands are exchanged.
  unsigned char reversed = 0;
  // The result is wrapped in a logical not.
  unsigned char negated = 0;

  friend bool operator==(ExtendedBinaryOperator const&, ExtendedBinaryOperator const&) = default;
};

class GuardRPNSemantics {
 public:
  GuardRPNSemantics() = default;
  GuardRPNSemantics(GuardRPNSemantics const&) = delete;
  GuardRPNSemantics& operator=(GuardRPNSemantics const&) = delete;
  virtual ~GuardRPNSemantics();

  // A new text begins: everything built for an earlier one is dropped.
  virtual void Reset() = 0;

  // Token values. The bytes are valid only during the call.
  virtual void PushInteger(uint128 value) = 0;
  virtual void PushString(ConstData bytes) = 0;
  // Lower-cased words joined by single blanks.
  virtual void PushPhrase(ConstData text) = 0;
  virtual void PushBinaryOperator(ExtendedBinaryOperator op) = 0;
  virtual void PushIt() = 0;

  // Production actions.
  virtual void IndexedProperty() = 0;
  virtual void ComputedProperty() = 0;
  virtual void PlainProperty() = 0;
  virtual void Filter() = 0;
  virtual void ScopedProperty() = 0;
  virtual void GlobalProperty() = 0;
  virtual void CheckExistence() = 0;
  virtual void CheckNonexistence() = 0;
  virtual void Cast() = 0;
  virtual void ExecuteBinaryOperator() = 0;
  virtual void UnaryNot() = 0;
  virtual void UnaryMinus() = 0;
  virtual void BinaryBar() = 0;
  virtual void BinaryMinus() = 0;
  virtual void BinaryAnd() = 0;
  virtual void BinaryOr() = 0;
  virtual void MakePair() = 0;
  virtual void ExtendTuple() = 0;
  virtual void Collect() = 0;
  virtual void Choose() = 0;
  // The whole text has reduced to one expression. It may run before the end of the text, when
  // a token arrives that cannot continue a complete expression: the complete prefix is
  // finished first, then that token fails.
  virtual void FinishExpression() = 0;
};

struct GuardLanguage {
  // The values are fixed: tokens carry 0 to 21, reductions make 22 to 42.
  enum PartOfSpeech : unsigned char {
    OpenParenthesis = 0,
    CloseParenthesis = 1,
    NotKeyword = 2,
    BarSymbol = 3,
    ProductOperator = 4,
    PlusSymbol = 5,
    RelationOperator = 6,
    AndKeyword = 7,
    OrKeyword = 8,
    CommaSymbol = 9,
    SemicolonSymbol = 10,
    MinusSymbol = 11,
    OrdinaryPhrase = 12,
    OfKeyword = 13,
    WhoseKeyword = 14,
    AsKeyword = 15,
    ExistsKeyword = 16,
    NotExistsKeyword = 17,
    IfKeyword = 18,
    ThenKeyword = 19,
    ElseKeyword = 20,
    Primary = 21,
    PropertyTerm = 22,
    Reference = 23,
    CastTerm = 24,
    UnaryTerm = 25,
    BarTerm = 26,
    FinishedBar = 27,
    ProductTerm = 28,
    FinishedProduct = 29,
    SumTerm = 30,
    FinishedSum = 31,
    RelationTerm = 32,
    AndTerm = 33,
    FinishedAnd = 34,
    OrTerm = 35,
    FinishedOr = 36,
    TupleMember = 37,
    TupleHead = 38,
    TupleTail = 39,
    TupleTerm = 40,
    CollectionTerm = 41,
    WholeExpression = 42,
    // Ends every production; a production that results in it accepts the whole text.
    EndOfText = 43,
    N = EndOfText
  };

  // The 44 productions, built on first use (the engine's start-up makes that first use).
  static Grammar<GuardLanguage, GuardRPNSemantics> const& TheGrammar();
};
