/*
 * Turns runs of the relevance lexer and parser into strings that a test can compare. Lex feeds a
 * GuardLexer that reports to a recording acceptor; Parse puts a GuardParser between the lexer and
 * a recording semantics, so text flows from lexer to parser to semantics. Each callback appends
 * one word to the recorder's log, and that log is the result. A run builds its own recorder, lexer
 * and parser, so no log carries over from one run to the next. The forms ending in AnyWay repeat
 * the run for different cuttings of the same text.
 */
#pragma once
// Records of what the relevance lexer and parser report, as one line of text per run, so that
// tests compare whole token or call sequences and the feeding helper compares every way of
// cutting the text.

#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <typeinfo>

#include "Core/Parsing/Parser.h"
#include "Core/TypeNames/ReadableTypeName.h"
#include "Inspectors/Portable/Engine/EngineErrors.h"
#include "Inspectors/Portable/Engine/RelevanceGrammar.h"
#include "Inspectors/Portable/Engine/RelevanceLexer.h"
#include "Inspectors/Portable/Engine/RelevanceParser.h"
#include "tests/Shared/Portable/Core/Parsing/Feeding.h"

namespace relevance_test {

inline std::string ClassName(std::type_info const& type) { return ReadableTypeName(type); }

// Finds the action by its address, not by its content, so the pointer must be to one of the
// objects in GuardActions. The search is linear, which is enough for a table of this size.
inline std::string ActionName(GuardParsingAction const* action) {
  namespace A = GuardActions;
  struct Named {
    GuardParsingAction const* action;
    char const* name;
  };
  static Named const names[] = {
      {&A::open, "open"},
      {&A::close, "close"},
      {&A::bar, "bar"},
      {&A::concatenate, "concatenate"},
      {&A::times, "times"},
      {&A::divide, "divide"},
      {&A::modulo, "modulo"},
      {&A::plus, "plus"},
      {&A::minus, "minus"},
      {&A::equal, "equal"},
      {&A::notEqual, "notEqual"},
      {&A::less, "less"},
      {&A::lessOrEqual, "lessOrEqual"},
      {&A::greater, "greater"},
      {&A::greaterOrEqual, "greaterOrEqual"},
      {&A::notLess, "notLess"},
      {&A::notLessOrEqual, "notLessOrEqual"},
      {&A::notGreater, "notGreater"},
      {&A::notGreaterOrEqual, "notGreaterOrEqual"},
      {&A::startsWith, "startsWith"},
      {&A::endsWith, "endsWith"},
      {&A::contains, "contains"},
      {&A::notStartsWith, "notStartsWith"},
      {&A::notEndsWith, "notEndsWith"},
      {&A::notContains, "notContains"},
      {&A::containedBy, "containedBy"},
      {&A::notContainedBy, "notContainedBy"},
      {&A::collect, "collect"},
      {&A::comma, "comma"},
      {&A::as, "as"},
      {&A::exists, "exists"},
      {&A::notExists, "notExists"},
      {&A::of, "of"},
      {&A::logicalNot, "logicalNot"},
      {&A::whose, "whose"},
      {&A::it, "it"},
      {&A::logicalAnd, "logicalAnd"},
      {&A::logicalOr, "logicalOr"},
      {&A::ifKeyword, "ifKeyword"},
      {&A::thenKeyword, "thenKeyword"},
      {&A::elseKeyword, "elseKeyword"},
  };
  for (Named const& n : names) {
    if (n.action == action) return n.name;
  }
  // An action without a row in the table is logged as "?" instead of failing here, so a newly
  // added action needs a row above before a test can tell it from another unlisted one.
  return "?";
}

// Writes every call as a word: phrases in single quotes, strings in double quotes, failures
// after "!". Failures are recorded, not thrown, so the lexer goes on after them.
class RecordingAcceptor : public GuardLexemeAcceptor {
 public:
  std::string log;

  // Words logged before a Reset are lost; the log shows what came after the last one.
  void Reset() override { log.clear(); }
  // The position is dropped here, as the ranges are in the callbacks below, so these logs say
  // nothing about where in the text a token was found.
  void AcceptEnd(unsigned int) override { Add("end"); }
  // Reserved phrases and operators both log the bare action name, so the log does not show which
  // of the two callbacks was used. The quotes of an ordinary phrase keep it apart from a reserved
  // one: 'it' against it.
  void AcceptReservedPhrase(GuardParsingAction const* const& action) override { Add(ActionName(action)); }
  void AcceptOrdinaryPhrase(ConstData text) override { Add("'" + MakeString(text) + "'"); }
  void AcceptOperator(Range<unsigned int>, GuardParsingAction const* const& action) override { Add(ActionName(action)); }
  // The bytes are written without escaping, so quotes or spaces inside the string appear in the
  // log as they are.
  void AcceptQuotedString(Range<unsigned int>, ConstData bytes) override { Add("\"" + MakeString(bytes) + "\""); }
  void AcceptNumeral(Range<unsigned int>, uint128 value) override { Add(value.ToString()); }
  void AcceptWordOverflow(Range<unsigned int>) override { Add("!word"); }
  void AcceptPhraseOverflow() override { Add("!phrase"); }
  void AcceptBadOperator(Range<unsigned int>) override { Add("!operator"); }
  void AcceptQuotedStringOverflow(Range<unsigned int>) override { Add("!long-string"); }
  void AcceptUnfinishedQuotedString(Range<unsigned int>) override { Add("!unfinished-string"); }
  void AcceptQuotedStringEncodingError(Range<unsigned int>) override { Add("!encoding"); }
  void AcceptNumeralOverflow(Range<unsigned int>) override { Add("!numeral"); }
  void AcceptCharacter(Range<unsigned int>, unsigned char c) override {
    static char const hex[] = "0123456789abcdef";
    // Writes the byte as two hex digits, high half first: 0x7f gives "!char:7f". Because c is
    // unsigned, both indexes stay between 0 and 15. The leading std::string makes each + append a
    // character; on a bare literal it would move a pointer.
    Add(std::string("!char:") + hex[c >> 4] + hex[c & 15]);
  }
  void AcceptUnfinishedComment(Range<unsigned int>) override { Add("!unfinished-comment"); }

 private:
  void Add(std::string const& word) {
    // The space goes before a word and only when one is already there, so the log has no blank at
    // either end and a run without calls gives an empty string.
    if (!log.empty()) log += ' ';
    log += word;
  }
};

// Logs the semantics' calls by method name in the order the parser makes them, with an argument in
// parentheses where there is one. The order is what the tests compare, since operands and
// operators arrive as a flat sequence.
class RecordingSemantics : public GuardRPNSemantics {
 public:
  std::string log;

  void Reset() override { log.clear(); }
  void PushInteger(uint128 value) override { Add("PushInteger(" + value.ToString() + ")"); }
  void PushString(ConstData bytes) override { Add("PushString(" + MakeString(bytes) + ")"); }
  void PushPhrase(ConstData text) override { Add("PushPhrase(" + MakeString(text) + ")"); }
  // The operator is logged as its number, and a flag appears only when set, reversed before
  // negated. Operator 3 with both flags gives "PushBinaryOperator(3,reversed,negated)", and with
  // neither "PushBinaryOperator(3)".
  void PushBinaryOperator(ExtendedBinaryOperator op) override {
    std::string text = "PushBinaryOperator(" + std::to_string(op.binaryOperator);
    if (op.reversed) text += ",reversed";
    if (op.negated) text += ",negated";
    Add(text + ")");
  }
  void PushIt() override { Add("PushIt"); }
  void IndexedProperty() override { Add("IndexedProperty"); }
  void ComputedProperty() override { Add("ComputedProperty"); }
  void PlainProperty() override { Add("PlainProperty"); }
  void Filter() override { Add("Filter"); }
  void ScopedProperty() override { Add("ScopedProperty"); }
  void GlobalProperty() override { Add("GlobalProperty"); }
  void CheckExistence() override { Add("CheckExistence"); }
  void CheckNonexistence() override { Add("CheckNonexistence"); }
  void Cast() override { Add("Cast"); }
  void ExecuteBinaryOperator() override { Add("ExecuteBinaryOperator"); }
  void UnaryNot() override { Add("UnaryNot"); }
  void UnaryMinus() override { Add("UnaryMinus"); }
  void BinaryBar() override { Add("BinaryBar"); }
  void BinaryMinus() override { Add("BinaryMinus"); }
  void BinaryAnd() override { Add("BinaryAnd"); }
  void BinaryOr() override { Add("BinaryOr"); }
  void MakePair() override { Add("MakePair"); }
  void ExtendTuple() override { Add("ExtendTuple"); }
  void Collect() override { Add("Collect"); }
  void Choose() override { Add("Choose"); }
  void FinishExpression() override { Add("FinishExpression"); }

 private:
  void Add(std::string const& word) {
    if (!log.empty()) log += ' ';
    log += word;
  }
};

// The lexer's tokens for the pieces.
inline std::string Lex(zln_test::Pieces const& pieces) {
  // The acceptor is declared first because the lexer is constructed on it; it is therefore also
  // destroyed after the lexer.
  RecordingAcceptor acceptor;
  GuardLexer lexer(acceptor);
  zln_test::Feed(lexer, pieces);
  return acceptor.log;
}

// The semantics' calls for the pieces, followed by "!" and the class of the error that ended
// the parse, if any.
inline std::string Parse(zln_test::Pieces const& pieces) {
  RecordingSemantics semantics;
  // The parser takes the acceptor's place here: the lexer reports tokens to it, and it reports
  // calls to the semantics. The declarations must stay in this order, since each object is built
  // on the one before.
  GuardParser parser(semantics);
  GuardLexer lexer(parser);
  try {
    zln_test::Feed(lexer, pieces);
  } catch (std::exception const& e) {
    // Calls made before the error stay in the result: after PushIt the text is "PushIt !" and the
    // class name, without earlier calls just "!" and the name. Since e is caught by reference,
    // typeid gives the class actually thrown. Exceptions not derived from std::exception pass
    // through to the test.
    return semantics.log + (semantics.log.empty() ? "!" : " !") + ClassName(typeid(e));
  }
  return semantics.log;
}

// Feeds the text as a single piece, uncut.
inline std::string Lex(std::string_view text) { return Lex(zln_test::Pieces{ConstData(text)}); }
inline std::string Parse(std::string_view text) { return Parse(zln_test::Pieces{ConstData(text)}); }

// The record of the whole text, after checking that every cut of it gives the same.
inline std::string LexAnyWay(std::string_view text) {
  // The lambda selects the overload that takes pieces, as Lex also accepts a string_view.
  return zln_test::SameFedAnyWay(text, [](zln_test::Pieces const& p) { return Lex(p); });
}
inline std::string ParseAnyWay(std::string_view text) {
  return zln_test::SameFedAnyWay(text, [](zln_test::Pieces const& p) { return Parse(p); });
}

}  // namespace relevance_test
