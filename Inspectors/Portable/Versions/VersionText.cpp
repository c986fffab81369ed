#include "Inspectors/Portable/Versions/VersionText.h"

#include "Core/Ascii/Ascii.h"

VersionRPNSemantics::~VersionRPNSemantics() = default;

namespace {
using L = VersionLanguage;
using S = VersionRPNSemantics;

constexpr std::uint32_t kLargestComponent = 65535;
constexpr std::uint32_t kLargestStage = 128;
}  // namespace

Grammar<L, S> const& VersionLanguage::TheGrammar() {
  static Grammar<L, S> grammar;
  // The order matters: at each point the first alternative constructed decides between reading
  // on and completing a production, so every longer form comes before the shorter form it
  // extends.
  static Production3<L, S> makesimple1(grammar, Number, Dot, Number, &S::BuildVers, TwoNumberForm);
  static Production3<L, S> makesimple2(grammar, TwoNumberForm, Dot, Number, &S::Addbugrev, ThreeNumberForm);
  static Production3<L, S> makevers1(grammar, TwoNumberForm, StageWord, Number, &S::AddStage2, N);
  static Production3<L, S> makevers2(grammar, ThreeNumberForm, StageWord, Number, &S::AddStage2, N);
  static Production3<L, S> makevers3(grammar, ThreeNumberForm, Dot, Number, &S::AddStage3, N);
  static Production2<L, S> makevers4(grammar, TwoNumberForm, StageWord, &S::AddStage1, N);
  static Production2<L, S> makevers5(grammar, ThreeNumberForm, StageWord, &S::AddStage1, N);
  static Production1<L, S> makevers6(grammar, TwoNumberForm, nullptr, N);
  static Production1<L, S> makevers7(grammar, ThreeNumberForm, nullptr, N);
  static Production1<L, S> makevers8(grammar, Number, &S::BuildSingle, N);
  return grammar;
}

TokenTable<VersionParsingAction> const& VersionLexer::ReservedWords() {
  // Sorted by byte value.
  static TokenTableAssociation<VersionParsingAction> const words[] = {
      {"a", {L::StageWord, MacintoshPlatform::AlphaStage}},
      {"b", {L::StageWord, MacintoshPlatform::BetaStage}},
      {"d", {L::StageWord, MacintoshPlatform::DevelopmentStage}},
      {"f", {L::StageWord, MacintoshPlatform::FinalStage}},
  };
  static TokenTable<VersionParsingAction> const table(words);
  return table;
}

namespace {
// Built during static initialisation, so that readers on many threads find them ready.
[[maybe_unused]] bool const kTablesBuilt =
    (VersionLanguage::TheGrammar(), VersionLexer::ReservedWords(), true);
}  // namespace

namespace MacintoshPlatform {

void VersionAutomaton::Reset() {
  m_depth = 0;
  m_version = inspector_version();
}

void VersionAutomaton::PushNumber(unsigned int value) {
  if (m_depth == kStackSize) throw ParsingFailure();
  m_stack[m_depth++] = value;
}

std::uint32_t VersionAutomaton::Peek(unsigned depth) const {
  if (m_depth <= depth) throw ParsingFailure();
  return m_stack[m_depth - 1 - depth];
}

namespace {
std::uint32_t Checked(std::uint32_t value, std::uint32_t largest) {
  if (value > largest) throw VersionDataOutOfBounds();
  return value;
}
}  // namespace

// Each action checks every number it reads before it changes anything.
void VersionAutomaton::BuildSingle() {
  std::uint32_t const major = Checked(Peek(0), kLargestComponent);
  Pop(1);
  m_version = inspector_version(major, 0, 0, NoStage, 0, 1);
}

void VersionAutomaton::BuildVers() {
  std::uint32_t const major = Checked(Peek(1), kLargestComponent);
  std::uint32_t const minor = Checked(Peek(0), kLargestComponent);
  Pop(2);
  m_version = inspector_version(major, minor, 0, NoStage, 0, 2);
}

void VersionAutomaton::Addbugrev() {
  std::uint32_t const patch = Checked(Peek(0), kLargestComponent);
  Pop(1);
  m_version.m_patch = patch;
  if (m_version.m_precision < 3) m_version.m_precision = 3;
}

void VersionAutomaton::AddStage1() {
  std::uint32_t const stage = Checked(Peek(0), kLargestStage);
  Pop(1);
  SetStage(static_cast<std::uint8_t>(stage), 0);
}

void VersionAutomaton::AddStage2() {
  std::uint32_t const stage = Checked(Peek(1), kLargestStage);
  std::uint32_t const build = Checked(Peek(0), kLargestComponent);
  Pop(2);
  SetStage(static_cast<std::uint8_t>(stage), build);
}

void VersionAutomaton::AddStage3() {
  std::uint32_t const build = Checked(Peek(0), kLargestComponent);
  Pop(1);
  SetStage(FourthComponentStage, build);
}

void VersionAutomaton::SetStage(std::uint8_t stage, std::uint32_t build) {
  m_version.m_stage = stage;
  m_version.m_build = build;
  m_version.m_precision = 5;
}

}  // namespace MacintoshPlatform

VersionParser::VersionParser(VersionRPNSemantics& semantics)
    : m_parser(VersionLanguage::TheGrammar(), semantics) {}

void VersionParser::Reset() {
  m_parser.Reset();
  m_parser.Semantics().Reset();
}

void VersionParser::AcceptReservedWord(Range<unsigned int>, VersionParsingAction const& action) {
  m_parser.Append(static_cast<L::PartOfSpeech>(action.partOfSpeech));
  m_parser.Semantics().PushNumber(action.number);
  m_parser.Shift();
}

void VersionParser::AcceptOrdinaryWord(Range<unsigned int>, ConstData) { throw ParsingFailure(); }

void VersionParser::AcceptWordOverflow(Range<unsigned int>) { throw ParsingFailure(); }

void VersionParser::AcceptNumeral(Range<unsigned int>, uint128 value) {
  if (value > uint128(0xFFFFFFFFu)) throw ParsingFailure();
  m_parser.Append(L::Number);
  m_parser.Semantics().PushNumber(static_cast<unsigned int>(value.Low()));
  m_parser.Shift();
}

void VersionParser::AcceptNumeralOverflow(Range<unsigned int>) { throw ParsingFailure(); }

void VersionParser::AcceptCharacter(Range<unsigned int>, unsigned char character) {
  if (character != '.') throw ParsingFailure();
  m_parser.Append(L::Dot);
  m_parser.Shift();
}

void VersionParser::AcceptEnd(unsigned int) { m_parser.Flush(); }

VersionLexer::VersionLexer(VersionParser& parser)
    : Lexer(parser),
      m_word(Ascii::Alphabetic(), Data(m_wordStorage, sizeof m_wordStorage), Ascii::LowerCase(),
             ReservedWords(), parser),
      m_numeral(parser),
      m_character(parser) {}

Lexeme& VersionLexer::ChooseLexeme(unsigned char first) {
  if (Ascii::Numeric().Contains(first)) return m_numeral;
  if (Ascii::Alphabetic().Contains(first)) return m_word;
  return m_character;
}

namespace MacintoshPlatform {

namespace {

// One reader per thread: the parts keep state between the tokens of one reading.
struct VersionReader {
  VersionAutomaton automaton;
  VersionParser parser{automaton};
  VersionLexer lexer{parser};
};

}  // namespace

inspector_version TextToVersion(ConstData text) {
  try {
    thread_local VersionReader reader;
    reader.lexer.Start();
    reader.lexer.Receive(text);
    reader.lexer.ReceiveEnd();
    return reader.automaton.Version();
  } catch (...) {
    return inspector_version(text);
  }
}

}  // namespace MacintoshPlatform
