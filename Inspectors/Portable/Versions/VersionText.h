#pragma once
// The version text language: one to four dotted numbers, or two or three and a release stage
// letter (a, b, d or f in either case) with an optional build number; nothing else, not even a
// blank. TextToVersion reads it through the parsing framework and gives the unparsed version of
// anything outside it.
//
// Version texts come from outside (site content, files, servers), so the reader is bounded: the
// automaton's number stack has room for six numbers and the grammar never stacks more than a
// handful of states, and a component or stage out of range fails the reading.

#include <cstdint>

#include "Core/Bytes.h"
#include "Core/Exceptions/Exceptions.h"
#include "Core/Parsing/Lexer.h"
#include "Core/Parsing/Parser.h"
#include "Inspectors/Portable/Versions/Version.h"

// A number read from a version text does not fit the component it is meant for.
class VersionDataOutOfBounds : public DebuggableException {};

// The actions that build a version, called in reverse Polish order as productions complete.
class VersionRPNSemantics {
 public:
  virtual ~VersionRPNSemantics();
  virtual void Reset() = 0;
  virtual void PushNumber(unsigned int value) = 0;
  virtual void BuildSingle() = 0;
  virtual void BuildVers() = 0;
  virtual void Addbugrev() = 0;
  virtual void AddStage1() = 0;
  virtual void AddStage2() = 0;
  virtual void AddStage3() = 0;
};

struct VersionLanguage {
  enum PartOfSpeech : unsigned char {
    Number,
    Dot,
    StageWord,
    TwoNumberForm,
    ThreeNumberForm,
    // The whole text.
    N
  };

  // Built once, on first use.
  static Grammar<VersionLanguage, VersionRPNSemantics> const& TheGrammar();
};

// What a stage letter carries: its part of speech and the stage code pushed when it is read.
struct VersionParsingAction {
  std::uint32_t partOfSpeech;
  std::uint32_t number;
};

namespace MacintoshPlatform {

// Assembles the version from the numbers the parser pushes.
class VersionAutomaton : public VersionRPNSemantics {
 public:
  void Reset() override;
  void PushNumber(unsigned int value) override;
  void BuildSingle() override;
  void BuildVers() override;
  void Addbugrev() override;
  void AddStage1() override;
  void AddStage2() override;
  void AddStage3() override;

  // The version the actions have built so far.
  inspector_version const& Version() const { return m_version; }

 private:
  static constexpr unsigned kStackSize = 6;

  // The number `depth` places below the top; the stack must hold more than `depth`.
  std::uint32_t Peek(unsigned depth) const;
  void Pop(unsigned count) { m_depth -= count; }
  void SetStage(std::uint8_t stage, std::uint32_t build);

  std::uint32_t m_stack[kStackSize] = {};
  unsigned m_depth = 0;
  inspector_version m_version;
};

}  // namespace MacintoshPlatform

// Drives the parser with the lexer's tokens. Anything but numbers, dots and stage letters is a
// ParsingFailure.
class VersionParser : public NumeralLexemeAcceptor,
                      public ReservedWordAcceptor<VersionParsingAction>,
                      public CharacterLexemeAcceptor,
                      public EndLexemeAcceptor {
 public:
  explicit VersionParser(VersionRPNSemantics& semantics);

  void Reset() override;
  void AcceptReservedWord(Range<unsigned int> range, VersionParsingAction const& action) override;
  void AcceptOrdinaryWord(Range<unsigned int> range, ConstData word) override;
  void AcceptWordOverflow(Range<unsigned int> range) override;
  void AcceptNumeral(Range<unsigned int> range, uint128 value) override;
  void AcceptNumeralOverflow(Range<unsigned int> range) override;
  void AcceptCharacter(Range<unsigned int> range, unsigned char character) override;
  void AcceptEnd(unsigned int position) override;

  bool Accepted() const { return m_parser.Accepted(); }

 private:
  Parser<VersionLanguage, VersionRPNSemantics> m_parser;
};

// Digits make numerals, letters make words of at most four letters looked up after
// lower-casing, every other byte is a character of its own.
class VersionLexer : public Lexer {
 public:
  explicit VersionLexer(VersionParser& parser);
  Lexeme& ChooseLexeme(unsigned char first) override;

  // "a", "b", "d" and "f".
  static TokenTable<VersionParsingAction> const& ReservedWords();

 private:
  // A word that fills it is too long.
  unsigned char m_wordStorage[5];
  ReservedWordLexeme<VersionParsingAction> m_word;
  NumeralLexeme m_numeral;
  CharacterLexeme m_character;
};

namespace MacintoshPlatform {

// The version the text reads as, or the unparsed version of the text; never throws. Each thread
// reads with its own automaton, parser and lexer, so pages may be evaluated on several threads.
inspector_version TextToVersion(ConstData text);

}  // namespace MacintoshPlatform
