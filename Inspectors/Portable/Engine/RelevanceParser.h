#pragma once
// GuardParser: the acceptor of the relevance lexer's tokens. It drives the relevance grammar
// (Inspectors/Portable/Engine/RelevanceGrammar.h) over them and reports values and reductions to the
// semantics; every lexical failure becomes the engine error of its kind
// (Inspectors/Portable/Engine/EngineErrors.h) and every grammar failure a ParsingFailure.
//
// Every failure leaves the parser and the semantics part-way; the owner restarts the lexer
// (which resets both) before parsing again.

#include <cstdint>

#include "Core/Int128.h"
#include "Core/Parsing/Parser.h"
#include "Inspectors/Portable/Engine/RelevanceGrammar.h"
#include "Inspectors/Portable/Engine/RelevanceLexer.h"

class GuardParser : public GuardLexemeAcceptor {
 public:
  // A text may keep at most this many symbols of unfinished productions open, or it fails with
  // ParsingTooDeep (a ParsingFailure). It bounds the parser's own stack; the depth of the tree,
  // which binding and evaluation recurse over, the tree builder bounds (GuardAutomaton::
  // kMaximumTreeDepth). Real content stays far below both.
  static constexpr std::uint32_t kMaximumDepth = 1000;

  explicit GuardParser(GuardRPNSemantics& semantics);

  void Reset() override;
  void AcceptEnd(unsigned int length) override;

  void AcceptReservedPhrase(GuardParsingAction const* const& action) override;
  void AcceptOrdinaryPhrase(ConstData text) override;
  void AcceptOperator(Range<unsigned int> range, GuardParsingAction const* const& action) override;
  void AcceptQuotedString(Range<unsigned int> range, ConstData bytes) override;
  void AcceptNumeral(Range<unsigned int> range, uint128 value) override;

  [[noreturn]] void AcceptWordOverflow(Range<unsigned int> range) override;
  [[noreturn]] void AcceptPhraseOverflow() override;
  [[noreturn]] void AcceptBadOperator(Range<unsigned int> range) override;
  [[noreturn]] void AcceptQuotedStringOverflow(Range<unsigned int> range) override;
  [[noreturn]] void AcceptUnfinishedQuotedString(Range<unsigned int> range) override;
  [[noreturn]] void AcceptQuotedStringEncodingError(Range<unsigned int> range) override;
  [[noreturn]] void AcceptNumeralOverflow(Range<unsigned int> range) override;
  [[noreturn]] void AcceptCharacter(Range<unsigned int> range, unsigned char character) override;
  [[noreturn]] void AcceptUnfinishedComment(Range<unsigned int> range) override;

  // The whole text has reduced to one expression (FinishExpression has run).
  bool Finished() const { return m_parser.Accepted(); }
  GuardRPNSemantics& Semantics() const { return m_parser.Semantics(); }

 private:
  // Relevance meets several hundred chains of one-part reductions: fewer slots keep pushing
  // each other's chains out. The parser's stack grows only at its push, where it refuses to grow
  // past kMaximumDepth.
  Parser<GuardLanguage, GuardRPNSemantics, 1024, kMaximumDepth> m_parser;
};
