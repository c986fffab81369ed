#include "Inspectors/Portable/Engine/RelevanceParser.h"

#include "Inspectors/Portable/Engine/EngineErrors.h"

GuardParser::GuardParser(GuardRPNSemantics& semantics) : m_parser(GuardLanguage::TheGrammar(), semantics) {}

void GuardParser::Reset() {
  m_parser.Reset();
  m_parser.Semantics().Reset();
}

void GuardParser::AcceptEnd(unsigned int) { m_parser.Flush(); }

// Once per token, and light unless the token completes something: inline in each acceptor.
[[gnu::always_inline]] inline void GuardParser::Append(GuardLanguage::PartOfSpeech kind) {
  m_parser.Append(kind);
  // Shifting never lets a reduction grow the stack, so the push to come is the only growth.
  if (m_parser.Depth() >= kMaximumDepth) throw ParsingTooDeep();
}

[[gnu::always_inline]] inline void GuardParser::Shift() { m_parser.Shift(); }

void GuardParser::AcceptReservedPhrase(GuardParsingAction const* const& action) {
  Append(action->PartOfSpeech());
  if (action->HasValue()) action->PushInto(m_parser.Semantics());
  Shift();
}

void GuardParser::AcceptOrdinaryPhrase(ConstData text) {
  Append(GuardLanguage::OrdinaryPhrase);
  m_parser.Semantics().PushPhrase(text);
  Shift();
}

void GuardParser::AcceptOperator(Range<unsigned int>, GuardParsingAction const* const& action) {
  AcceptReservedPhrase(action);
}

void GuardParser::AcceptQuotedString(Range<unsigned int>, ConstData bytes) {
  Append(GuardLanguage::Primary);
  m_parser.Semantics().PushString(bytes);
  Shift();
}

void GuardParser::AcceptNumeral(Range<unsigned int>, uint128 value) {
  Append(GuardLanguage::Primary);
  m_parser.Semantics().PushInteger(value);
  Shift();
}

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
