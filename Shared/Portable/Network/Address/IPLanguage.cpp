#include "Network/Address/IPLanguage.h"

#include "Core/Ascii/Ascii.h"

void IPRPNSemantics::Reset() {
  m_count = 0;
  m_address = IPAddressUnified();
}

void IPRPNSemantics::PushByte(std::uint8_t byte) {
  // The grammar allows four numerals before the address completes; more is a parser fault.
  if (m_count == 4) throw ParsingFailure();
  m_bytes[m_count++] = byte;
}

void IPRPNSemantics::MakeAddress() {
  if (m_count != 4) throw ParsingFailure();
  m_address = IPAddressUnified::IPv4(m_bytes[0], m_bytes[1], m_bytes[2], m_bytes[3]);
  m_count = 0;
}

Grammar<IPLanguage, IPRPNSemantics> const& IPLanguage::TheGrammar() {
  static Grammar<IPLanguage, IPRPNSemantics> grammar;
  static Production7<IPLanguage, IPRPNSemantics> makeAddress(grammar, Numeral, Dot, Numeral, Dot, Numeral,
                                                             Dot, Numeral, &IPRPNSemantics::MakeAddress, N);
  return grammar;
}

IPParser::IPParser(IPRPNSemantics& semantics) : m_parser(IPLanguage::TheGrammar(), semantics) {}

void IPParser::Reset() {
  m_parser.Reset();
  m_parser.Semantics().Reset();
}

void IPParser::AcceptNumeral(Range<unsigned int>, uint128 value) {
  if (value >= 256) throw ParsingFailure();
  m_parser.Append(IPLanguage::Numeral);
  m_parser.Semantics().PushByte(static_cast<std::uint8_t>(value.Low()));
  m_parser.Shift();
}

void IPParser::AcceptNumeralOverflow(Range<unsigned int>) { throw ParsingFailure(); }

void IPParser::AcceptCharacter(Range<unsigned int>, unsigned char character) {
  if (character != '.') throw ParsingFailure();
  m_parser.Append(IPLanguage::Dot);
  m_parser.Shift();
}

void IPParser::AcceptEnd(unsigned int) { m_parser.Flush(); }

IPLexer::IPLexer(IPParser& parser) : Lexer(parser), m_numeral(parser), m_character(parser) {}

Lexeme& IPLexer::ChooseLexeme(unsigned char first) {
  if (Ascii::Numeric().Contains(first)) return m_numeral;
  return m_character;
}
