#pragma once
// The characters the time and the interval languages read alike: both name ":" "," "+" and "-"
// Colon, Comma, Plus and Minus, and refuse every other character.

#include "Core/Parsing/Parser.h"

// Appends the character's part of speech and shifts it; ParsingFailure for any other character.
template <typename L, typename S>
void AppendSignOrSeparator(Parser<L, S>& parser, unsigned char character) {
  typename L::PartOfSpeech kind;
  switch (character) {
    case ':':
      kind = L::Colon;
      break;
    case ',':
      kind = L::Comma;
      break;
    case '+':
      kind = L::Plus;
      break;
    case '-':
      kind = L::Minus;
      break;
    default:
      throw ParsingFailure();
  }
  parser.Append(kind);
  parser.Shift();
}
