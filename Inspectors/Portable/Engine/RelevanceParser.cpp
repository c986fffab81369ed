/*
 * Turns each lexer token into one Take on the grammar's parser, giving its part of speech and a
 * callback that pushes its value, if it has one, into the semantics. Parser and semantics thus
 * advance together, token by token, until the end of the text flushes the parser. Lexical failures
 * throw without touching either.
 */
#include "Inspectors/Portable/Engine/RelevanceParser.h"

#include "Inspectors/Portable/Engine/EngineErrors.h"

GuardParser::GuardParser(GuardRPNSemantics& semantics) : m_parser(GuardLanguage::TheGrammar(), semantics) {}

void GuardParser::Reset() {
  m_parser.Reset();
  // Values left from an abandoned text must go along with the parser's stack, or they would mix
  // with the next text's.
  m_parser.Semantics().Reset();
}

void GuardParser::AcceptEnd(unsigned int) { m_parser.Flush(); }

void GuardParser::AcceptReservedPhrase(GuardParsingAction const* const& action) {
  // Read once: as far as the compiler knows, the reductions' calls could change what the
  // reference names.
  GuardParsingAction const* const reserved = action;
  // The callback captures locals by reference, so it is valid only until this method returns.
  m_parser.Take(reserved->PartOfSpeech(), [&] {
    // A phrase without a value still counts as a grammar symbol, but pushes nothing.
    if (reserved->HasValue()) reserved->PushInto(m_parser.Semantics());
  });
}

void GuardParser::AcceptOrdinaryPhrase(ConstData text) {
  m_parser.Take(GuardLanguage::OrdinaryPhrase, [&] { m_parser.Semantics().PushPhrase(text); });
}

void GuardParser::AcceptOperator(Range<unsigned int>, GuardParsingAction const* const& action) {
  AcceptReservedPhrase(action);
}

void GuardParser::AcceptQuotedString(Range<unsigned int>, ConstData bytes) {
  m_parser.Take(GuardLanguage::Primary, [&] { m_parser.Semantics().PushString(bytes); });
}

void GuardParser::AcceptNumeral(Range<unsigned int>, uint128 value) {
  m_parser.Take(GuardLanguage::Primary, [&] { m_parser.Semantics().PushInteger(value); });
}

// The header declares these handlers [[noreturn]], so each must throw: returning would be
// undefined behaviour.
void GuardParser::AcceptWordOverflow(Range<unsigned int>) { throw WordTooLong(); }
void GuardParser::AcceptPhraseOverflow() { throw PhraseTooLong(); }
void GuardParser::AcceptBadOperator(Range<unsigned int>) { throw InvalidOperator(); }
void GuardParser::AcceptQuotedStringOverflow(Range<unsigned int>) { throw StringConstantTooLong(); }
void GuardParser::AcceptUnfinishedQuotedString(Range<unsigned int>) { throw UnfinishedStringConstant(); }
void GuardParser::AcceptQuotedStringEncodingError(Range<unsigned int>) { throw StringEncodingError(); }
void GuardParser::AcceptNumeralOverflow(Range<unsigned int>) { throw IntegerConstantTooLarge(); }
void GuardParser::AcceptCharacter(Range<unsigned int>, unsigned char character) {
  throw UnexpectedCharacter(character);
}
void GuardParser::AcceptUnfinishedComment(Range<unsigned int>) { throw UnfinishedCommentError(); }
