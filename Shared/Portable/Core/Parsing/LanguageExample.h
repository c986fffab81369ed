#pragma once
// LanguageExample: the framework's reference language, integer arithmetic with "+", "-", "*",
// "/", unary signs and parentheses, written the way every language of the agent is written:
// parts of speech, a grammar of static productions, a semantics interface, a lexer and a
// parser class that accepts the lexer's tokens. Nothing in the agent evaluates arithmetic; the
// tests and the parsing benchmark drive it with semantics of their own.
//
// Precedence lives in the shape of the grammar: a factor is an integer, a signed factor or a
// parenthesised expression; products are made of factors and sums of terms, both left
// associative.

#include "Core/Int128.h"
#include "Core/Parsing/Lexer.h"
#include "Core/Parsing/Parser.h"

class LanguageExampleSemantics {
 public:
  virtual ~LanguageExampleSemantics();
  // A new input begins.
  virtual void Reset() = 0;
  // An integer token's value, pushed before the token is shifted.
  virtual void PushInteger(uint128 value) = 0;
  // The actions, each working on the values pushed and made before it.
  virtual void Add() = 0;
  virtual void Subtract() = 0;
  virtual void Multiply() = 0;
  virtual void Divide() = 0;
  virtual void Negate() = 0;
};

struct LanguageExample {
  enum PartOfSpeech : unsigned char {
    Integer,
    Plus,
    Minus,
    Times,
    DividedBy,
    Open,
    Close,
    Factor,
    Product,
    Term,
    Sum,
    Expression,
    N
  };

  // Built once, on first use.
  static Grammar<LanguageExample, LanguageExampleSemantics> const& TheGrammar();
  // The operator texts with their parts of speech.
  static TokenTable<PartOfSpeech> const& Operators();
};

// The acceptor of the example's tokens. Overflowing numerals and bad operators are syntax
// errors (ParsingFailure).
class LanguageExampleParser : public NumeralLexemeAcceptor,
                              public OperatorLexemeAcceptor<LanguageExample::PartOfSpeech>,
                              public EndLexemeAcceptor {
 public:
  explicit LanguageExampleParser(LanguageExampleSemantics& semantics);

  void Reset() override;
  void AcceptNumeral(Range<unsigned int> range, uint128 value) override;
  void AcceptNumeralOverflow(Range<unsigned int> range) override;
  void AcceptOperator(Range<unsigned int> range, LanguageExample::PartOfSpeech const& kind) override;
  void AcceptBadOperator(Range<unsigned int> range) override;
  void AcceptEnd(unsigned int position) override;

  bool Accepted() const { return m_parser.Accepted(); }
  Parser<LanguageExample, LanguageExampleSemantics> const& GetParser() const { return m_parser; }

 private:
  Parser<LanguageExample, LanguageExampleSemantics> m_parser;
};

// Digits start a numeral, white space is skipped, anything else starts an operator.
class LanguageExampleLexer : public Lexer {
 public:
  explicit LanguageExampleLexer(LanguageExampleParser& parser);
  Lexeme& ChooseLexeme(unsigned char first) override;

 private:
  NumeralLexeme m_numeral;
  IgnoredTextLexeme m_space;
  OperatorLexeme<LanguageExample::PartOfSpeech> m_operator;
};
