/*
 * Turns integer arithmetic text into calls on a semantics object. The lexer picks a lexeme by a
 * token's first byte, the lexeme reports to the parser class, and that appends and shifts a part
 * of speech on the shared grammar, whose productions name the semantic actions. The grammar and
 * operator table are function-local statics, set up on the first call.
 */
#include "Core/Parsing/LanguageExample.h"

#include "Core/Ascii/Ascii.h"

LanguageExampleSemantics::~LanguageExampleSemantics() = default;

namespace {
using L = LanguageExample;
using S = LanguageExampleSemantics;
}  // namespace

Grammar<L, S> const& LanguageExample::TheGrammar() {
  // Declared before the productions because each of them is constructed with it.
  static Grammar<L, S> grammar;
  // The order matters: at each point the first alternative constructed decides between
  // completing a production and reading on.
  static Production1<L, S> promoteInteger(grammar, Integer, nullptr, Factor);
  // The operand is itself a Factor, so signs nest and bind tighter than "*": "-2*3" negates 2
  // before multiplying.
  static Production2<L, S> unaryMinus(grammar, Minus, Factor, &S::Negate, Factor);
  static Production2<L, S> unaryPlus(grammar, Plus, Factor, nullptr, Factor);
  static Production1<L, S> promoteUnary(grammar, Factor, nullptr, Product);
  // Product stands on the left and Factor on the right, which groups from the left: "8/2*3"
  // divides to 4, then multiplies to 12.
  static Production3<L, S> multiply(grammar, Product, Times, Factor, &S::Multiply, Product);
  static Production3<L, S> divide(grammar, Product, DividedBy, Factor, &S::Divide, Product);
  static Production1<L, S> finishProduct(grammar, Product, nullptr, Term);
  static Production1<L, S> promoteProduct(grammar, Term, nullptr, Sum);
  static Production3<L, S> add(grammar, Sum, Plus, Term, &S::Add, Sum);
  static Production3<L, S> subtract(grammar, Sum, Minus, Term, &S::Subtract, Sum);
  static Production1<L, S> finishSum(grammar, Sum, nullptr, Expression);
  // No action is needed, as the inner value is already made; being a Factor again, "(1+2)*3" gives
  // 9.
  static Production3<L, S> parentheses(grammar, Open, Expression, Close, nullptr, Factor);
  static Production1<L, S> end(grammar, Expression, nullptr, N);
  return grammar;
}

TokenTable<L::PartOfSpeech> const& LanguageExample::Operators() {
  // Sorted by byte value.
  static TokenTableAssociation<PartOfSpeech> const operators[] = {
      {"(", Open}, {")", Close}, {"*", Times}, {"+", Plus}, {"-", Minus}, {"/", DividedBy},
  };
  static TokenTable<PartOfSpeech> const table(operators);
  return table;
}

LanguageExampleParser::LanguageExampleParser(LanguageExampleSemantics& semantics)
    : m_parser(LanguageExample::TheGrammar(), semantics) {}

void LanguageExampleParser::Reset() {
  // Both are cleared, so values left by an abandoned input cannot become operands of the next.
  m_parser.Reset();
  m_parser.Semantics().Reset();
}

void LanguageExampleParser::AcceptNumeral(Range<unsigned int>, uint128 value) {
  m_parser.Append(LanguageExample::Integer);
  // Pushed before Shift, so an action run from there on finds the operand in place.
  m_parser.Semantics().PushInteger(value);
  m_parser.Shift();
}

void LanguageExampleParser::AcceptNumeralOverflow(Range<unsigned int>) { throw ParsingFailure(); }

void LanguageExampleParser::AcceptOperator(Range<unsigned int>, LanguageExample::PartOfSpeech const& kind) {
  m_parser.Append(kind);
  m_parser.Shift();
}

void LanguageExampleParser::AcceptBadOperator(Range<unsigned int>) { throw ParsingFailure(); }

void LanguageExampleParser::AcceptEnd(unsigned int) { m_parser.Flush(); }

LanguageExampleLexer::LanguageExampleLexer(LanguageExampleParser& parser)
    : Lexer(parser),
      m_numeral(parser),
      m_space(Ascii::WhiteSpace()),
      m_operator(LanguageExample::Operators(), parser) {}

// Letters and other stray bytes also land in the operator lexeme, whose bad-operator report makes
// the parser throw.
Lexeme& LanguageExampleLexer::ChooseLexeme(unsigned char first) {
  if (Ascii::Numeric().Contains(first)) return m_numeral;
  if (Ascii::WhiteSpace().Contains(first)) return m_space;
  return m_operator;
}
