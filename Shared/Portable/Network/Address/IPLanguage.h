#pragma once
// Dotted IPv4 text read with the table-driven lexer and parser: four decimal numerals joined by
// ".". The agent reads addresses with TextToIPAddress (Network/Address/IPAddressText.h); this
// language is kept as a small, complete user of the parsing framework.

#include <cstdint>

#include "Core/Parsing/Lexer.h"
#include "Core/Parsing/Parser.h"
#include "Network/Address/IPAddressUnified.h"

// The value stack of the language: each numeral pushes one byte, and the completed address
// takes the four.
class IPRPNSemantics {
 public:
  void Reset();
  void PushByte(std::uint8_t byte);
  // The action of the address production.
  void MakeAddress();
  // The address of the last completed production; the invalid value before one completes.
  IPAddressUnified const& Address() const { return m_address; }

 private:
  std::uint8_t m_bytes[4] = {};
  unsigned m_count = 0;
  IPAddressUnified m_address;
};

struct IPLanguage {
  enum PartOfSpeech : unsigned char { Numeral, Dot, N };

  // The one production, makeAddress: numeral "." numeral "." numeral "." numeral. Built once.
  static Grammar<IPLanguage, IPRPNSemantics> const& TheGrammar();
};

class IPLexemeAcceptor : public NumeralLexemeAcceptor,
                         public CharacterLexemeAcceptor,
                         public EndLexemeAcceptor {};

// A numeral of 256 or more, a numeral too long to read, any character but "." and an input that
// ends before the address is complete throw ParsingFailure.
class IPParser : public IPLexemeAcceptor {
 public:
  explicit IPParser(IPRPNSemantics& semantics);

  void Reset() override;
  void AcceptNumeral(Range<unsigned int> range, uint128 value) override;
  void AcceptNumeralOverflow(Range<unsigned int> range) override;
  void AcceptCharacter(Range<unsigned int> range, unsigned char character) override;
  void AcceptEnd(unsigned int position) override;

 private:
  Parser<IPLanguage, IPRPNSemantics> m_parser;
};

// Decimal digits make numerals; every other byte is a character of its own.
class IPLexer : public Lexer {
 public:
  explicit IPLexer(IPParser& parser);
  Lexeme& ChooseLexeme(unsigned char first) override;

 private:
  NumeralLexeme m_numeral;
  CharacterLexeme m_character;
};
