#include "Inspectors/Portable/Engine/RelevanceLexer.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <stdexcept>
#include <string_view>

#include "Core/Ascii/Ascii.h"
#include "Core/Overflow.h"
#include "Strings/CharacterSet.h"
#include "Strings/LocalEncoding.h"

// ---------------------------------------------------------------------------------------------
// Actions.

namespace {

// The registry's binary operator identifiers.
enum : std::uint32_t {
  kPlus = 0,
  kMinus = 1,
  kTimes = 2,
  kDivide = 3,
  kMod = 4,
  kConcatenate = 5,
  kEqual = 6,
  kLessThan = 7,
  kLessThanOrEqual = 8,
  kStartsWith = 9,
  kEndsWith = 10,
  kContains = 11,
};

constexpr ExtendedBinaryOperator Op(std::uint32_t id, bool reversed = false, bool negated = false) {
  return ExtendedBinaryOperator{id, static_cast<unsigned char>(reversed), static_cast<unsigned char>(negated)};
}

using L = GuardLanguage;

}  // namespace

namespace GuardActions {
constinit GuardParsingAction const open(L::OpenParenthesis);
constinit GuardParsingAction const close(L::CloseParenthesis);
constinit GuardParsingAction const bar(L::BarSymbol);
constinit GuardOperatorAction const concatenate(L::ProductOperator, Op(kConcatenate));
constinit GuardOperatorAction const times(L::ProductOperator, Op(kTimes));
constinit GuardOperatorAction const divide(L::ProductOperator, Op(kDivide));
constinit GuardOperatorAction const modulo(L::ProductOperator, Op(kMod));
constinit GuardOperatorAction const plus(L::PlusSymbol, Op(kPlus));
constinit GuardParsingAction const minus(L::MinusSymbol);
constinit GuardOperatorAction const equal(L::RelationOperator, Op(kEqual));
constinit GuardOperatorAction const notEqual(L::RelationOperator, Op(kEqual, false, true));
constinit GuardOperatorAction const less(L::RelationOperator, Op(kLessThan));
constinit GuardOperatorAction const lessOrEqual(L::RelationOperator, Op(kLessThanOrEqual));
constinit GuardOperatorAction const greater(L::RelationOperator, Op(kLessThan, true));
constinit GuardOperatorAction const greaterOrEqual(L::RelationOperator, Op(kLessThanOrEqual, true));
constinit GuardOperatorAction const notLess(L::RelationOperator, Op(kLessThan, false, true));
constinit GuardOperatorAction const notLessOrEqual(L::RelationOperator, Op(kLessThanOrEqual, false, true));
constinit GuardOperatorAction const notGreater(L::RelationOperator, Op(kLessThan, true, true));
constinit GuardOperatorAction const notGreaterOrEqual(L::RelationOperator, Op(kLessThanOrEqual, true, true));
constinit GuardOperatorAction const startsWith(L::RelationOperator, Op(kStartsWith));
constinit GuardOperatorAction const endsWith(L::RelationOperator, Op(kEndsWith));
constinit GuardOperatorAction const contains(L::RelationOperator, Op(kContains));
constinit GuardOperatorAction const notStartsWith(L::RelationOperator, Op(kStartsWith, false, true));
constinit GuardOperatorAction const notEndsWith(L::RelationOperator, Op(kEndsWith, false, true));
constinit GuardOperatorAction const notContains(L::RelationOperator, Op(kContains, false, true));
constinit GuardOperatorAction const containedBy(L::RelationOperator, Op(kContains, true));
constinit GuardOperatorAction const notContainedBy(L::RelationOperator, Op(kContains, true, true));
constinit GuardParsingAction const collect(L::SemicolonSymbol);
constinit GuardParsingAction const comma(L::CommaSymbol);
constinit GuardParsingAction const as(L::AsKeyword);
constinit GuardParsingAction const exists(L::ExistsKeyword);
constinit GuardParsingAction const notExists(L::NotExistsKeyword);
constinit GuardParsingAction const of(L::OfKeyword);
constinit GuardParsingAction const logicalNot(L::NotKeyword);
constinit GuardParsingAction const whose(L::WhoseKeyword);
constinit GuardItAction const it;
constinit GuardParsingAction const logicalAnd(L::AndKeyword);
constinit GuardParsingAction const logicalOr(L::OrKeyword);
constinit GuardParsingAction const ifKeyword(L::IfKeyword);
constinit GuardParsingAction const thenKeyword(L::ThenKeyword);
constinit GuardParsingAction const elseKeyword(L::ElseKeyword);
}  // namespace GuardActions

// ---------------------------------------------------------------------------------------------
// Tables, sorted by unsigned byte value.

namespace {

namespace A = GuardActions;
using Row = TokenTableAssociation<GuardParsingAction const*>;

constinit Row const g_operators[] = {
    {"!=", &A::notEqual}, {"&", &A::concatenate},   {"(", &A::open},  {")", &A::close},
    {"*", &A::times},     {"+", &A::plus},          {",", &A::comma}, {"-", &A::minus},
    {"/", &A::divide},    {";", &A::collect},       {"<", &A::less},  {"<=", &A::lessOrEqual},
    {"=", &A::equal},     {">", &A::greater},       {">=", &A::greaterOrEqual}, {"|", &A::bar},
};

constinit TokenTableAssociation<bool> const g_ignoredWords[] = {{"a", true}, {"an", true}, {"the", true}};

// Every phrase ends in a blank and its words are separated by single blanks, so that a match
// always covers whole words.
constinit Row const g_reservedPhrases[] = {
    {"and ", &A::logicalAnd},
    {"as ", &A::as},
    {"contains ", &A::contains},
    {"does not contain ", &A::notContains},
    {"does not end with ", &A::notEndsWith},
    {"does not equal ", &A::notEqual},
    {"does not start with ", &A::notStartsWith},
    {"else ", &A::elseKeyword},
    {"ends with ", &A::endsWith},
    {"equals ", &A::equal},
    {"exist ", &A::exists},
    {"exist no ", &A::notExists},
    {"exists ", &A::exists},
    {"exists no ", &A::notExists},
    {"if ", &A::ifKeyword},
    {"is ", &A::equal},
    {"is contained by ", &A::containedBy},
    {"is equal to ", &A::equal},
    {"is greater than ", &A::greater},
    {"is greater than or equal to ", &A::greaterOrEqual},
    {"is less than ", &A::less},
    {"is less than or equal to ", &A::lessOrEqual},
    {"is not ", &A::notEqual},
    {"is not contained by ", &A::notContainedBy},
    {"is not equal to ", &A::notEqual},
    {"is not greater than ", &A::notGreater},
    {"is not greater than or equal to ", &A::notGreaterOrEqual},
    {"is not less than ", &A::notLess},
    {"is not less than or equal to ", &A::notLessOrEqual},
    {"it ", &A::it},
    {"mod ", &A::modulo},
    {"not ", &A::logicalNot},
    {"of ", &A::of},
    {"or ", &A::logicalOr},
    {"starts with ", &A::startsWith},
    {"then ", &A::thenKeyword},
    {"there do not exist ", &A::notExists},
    {"there does not exist ", &A::notExists},
    {"there exist ", &A::exists},
    {"there exist no ", &A::notExists},
    {"there exists ", &A::exists},
    {"there exists no ", &A::notExists},
    {"whose ", &A::whose},
};

// Letters, underscore, digits and the apostrophe ("it's" is one word).
ByteSet const& WordBody() {
  static ByteSet const set = [] {
    ByteSet s = Ascii::Alphabetic_();
    s.AddRange('0', '9');
    s.Add('\'');
    return s;
  }();
  return set;
}

}  // namespace

std::array<GuardLexer::LexemeKind, 256> const& GuardLexer::LexemeKinds() {
  static std::array<LexemeKind, 256> const kinds = [] {
    std::array<LexemeKind, 256> k{};
    for (unsigned c = 0; c < 256; ++c) {
      auto const b = static_cast<unsigned char>(c);
      if (Ascii::WhiteSpace().Contains(b)) {
        k[c] = LexemeKind::Space;
      } else if (Ascii::Alphabetic_().Contains(b)) {
        k[c] = LexemeKind::Phrase;
      } else if (b == '"') {
        k[c] = LexemeKind::String;
      } else if (Ascii::Numeric().Contains(b)) {
        k[c] = LexemeKind::Numeral;
      } else if (b == '/') {
        k[c] = LexemeKind::Slash;
      } else if (GuardLexer::OperatorStarters().Contains(b)) {
        k[c] = LexemeKind::Operator;
      } else {
        k[c] = LexemeKind::Unexpected;
      }
    }
    return k;
  }();
  return kinds;
}

namespace {

// Eight bytes read as one machine word: the high bit of each byte, and the lowest.
constexpr std::uint64_t kHighBits = 0x8080808080808080ull;
constexpr std::uint64_t kEveryByte = 0x0101010101010101ull;

// The high bit of each of the eight bytes that is a lower-case ASCII letter. Each byte is
// worked on apart: with its high bit set first, taking 'a' or '{' from it borrows from no other.
std::uint64_t LowerCaseLetters(std::uint64_t bytes) {
  std::uint64_t const set = bytes | kHighBits;
  std::uint64_t const fromA = set - 'a' * kEveryByte;
  std::uint64_t const pastZ = set - ('z' + 1) * kEveryByte;
  return fromA & ~pastZ & ~bytes & kHighBits;
}

// The number of bytes, in memory order, before the first byte whose high bit is set in mask.
std::size_t BytesBefore(std::uint64_t mask) {
  if constexpr (std::endian::native == std::endian::little) {
    return std::size_t(std::countr_zero(mask)) / 8;
  } else {
    return std::size_t(std::countl_zero(mask)) / 8;
  }
}

// ICU's status for input that ends inside a multi-byte character.
constexpr int kTruncatedCharacter = 11;
constexpr int kInvalidCharacter = 10;

// Whether the bytes are well-formed UTF-8; an otherwise well-formed text that ends inside a
// character is told apart, because the byte after the escape run may complete it.
int CheckUTF8(ConstData text) {
  std::uint64_t const n = text.size();
  std::uint64_t i = 0;
  while (i < n) {
    unsigned char const c = text[i];
    if (c < 0x80) {
      ++i;
      continue;
    }
    unsigned length;
    unsigned char lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
      length = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
      length = 3;
      if (c == 0xE0) lo = 0xA0;  // overlong
      if (c == 0xED) hi = 0x9F;  // surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
      length = 4;
      if (c == 0xF0) lo = 0x90;  // overlong
      if (c == 0xF4) hi = 0x8F;  // above U+10FFFF
    } else {
      return kInvalidCharacter;
    }
    for (unsigned k = 1; k < length; ++k) {
      if (i + k >= n) return kTruncatedCharacter;
      unsigned char const d = text[i + k];
      if (d < lo || d > hi) return kInvalidCharacter;
      lo = 0x80;
      hi = 0xBF;
    }
    i += length;
  }
  return 0;
}

bool IsAscii(ConstData bytes) {
  for (unsigned char const c : bytes) {
    if (c >= 0x80) return false;
  }
  return true;
}

// Whether the set reads each byte as one character and every ASCII byte as itself. Only a set
// of one byte per character can be asked this way: one with shift or escape sequences may give
// the same bytes back from this text and others from another.
bool KeepsAscii(CharacterSet& set) {
  if (set.MaxCharSize() != 1) return false;
  unsigned char ascii[128];
  for (unsigned c = 0; c < 128; ++c) ascii[c] = static_cast<unsigned char>(c);
  AutoUString<UTF8> converted;
  auto const* p = reinterpret_cast<Local8Bit::Unit const*>(ascii);
  if (!set.ConvertToUTF8(UStringRef<Local8Bit>(p, p + sizeof ascii), converted).IsSuccess()) return false;
  ConstData const result(converted.Ref());
  return result.size() == sizeof ascii && std::memcmp(result.begin(), ascii, sizeof ascii) == 0;
}

bool IsUTF8Name(std::string const& name) {
  return name.size() == 5 && Ascii::EqualIgnoringCase(ConstData(name), ConstData(std::string_view("UTF-8")));
}

// The first closing quote or percent sign from p on, or end. A string constant is a sizeable
// share of the text, and its plain bytes are passed over eight at a time.
unsigned char const* FindQuoteOrPercent(unsigned char const* p, unsigned char const* end) {
  if constexpr (std::endian::native == std::endian::little) {
    while (end - p >= 8) {
      std::uint64_t bytes;
      std::memcpy(&bytes, p, sizeof bytes);
      std::uint64_t const quotes = bytes ^ (kEveryByte * '"');
      std::uint64_t const percents = bytes ^ (kEveryByte * '%');
      // The high bit of each byte that is zero, and perhaps of bytes after one that is: the
      // lowest bit set is always the first zero byte.
      std::uint64_t const found =
          ((quotes - kEveryByte) & ~quotes & kHighBits) | ((percents - kEveryByte) & ~percents & kHighBits);
      if (found) return p + std::countr_zero(found) / 8;
      p += 8;
    }
  }
  while (p < end && *p != '"' && *p != '%') ++p;
  return p;
}

}  // namespace

// ---------------------------------------------------------------------------------------------

GuardStringLexemeAcceptor::~GuardStringLexemeAcceptor() = default;
GuardCommentLexemeAcceptor::~GuardCommentLexemeAcceptor() = default;

// ---- ReservedPhraseAutomaton

ReservedPhraseAutomaton::ReservedPhraseAutomaton(TokenTable<GuardParsingAction const*> const& phrases,
                                                 TokenTable<bool> const& ignoredWords) {
  // First the words, so that the transition table's width is known.
  std::vector<std::vector<int>> spelled;
  for (auto const& entry : phrases) {
    std::string_view const text(entry.token.Text());
    std::vector<int> numbers;
    std::size_t start = 0;
    while (start < text.size()) {
      std::size_t const blank = text.find(' ', start);
      numbers.push_back(AddWord(ConstData(text.substr(start, blank - start))).number);
      start = blank + 1;
    }
    spelled.push_back(std::move(numbers));
  }
  for (auto const& entry : ignoredWords)
    AddWord(ConstData(std::string_view(entry.token.Text()))).ignored = true;
  std::size_t const width = m_words.size();
  m_states.emplace_back();
  m_next.assign(width, kNone);
  std::size_t index = 0;
  for (auto const& entry : phrases) {
    State state = kStart;
    ++m_states[state].phrases;
    for (int const number : spelled[index++]) {
      std::size_t const transition = std::size_t(state) * width + std::size_t(number);
      if (m_next[transition] == kNone) {
        if (m_states.size() >= kNone) throw RequiredValueWouldOverflow();
        m_next[transition] = static_cast<State>(m_states.size());
        m_states.emplace_back();
        m_next.resize(m_next.size() + width, kNone);
      }
      state = m_next[transition];
      ++m_states[state].phrases;
    }
    m_states[state].complete = entry.value;
  }
  for (Entry& entry : m_entries) {
    Word& word = entry.info;
    if (word.number < 0) continue;
    word.start = Next(kStart, word.number);
    if (word.start != kNone && Unique(word.start)) word.alone = Complete(word.start);
  }
}

ReservedPhraseAutomaton::Word& ReservedPhraseAutomaton::AddWord(ConstData word) {
  // The packed look-up takes words of kPackedLength bytes at most, and none empty.
  if (word.empty() || word.size() > kPackedLength) {
    throw std::logic_error("a reserved or ignored word is empty or too long");
  }
  unsigned char storage[kPackedLength] = {};
  std::memcpy(storage, word.begin(), word.size());
  PackedWord const packed = Pack(storage, word.size());
  std::size_t i = Slot(packed);
  for (; m_entries[i].info.number >= 0; i = (i + 1) % kSlots) {
    if (m_entries[i].Holds(packed)) return m_entries[i].info;
  }
  // Half the slots at most stay filled, so that a miss ends soon.
  if (m_words.size() >= kSlots / 2) throw RequiredValueWouldOverflow();
  m_entries[i].word = packed;
  m_entries[i].info.number = static_cast<int>(m_words.size());
  m_words.emplace_back(reinterpret_cast<char const*>(word.begin()), word.size());
  return m_entries[i].info;
}

ReservedPhraseAutomaton::Word const& ReservedPhraseAutomaton::StoredWordAfter(PackedWord const& word,
                                                                              std::size_t slot) const {
  // An empty entry ends the look-up: half the slots at most are filled.
  for (std::size_t i = (slot + 1) % kSlots;; i = (i + 1) % kSlots) {
    Entry const& entry = m_entries[i];
    if (entry.Holds(word) || entry.info.number < 0) return entry.info;
  }
}

// ---- PhraseMaker

PhraseMaker::PhraseMaker(ReservedPhraseAutomaton const& reservedPhrases,
                         PhraseAcceptor<GuardParsingAction const*>& acceptor)
    : m_acceptor(acceptor), m_automaton(reservedPhrases) {}

void PhraseMaker::Reset() {
  m_length = 0;
  m_ordinary = 0;
  ResetCandidate();
}

void PhraseMaker::ResetCandidate() {
  m_state = ReservedPhraseAutomaton::kStart;
  m_fed = 0;
  m_best = nullptr;
  m_bestLength = 0;
}

[[gnu::always_inline]] inline void PhraseMaker::AddOtherWord(std::uint32_t length, int number) {
  if (m_length + length + 1 >= kCapacity) {
    m_acceptor.AcceptPhraseOverflow();
    return;
  }
  // Usually every word before this one was examined: this one goes to the automaton as it is,
  // without looking for its end again.
  bool const examined = m_ordinary + m_fed == m_length;
  m_length += length;
  m_buffer[m_length++] = ' ';
  if (examined) {
    if (m_fed == 0) {
      // No candidate yet (the automaton at its start): usually the word begins no reserved
      // phrase and simply joins the ordinary words, as Decide would have it.
      if (m_automaton.Next(ReservedPhraseAutomaton::kStart, number) == ReservedPhraseAutomaton::kNone) {
        m_ordinary = m_length;
        return;
      }
      m_firstLength = m_length - m_ordinary;
    }
    m_state = m_automaton.Next(m_state, number);
    m_fed = m_length - m_ordinary;
    Decide();
  }
  ExamineLeftoverWords();
}

[[gnu::always_inline]] inline void PhraseMaker::AddWord(std::uint32_t length,
                                                        ReservedPhraseAutomaton::Word const& word) {
  // Usually every word before this one was examined and no candidate is under way. Then a
  // word that begins no reserved phrase simply joins the ordinary words, and a word that is a
  // reserved phrase no longer one extends goes out at once after them, as Decide would have it.
  if (m_ordinary + m_fed == m_length && m_fed == 0 && m_length + length + 1 < kCapacity) {
    if (word.start == ReservedPhraseAutomaton::kNone) {
      m_length += length;
      m_buffer[m_length++] = ' ';
      m_ordinary = m_length;
      return;
    }
    if (word.alone) {
      DeliverAlone(word.alone);
      return;
    }
  }
  AddOtherWord(length, word.number);
}

void PhraseMaker::DeliverAlone(GuardParsingAction const* reserved) {
  // As Decide delivers a phrase that nothing longer extends and that ends the words held: the
  // delivery may throw, after which the lexer starts afresh anyway.
  std::uint32_t const ordinary = m_ordinary;
  m_length = 0;
  m_ordinary = 0;
  ResetCandidate();
  if (ordinary != 0) m_acceptor.AcceptOrdinaryPhrase(ConstData(m_buffer, ordinary - 1));
  m_acceptor.AcceptReservedPhrase(reserved);
}

std::uint32_t PhraseMaker::WordEnd(std::uint32_t start) const {
  auto const* blank = static_cast<unsigned char const*>(std::memchr(m_buffer + start, ' ', m_length - start));
  return static_cast<std::uint32_t>(blank - m_buffer) + 1;
}

void PhraseMaker::ExamineWords() {
  while (m_ordinary + m_fed < m_length) {
    std::uint32_t const start = m_ordinary + m_fed;
    std::uint32_t const end = WordEnd(start);
    if (m_fed == 0) m_firstLength = end - m_ordinary;
    m_state = m_automaton.Next(m_state, ConstData(m_buffer + start, end - 1 - start));
    m_fed = end - m_ordinary;
    Decide();
  }
}

void PhraseMaker::Decide() {
  if (m_state != ReservedPhraseAutomaton::kNone) {
    if (GuardParsingAction const* const complete = m_automaton.Complete(m_state)) {
      if (m_automaton.Unique(m_state) && m_ordinary + m_fed == m_length) {
        // The usual case: a phrase that nothing longer extends ends the words held. The words
        // before it are ordinary, and both go without moving bytes; the delivery may throw,
        // after which the lexer starts afresh anyway.
        std::uint32_t const ordinary = m_ordinary;
        m_length = 0;
        m_ordinary = 0;
        ResetCandidate();
        if (ordinary != 0) m_acceptor.AcceptOrdinaryPhrase(ConstData(m_buffer, ordinary - 1));
        m_acceptor.AcceptReservedPhrase(complete);
        return;
      }
      // The words before a reserved phrase are certain to be ordinary once it is complete.
      if (!m_best && m_ordinary != 0) DeliverOrdinary();
      m_best = complete;
      m_bestLength = m_fed;
      if (m_automaton.Unique(m_state)) DeliverBest();
    }
    return;
  }
  if (m_best) {
    DeliverBest();
    return;
  }
  // The candidate's first word begins no reserved phrase: it is ordinary, and the words after
  // it may begin one.
  m_ordinary += m_firstLength;
  ResetCandidate();
}

void PhraseMaker::DeliverOrdinary() {
  m_acceptor.AcceptOrdinaryPhrase(ConstData(m_buffer, m_ordinary - 1));
  RemoveFront(m_ordinary);
  m_ordinary = 0;
}

void PhraseMaker::DeliverBest() {
  GuardParsingAction const* const action = m_best;
  RemoveFront(m_bestLength);
  ResetCandidate();
  m_acceptor.AcceptReservedPhrase(action);
}

void PhraseMaker::RemoveFront(std::uint32_t count) {
  // Usually the whole buffer goes.
  if (m_length != count) std::memmove(m_buffer, m_buffer + count, m_length - count);
  m_length -= count;
}

void PhraseMaker::EndHeld() {
  while (m_ordinary < m_length) {
    if (m_best) {
      DeliverBest();
    } else {
      m_ordinary = WordEnd(m_ordinary);
      ResetCandidate();
    }
    ExamineLeftoverWords();
  }
  if (m_ordinary != 0) DeliverOrdinary();
  Reset();
}

// ---- PhraseLexeme

PhraseLexeme::PhraseLexeme(ReservedPhraseAutomaton const& reservedPhrases,
                           PhraseAcceptor<GuardParsingAction const*>& acceptor)
    : m_acceptor(acceptor),
      m_automaton(reservedPhrases),
      m_classes(Classes()),
      m_maker(reservedPhrases, acceptor) {}

PhraseLexeme::ByteClasses const& PhraseLexeme::Classes() {
  static ByteClasses const classes = [] {
    ByteClasses c{};
    for (unsigned b = 0; b < 256; ++b) {
      auto const byte = static_cast<unsigned char>(b);
      if (WordBody().Contains(byte)) c.lower[b] = Ascii::ToLowercase(byte);
      if (Ascii::Alphabetic_().Contains(byte)) c.kind[b] |= kStartsWord;
      if (Ascii::WhiteSpace().Contains(byte)) c.kind[b] |= kWhiteSpace;
    }
    return c;
  }();
  return classes;
}

void PhraseLexeme::Start(unsigned int) {
  m_inWord = false;
  m_maker.Reset();
}

[[gnu::always_inline]] inline unsigned char const* PhraseLexeme::ReadWord(unsigned char const* p,
                                                                          unsigned char const* end,
                                                                          ByteClasses const& classes) {
  unsigned char const* const lower = classes.lower;
  // Bytes are stored up to the capacity, so the loop that stores them needs no other bound.
  std::size_t const room = kWordCapacity - m_wordLength;
  unsigned char const* const stop = std::size_t(end - p) > room ? p + room : end;
  unsigned char* const word = m_maker.WordPlace();
  unsigned char* out = word + m_wordLength;
  // Eight bytes at a time while they are all lower-case letters, which the usual word is: it
  // takes one or two rounds and a byte after them. The eight bytes are stored whatever they
  // are: the word's room holds them, and what follows a word there counts for nothing.
  while (stop - p >= 8) {
    std::uint64_t bytes;
    std::memcpy(&bytes, p, sizeof bytes);
    std::memcpy(out, &bytes, sizeof bytes);
    std::uint64_t const others = ~LowerCaseLetters(bytes) & kHighBits;
    if (others != 0) [[likely]] {
      std::size_t const letters = BytesBefore(others);
      p += letters;
      out += letters;
      // Usually the byte there ends the word (white space, or another token), which is then
      // shorter than its room, as the eight bytes were: the loop below has nothing to do.
      if (!lower[*p]) [[likely]] {
        m_wordLength = static_cast<std::uint32_t>(out - word);
        return p;
      }
      break;
    }
    p += 8;
    out += 8;
  }
  for (; p < stop; ++p) {
    unsigned char const l = lower[*p];
    if (!l) break;
    *out++ = l;
  }
  m_wordLength = static_cast<std::uint32_t>(out - word);
  // A word too long for the storage is read to its end and reported as an overflow.
  if (m_wordLength == kWordCapacity) {
    while (p < end && lower[*p]) ++p;
  }
  return p;
}

// Once per word: inline in the loop that reads the words. The range is asked for only by an
// overflow.
template <typename WordRange>
[[gnu::always_inline]] inline void PhraseLexeme::DeliverWord(WordRange const& range) {
  if (m_wordLength >= kWordCapacity) [[unlikely]] {
    m_acceptor.AcceptWordOverflow(range());
    return;
  }
  ReservedPhraseAutomaton::Word const& word = m_automaton.StoredWord(m_maker.WordPlace(), m_wordLength);
  if (word.ignored) return;
  m_maker.AddWord(m_wordLength, word);
}

void PhraseLexeme::Lex(Range<unsigned int> range, ConstBuffer& input) { LexWords(range, input); }

[[gnu::always_inline]] inline void PhraseLexeme::LexWords(Range<unsigned int> range, ConstBuffer& input) {
  unsigned char const* const begin = input.Cursor();
  unsigned char const* const end = input.End();
  auto const at = [&](unsigned char const* q) { return range.End() + static_cast<unsigned int>(q - begin); };
  unsigned char const* p = begin;
  ByteClasses const& classes = m_classes;
  if (m_inWord) {
    p = ReadWord(p, end, classes);
    if (p == end) {
      input.AdvanceTo(end);
      return;
    }
    m_inWord = false;
    DeliverWord([&] { return Range<unsigned int>(m_wordBegin, at(p)); });
  }
  while (p < end) {
    unsigned char const kind = classes.kind[*p];
    if (kind & kStartsWord) [[likely]] {
      m_wordLength = 0;
      unsigned char const* const wordEnd = ReadWord(p, end, classes);
      if (wordEnd == end) {
        m_inWord = true;
        m_wordBegin = at(p);
        input.AdvanceTo(end);
        return;
      }
      DeliverWord([&] { return Range<unsigned int>(at(p), at(wordEnd)); });
      p = wordEnd;
    } else if (kind & kWhiteSpace) {
      ++p;
    } else {
      input.AdvanceTo(p);
      m_maker.End();
      return;
    }
  }
  input.AdvanceTo(p);
}

void PhraseLexeme::End(Range<unsigned int> range) {
  if (m_inWord) {
    m_inWord = false;
    DeliverWord([&] { return Range<unsigned int>(m_wordBegin, range.End()); });
  }
  m_maker.End();
}

// ---- GuardStringLexeme

GuardStringLexeme::GuardStringLexeme(GuardStringLexemeAcceptor& acceptor) : m_acceptor(acceptor) {
  m_escaped.reserve(64);
}

GuardStringLexeme::~GuardStringLexeme() = default;

void GuardStringLexeme::Start(unsigned int) {
  m_state = State::Opening;
  m_overflow = false;
  m_length = 0;
  m_escaped.clear();
  m_escapedOverflow = false;
}

[[gnu::always_inline]] inline unsigned char const* GuardStringLexeme::LexPlain(unsigned int start,
                                                                               ConstBuffer& input) {
  unsigned char const* const quote = input.Cursor();
  unsigned char const* const end = input.End();
  unsigned char const* const p = FindQuoteOrPercent(quote + 1, end);
  if (p == end || *p != '"') return p;
  input.AdvanceTo(p + 1);
  m_state = State::Done;
  Range<unsigned int> const range(start, start + static_cast<unsigned int>(p + 1 - quote));
  if (std::size_t(p - (quote + 1)) > kCapacity) {
    m_acceptor.AcceptQuotedStringOverflow(range);
  } else {
    m_acceptor.AcceptQuotedString(range, ConstData(quote + 1, p));
  }
  return nullptr;
}

void GuardStringLexeme::Append(ConstData bytes) {
  if (m_overflow) return;
  if (bytes.size() > kCapacity - m_length) {
    m_overflow = true;
    return;
  }
  if (!bytes.empty()) std::memcpy(m_string + m_length, bytes.begin(), bytes.size());
  m_length += static_cast<std::uint32_t>(bytes.size());
}

inline void GuardStringLexeme::AddEscape(unsigned char first, unsigned char second) {
  if (m_escaped.size() < 4 * std::size_t(kCapacity)) {
    m_escaped.push_back(static_cast<char>(Ascii::HexDigitValue(first) * 16 + Ascii::HexDigitValue(second)));
  } else {
    // No encoding decodes four bytes into less than one: this run cannot fit.
    m_escapedOverflow = true;
  }
}

int GuardStringLexeme::ConvertEscapeRun() {
  if (m_escapedOverflow) {
    m_overflow = true;
    m_escaped.clear();
    m_escapedOverflow = false;
    return 0;
  }
  std::string const& encoding = GetVKFEncodingName();
  ConstData const raw(m_escaped);
  int code = 0;
  if (IsUTF8Name(encoding)) {
    code = CheckUTF8(raw);
    if (code == 0) Append(raw);
  } else {
    try {
      if (!m_converter || m_converterName != encoding) {
        m_converter.reset();
        m_converter = std::make_unique<CharacterSet>(encoding, CharacterSet::StopOnInvalidCharacter, true);
        m_converterName = encoding;
        m_converterKeepsAscii = KeepsAscii(*m_converter);
      }
      if (m_converterKeepsAscii && IsAscii(raw)) {
        Append(raw);
        m_escaped.clear();
        return 0;
      }
      AutoUString<UTF8> converted;
      auto const* p = reinterpret_cast<Local8Bit::Unit const*>(m_escaped.data());
      CharacterSetResult const result =
          m_converter->ConvertToUTF8(UStringRef<Local8Bit>(p, p + m_escaped.size()), converted);
      if (result.IsSuccess()) {
        Append(ConstData(converted.Ref()));
      } else {
        code = result.ErrorCode() > 0 ? result.ErrorCode() : kInvalidCharacter;
      }
    } catch (ICUResult const&) {
      // The configured encoding cannot be opened: no escape can be decoded.
      code = kInvalidCharacter;
    }
  }
  // A run cut inside a character is kept for one more try with the byte after it.
  if (code != kTruncatedCharacter) m_escaped.clear();
  return code;
}

void GuardStringLexeme::Fail(Range<unsigned int> range) {
  m_escaped.clear();
  m_state = State::Skipping;
  m_acceptor.AcceptQuotedStringEncodingError(range);
}

bool GuardStringLexeme::EndEscapeRun(Range<unsigned int> range, ConstBuffer& input) {
  unsigned char const next = *input.Cursor();
  int code = ConvertEscapeRun();
  if (code == kTruncatedCharacter && next != '"') {
    // The character may end in a plain byte: "%E2%82" followed by the raw byte 0xAC.
    input.Advance(1);
    if (m_escaped.size() < 4 * std::size_t(kCapacity)) m_escaped.push_back(static_cast<char>(next));
    code = ConvertEscapeRun();
    m_escaped.clear();
  }
  if (code != 0) {
    Fail(range);
    return false;
  }
  m_state = State::Plain;
  return true;
}

void GuardStringLexeme::Lex(Range<unsigned int> range, ConstBuffer& input) {
  if (m_state == State::Opening && !input.AtEnd()) {
    if (unsigned char const* const stop = LexPlain(range.Start(), input)) LexEscaped(range, input, stop);
    return;
  }
  LexStates(range, input);
}

void GuardStringLexeme::LexEscaped(Range<unsigned int> range, ConstBuffer& input, unsigned char const* stop) {
  if (stop < input.End() && LexWhole(range, input, stop)) return;
  LexStates(range, input);
}

void GuardStringLexeme::LexStates(Range<unsigned int> range, ConstBuffer& input) {
  unsigned char const* const begin = input.Cursor();
  auto const here = [&]() {
    return Range<unsigned int>(range.Start(), range.End() + static_cast<unsigned int>(input.Cursor() - begin));
  };
  ByteSet const& hex = Ascii::HexDigits();
  while (!input.AtEnd()) {
    unsigned char const c = *input.Cursor();
    switch (m_state) {
      case State::Done:
        return;
      case State::Opening:
        input.Advance(1);
        m_state = State::Plain;
        break;
      case State::Plain: {
        unsigned char const* const p = FindQuoteOrPercent(input.Cursor(), input.End());
        Append(ConstData(input.Cursor(), p));
        input.AdvanceTo(p);
        if (input.AtEnd()) return;
        input.Advance(1);
        if (*p == '%') {
          m_state = State::Percent;
          break;
        }
        Deliver(here());
        return;
      }
      case State::Percent:
        if (!hex.Contains(c)) {
          Fail(here());
          break;
        }
        m_firstDigit = c;
        input.Advance(1);
        m_state = State::SecondDigit;
        break;
      case State::SecondDigit:
        if (!hex.Contains(c)) {
          Fail(here());
          break;
        }
        input.Advance(1);
        AddEscape(m_firstDigit, c);
        m_state = State::AfterEscape;
        break;
      case State::AfterEscape:
        if (c == '%') {
          input.Advance(1);
          m_state = State::Percent;
        } else {
          EndEscapeRun(here(), input);
        }
        break;
      case State::Skipping: {
        auto const* quote = static_cast<unsigned char const*>(std::memchr(input.Cursor(), '"', input.RemainingLength()));
        if (!quote) {
          input.Advance(input.RemainingLength());
          return;
        }
        input.AdvanceTo(quote + 1);
        m_state = State::Done;
        return;
      }
    }
  }
}

bool GuardStringLexeme::LexWhole(Range<unsigned int> range, ConstBuffer& input, unsigned char const* escape) {
  unsigned char const* const begin = input.Cursor();
  unsigned char const* const end = input.End();
  ByteSet const& hex = Ascii::HexDigits();
  Append(ConstData(begin + 1, escape));
  unsigned char const* p = escape;
  for (;;) {
    // A run of escapes, then the byte after it, which must be in the piece.
    do {
      if (end - p < 3 || !hex.Contains(p[1]) || !hex.Contains(p[2])) break;
      AddEscape(p[1], p[2]);
      p += 3;
    } while (p < end && *p == '%');
    if (p == end || *p == '%' || ConvertEscapeRun() != 0) break;
    unsigned char const* const next = FindQuoteOrPercent(p, end);
    if (next == end) break;
    Append(ConstData(p, next));
    p = next;
    if (*p == '"') {
      input.AdvanceTo(p + 1);
      Deliver(Range<unsigned int>(range.Start(), range.End() + static_cast<unsigned int>(p + 1 - begin)));
      return true;
    }
  }
  m_length = 0;
  m_overflow = false;
  m_escaped.clear();
  m_escapedOverflow = false;
  return false;
}

void GuardStringLexeme::Deliver(Range<unsigned int> range) {
  m_state = State::Done;
  if (m_overflow) {
    m_acceptor.AcceptQuotedStringOverflow(range);
  } else {
    m_acceptor.AcceptQuotedString(range, ConstData(m_string, m_length));
  }
}

void GuardStringLexeme::End(Range<unsigned int> range) {
  if (m_state != State::Done) m_acceptor.AcceptUnfinishedQuotedString(range);
}

// ---- GuardOperatorLexeme

GuardOperatorLexeme::GuardOperatorLexeme(OperatorLexemeAcceptor<GuardParsingAction const*>& acceptor)
    : m_entries(TheEntries()), m_acceptor(acceptor) {}

GuardOperatorLexeme::Entries const& GuardOperatorLexeme::TheEntries() {
  static Entries const entries = MakeEntries(GuardLexer::Operators());
  return entries;
}

GuardOperatorLexeme::Entries GuardOperatorLexeme::MakeEntries(TokenTable<GuardParsingAction const*> const& table) {
  Entries entries{};
  for (auto const& entry : table) {
    std::string_view const symbol(entry.token.Text());
    if (symbol.empty() || symbol.size() > 2) throw std::logic_error("an operator symbol is not one or two bytes");
    Entry& e = entries[static_cast<unsigned char>(symbol[0])];
    if (symbol.size() == 1) {
      e.single = entry.value;
    } else {
      if (e.pair) throw std::logic_error("two operator symbols of two bytes share their first byte");
      e.pair = entry.value;
      e.second = static_cast<unsigned char>(symbol[1]);
    }
  }
  return entries;
}

void GuardOperatorLexeme::Lex(Range<unsigned int> range, ConstBuffer& input) {
  unsigned char const* const begin = input.Cursor();
  unsigned char const* const end = input.End();
  unsigned char const* p = begin;
  // A byte taken alone was delivered when it was read.
  if (p == end || m_length == kDelivered) return;
  if (m_length == 0) {
    m_first = *p++;
    m_length = 1;
    Entry const& e = m_entries[m_first];
    if (!e.single && !e.pair) {
      // Begins no symbol: taken alone.
      input.AdvanceTo(p);
      m_length = kDelivered;
      m_acceptor.AcceptBadOperator(Range<unsigned int>(range.Start(), range.Start() + 1));
      return;
    }
    if (p == end) {
      input.AdvanceTo(p);
      return;
    }
  }
  if (m_length == 1) {
    Entry const& e = m_entries[m_first];
    if (e.pair && *p == e.second) {
      ++p;
      m_length = 2;
      if (p == end) {
        input.AdvanceTo(p);
        return;
      }
    }
  }
  input.AdvanceTo(p);
  Deliver(Range<unsigned int>(range.Start(), range.End() + static_cast<unsigned int>(p - begin)));
}

[[gnu::always_inline]] inline bool GuardOperatorLexeme::LexAlone(unsigned int start, unsigned char const* p,
                                                                 unsigned char const* end,
                                                                 ConstBuffer& input) {
  // The byte after the first tells a symbol of one byte from one of two, and a symbol that
  // ends the piece stays with the lexeme, as the next piece goes to it first.
  if (end - p < 2) return false;
  Entry const& e = m_entries[*p];
  GuardParsingAction const* symbol;
  unsigned int length;
  if (e.pair && p[1] == e.second) {
    if (end - p == 2) return false;
    symbol = e.pair;
    length = 2;
  } else if (e.single) {
    symbol = e.single;
    length = 1;
  } else {
    return false;
  }
  m_length = 0;
  input.AdvanceTo(p + length);
  m_acceptor.AcceptOperator(Range<unsigned int>(start, start + length), symbol);
  return true;
}

void GuardOperatorLexeme::End(Range<unsigned int> range) {
  if (m_length == 1 || m_length == 2) Deliver(range);
}

void GuardOperatorLexeme::Deliver(Range<unsigned int> range) {
  Entry const& e = m_entries[m_first];
  GuardParsingAction const* const symbol = m_length == 2 ? e.pair : e.single;
  m_length = 0;
  if (symbol) {
    m_acceptor.AcceptOperator(range, symbol);
  } else {
    m_acceptor.AcceptBadOperator(range);
  }
}

// ---- Comments and the slash

void GuardCommentLexeme::Start(unsigned int) {
  m_star = false;
  m_closed = false;
}

void GuardCommentLexeme::Lex(Range<unsigned int>, ConstBuffer& input) {
  if (m_closed) return;
  unsigned char const* p = input.Cursor();
  unsigned char const* const end = input.End();
  for (; p < end; ++p) {
    if (m_star && *p == '/') {
      input.AdvanceTo(p + 1);
      m_closed = true;
      return;
    }
    m_star = *p == '*';
  }
  input.AdvanceTo(p);
}

void GuardCommentLexeme::End(Range<unsigned int> range) {
  if (!m_closed) m_acceptor.AcceptUnfinishedComment(range);
}

void GuardCommentOrOperatorLexeme::Start(unsigned int) { m_state = State::Slash; }

void GuardCommentOrOperatorLexeme::Lex(Range<unsigned int> range, ConstBuffer& input) {
  for (;;) {
    if (input.AtEnd()) return;
    switch (m_state) {
      case State::Slash:
        input.Advance(1);
        m_state = State::AfterSlash;
        break;
      case State::AfterSlash:
        if (*input.Cursor() != '*') {
          m_state = State::Done;
          m_operators.AcceptOperator(Range<unsigned int>(range.Start(), range.Start() + 1), &GuardActions::divide);
          return;
        }
        input.Advance(1);
        m_comment.Start(range.Start());
        m_state = State::Comment;
        break;
      case State::Comment:
        m_comment.Lex(range, input);
        if (m_comment.Closed()) m_state = State::Done;
        return;
      case State::Done:
        return;
    }
  }
}

void GuardCommentOrOperatorLexeme::End(Range<unsigned int> range) {
  switch (m_state) {
    case State::AfterSlash:
      m_state = State::Done;
      m_operators.AcceptOperator(Range<unsigned int>(range.Start(), range.Start() + 1), &GuardActions::divide);
      break;
    case State::Comment:
      m_state = State::Done;
      m_comment.End(range);
      break;
    case State::Slash:
    case State::Done:
      break;
  }
}

// ---- GuardLexer

GuardLexer::GuardLexer(GuardLexemeAcceptor& acceptor)
    : Lexer(acceptor),
      m_tokens(acceptor),
      m_kinds(LexemeKinds()),
      m_phrase(ReservedPhraseWords(), acceptor),
      m_operator(acceptor),
      m_string(acceptor),
      m_slash(acceptor, acceptor),
      m_numeral(acceptor),
      m_space(Ascii::WhiteSpace()),
      m_unexpected(acceptor),
      m_byKind{&m_unexpected, &m_space, &m_phrase, &m_string, &m_numeral, &m_slash, &m_operator} {
  static_assert(static_cast<int>(LexemeKind::Unexpected) == 0 && static_cast<int>(LexemeKind::Space) == 1 &&
                static_cast<int>(LexemeKind::Phrase) == 2 && static_cast<int>(LexemeKind::String) == 3 &&
                static_cast<int>(LexemeKind::Numeral) == 4 && static_cast<int>(LexemeKind::Slash) == 5 &&
                static_cast<int>(LexemeKind::Operator) == 6);
}

Lexeme& GuardLexer::ChooseLexeme(unsigned char first) { return *m_byKind[static_cast<std::size_t>(m_kinds[first])]; }

[[gnu::always_inline]] inline bool GuardLexer::LexShortNumeral(unsigned int start, unsigned char const* p,
                                                               unsigned char const* end, ConstBuffer& input) {
  std::uint64_t value;
  unsigned char const* const q = DecimalNumeralDigits::ReadShort(p, end, value);
  if (q == end || DecimalNumeralDigits::IsDigit(*q)) return false;
  input.AdvanceTo(q);
  m_tokens.AcceptNumeral(Range<unsigned int>(start, start + static_cast<unsigned int>(q - p)),
                         uint128(value));
  return true;
}

void GuardLexer::Receive(ConstData data) {
  if (data.empty()) return;
  // Every offset within the piece must be a 32-bit position.
  if (data.size() > 0xffffffffULL) throw RequiredValueWouldOverflow();
  ConstBuffer input(data);
  unsigned char const* const begin = input.Cursor();
  unsigned char const* const end = input.End();
  unsigned int const consumed = m_consumed;
  auto const position = [&](unsigned char const* p) { return consumed + static_cast<unsigned int>(p - begin); };
  // A token cut by the end of the last piece goes on first, as in Lexer::Receive.
  if (m_lexeme) m_lexeme->Lex(Range<unsigned int>(m_tokenStart, consumed), input);
  while (!input.AtEnd()) {
    unsigned char const* p = input.Cursor();
    LexemeKind kind = m_kinds[*p];
    // White space, about every other run of bytes, is skipped before the choice of the lexeme,
    // as IgnoredTextLexeme would read it (the kinds give white space exactly its bytes).
    if (kind == LexemeKind::Space) {
      m_tokenStart = position(p);
      m_lexeme = &m_space;
      do {
        ++p;
      } while (p < end && (kind = m_kinds[*p]) == LexemeKind::Space);
      input.AdvanceTo(p);
      if (p == end) break;
    }
    unsigned int const start = position(p);
    Range<unsigned int> const range(start, start);
    m_tokenStart = start;
    // Each case is what ChooseLexeme's lexeme does for the byte, called without the table.
    switch (kind) {
      case LexemeKind::Space:
        // Read above.
        break;
      case LexemeKind::Phrase:
        m_lexeme = &m_phrase;
        m_phrase.PhraseLexeme::Start(start);
        m_phrase.LexWords(range, input);
        break;
      case LexemeKind::Operator:
        m_lexeme = &m_operator;
        // Usually the piece holds the whole symbol and the byte after it.
        if (m_operator.LexAlone(start, p, end, input)) break;
        m_operator.GuardOperatorLexeme::Start(start);
        m_operator.GuardOperatorLexeme::Lex(range, input);
        break;
      case LexemeKind::String:
        m_lexeme = &m_string;
        // Usually the piece holds the whole constant, and it has no escapes.
        if (unsigned char const* const stop = m_string.LexPlain(start, input)) {
          m_string.GuardStringLexeme::Start(start);
          m_string.LexEscaped(range, input, stop);
        }
        break;
      case LexemeKind::Numeral:
        m_lexeme = &m_numeral;
        // Usually the piece holds the whole numeral and the byte after it.
        if (LexShortNumeral(start, p, end, input)) break;
        m_numeral.NumeralLexeme::Start(start);
        m_numeral.NumeralLexeme::Lex(range, input);
        break;
      case LexemeKind::Slash:
        m_lexeme = &m_slash;
        m_slash.GuardCommentOrOperatorLexeme::Start(start);
        m_slash.GuardCommentOrOperatorLexeme::Lex(range, input);
        break;
      case LexemeKind::Unexpected:
        m_lexeme = &m_unexpected;
        m_unexpected.CharacterLexeme::Start(start);
        m_unexpected.CharacterLexeme::Lex(range, input);
        break;
    }
  }
  m_consumed = consumed + static_cast<unsigned int>(data.size());
}

ByteSet const& GuardLexer::OperatorStarters() {
  static ByteSet const set(ConstData(std::string_view("!&()*+,-/;<=>|")));
  return set;
}

TokenTable<GuardParsingAction const*> const& GuardLexer::Operators() {
  static TokenTable<GuardParsingAction const*> const table(g_operators);
  return table;
}

TokenTable<bool> const& GuardLexer::IgnoredWords() {
  static TokenTable<bool> const table(g_ignoredWords);
  return table;
}

TokenTable<GuardParsingAction const*> const& GuardLexer::ReservedPhrases() {
  static TokenTable<GuardParsingAction const*> const table(g_reservedPhrases);
  return table;
}

ReservedPhraseAutomaton const& GuardLexer::ReservedPhraseWords() {
  static ReservedPhraseAutomaton const automaton(ReservedPhrases(), IgnoredWords());
  return automaton;
}

void GuardLexer::InitializeStaticData() {
  OperatorStarters();
  Operators();
  IgnoredWords();
  ReservedPhrases();
  ReservedPhraseWords();
  GuardOperatorLexeme::TheEntries();
  PhraseLexeme::Classes();
  WordBody();
  LexemeKinds();
  Ascii::WhiteSpace();
  Ascii::Alphabetic_();
  Ascii::HexDigits();
}

namespace {
[[maybe_unused]] bool const g_staticDataInitialized = (GuardLexer::InitializeStaticData(), true);
}  // namespace
