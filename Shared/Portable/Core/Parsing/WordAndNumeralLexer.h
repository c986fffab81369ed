#pragma once
// The lexer of the small languages made of reserved words, numerals and single characters
// (the date and time texts, the interval texts): white space is skipped; letters make words,
// looked up after lower-casing; the bytes of the language's numeral set begin a numeral, read
// by the language's numeral lexeme; any other byte is a character.

#include <cstddef>

#include "Core/Ascii/Ascii.h"
#include "Core/Ascii/ByteSet.h"
#include "Core/Ascii/TokenTable.h"
#include "Core/Bytes.h"
#include "Core/Parsing/Lexer.h"

// T is the value of a reserved word; Numeral the numeral lexeme, built on the acceptor. Words
// of more than kLongestWord letters fill the word storage and are reported as over-long, never
// looked up.
template <typename T, typename Numeral, std::size_t kLongestWord>
class WordAndNumeralLexer : public Lexer {
 public:
  // The acceptor takes every token: it derives from ReservedWordAcceptor<T>, the numeral
  // lexeme's acceptor, CharacterLexemeAcceptor and EndLexemeAcceptor.
  template <typename Acceptor>
  WordAndNumeralLexer(Acceptor& acceptor, TokenTable<T> const& words, ByteSet const& numeralStart)
      : Lexer(acceptor),
        m_word(Ascii::Alphabetic(), Data(m_wordStorage, sizeof m_wordStorage), Ascii::LowerCase(), words,
               acceptor),
        m_numeral(acceptor),
        m_space(Ascii::WhiteSpace()),
        m_character(acceptor),
        m_numeralStart(numeralStart) {}

  Lexeme& ChooseLexeme(unsigned char first) override {
    if (Ascii::WhiteSpace().Contains(first)) return m_space;
    if (Ascii::Alphabetic().Contains(first)) return m_word;
    if (m_numeralStart.Contains(first)) return m_numeral;
    return m_character;
  }

 private:
  // A word that fills it is too long.
  unsigned char m_wordStorage[kLongestWord + 1];
  ReservedWordLexeme<T> m_word;
  Numeral m_numeral;
  IgnoredTextLexeme m_space;
  CharacterLexeme m_character;
  ByteSet m_numeralStart;
};
