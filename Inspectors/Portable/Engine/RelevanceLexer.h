#pragma once
// GuardLexer: cuts relevance text into tokens: reserved phrases (multi-word keywords such as
// "is not equal to"), ordinary phrases (property, type and cast names), operator symbols,
// string constants and decimal numerals. White space and block comments separate tokens.
//
// The text may arrive in any number of pieces and every lexeme keeps its state across them, so
// the tokens never depend on where the text was cut. All token storage is fixed in size: a
// word, a phrase or a string constant that does not fit is a failure, never a cut token. Every
// failure is one call to the acceptor; the lexer itself throws nothing of its own.

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Core/Ascii/ByteSet.h"
#include "Core/Ascii/TokenTable.h"
#include "Core/Bytes.h"
#include "Core/Int128.h"
#include "Core/Parsing/Lexer.h"
#include "Inspectors/Portable/Engine/RelevanceGrammar.h"

class CharacterSet;

// ---------------------------------------------------------------------------------------------
// Parsing actions: what an operator or reserved phrase stands for.

class GuardParsingAction {
 public:
  // An action of this constructor has no value: the parser never calls its PushInto. A subclass
  // that pushes a value passes hasValue to the protected constructor below.
  constexpr explicit GuardParsingAction(GuardLanguage::PartOfSpeech partOfSpeech) : m_partOfSpeech(partOfSpeech) {}
  GuardParsingAction(GuardParsingAction const&) = delete;
  GuardParsingAction& operator=(GuardParsingAction const&) = delete;
  // Constant so that the actions, and the tables that point at them, need no initialiser.
  constexpr virtual ~GuardParsingAction() = default;

  GuardLanguage::PartOfSpeech PartOfSpeech() const { return m_partOfSpeech; }
  // The token's value, if it has one, goes to the semantics.
  virtual void PushInto(GuardRPNSemantics&) const {}
  // Whether PushInto pushes anything: most tokens have no value, and need no call.
  bool HasValue() const { return m_hasValue; }

 protected:
  constexpr GuardParsingAction(GuardLanguage::PartOfSpeech partOfSpeech, bool hasValue)
      : m_partOfSpeech(partOfSpeech), m_hasValue(hasValue) {}

 private:
  GuardLanguage::PartOfSpeech m_partOfSpeech;
  bool m_hasValue = false;
};

class GuardOperatorAction final : public GuardParsingAction {
 public:
  constexpr GuardOperatorAction(GuardLanguage::PartOfSpeech partOfSpeech, ExtendedBinaryOperator op)
      : GuardParsingAction(partOfSpeech, true), m_operator(op) {}
  ExtendedBinaryOperator Operator() const { return m_operator; }
  void PushInto(GuardRPNSemantics& semantics) const override { semantics.PushBinaryOperator(m_operator); }

 private:
  ExtendedBinaryOperator m_operator;
};

class GuardItAction final : public GuardParsingAction {
 public:
  constexpr GuardItAction() : GuardParsingAction(GuardLanguage::Primary, true) {}
  void PushInto(GuardRPNSemantics& semantics) const override { semantics.PushIt(); }
};

// The action objects; the token tables point at them, and acceptors may compare addresses.
namespace GuardActions {
extern GuardParsingAction const open;
extern GuardParsingAction const close;
extern GuardParsingAction const bar;
extern GuardOperatorAction const concatenate;
extern GuardOperatorAction const times;
extern GuardOperatorAction const divide;
extern GuardOperatorAction const modulo;
extern GuardOperatorAction const plus;
// The grammar decides between negation and subtraction.
extern GuardParsingAction const minus;
extern GuardOperatorAction const equal;
extern GuardOperatorAction const notEqual;
extern GuardOperatorAction const less;
extern GuardOperatorAction const lessOrEqual;
extern GuardOperatorAction const greater;
extern GuardOperatorAction const greaterOrEqual;
extern GuardOperatorAction const notLess;
extern GuardOperatorAction const notLessOrEqual;
extern GuardOperatorAction const notGreater;
extern GuardOperatorAction const notGreaterOrEqual;
extern GuardOperatorAction const startsWith;
extern GuardOperatorAction const endsWith;
extern GuardOperatorAction const contains;
extern GuardOperatorAction const notStartsWith;
extern GuardOperatorAction const notEndsWith;
extern GuardOperatorAction const notContains;
extern GuardOperatorAction const containedBy;
extern GuardOperatorAction const notContainedBy;
extern GuardParsingAction const collect;
extern GuardParsingAction const comma;
extern GuardParsingAction const as;
extern GuardParsingAction const exists;
extern GuardParsingAction const notExists;
extern GuardParsingAction const of;
extern GuardParsingAction const logicalNot;
extern GuardParsingAction const whose;
extern GuardItAction const it;
extern GuardParsingAction const logicalAnd;
extern GuardParsingAction const logicalOr;
extern GuardParsingAction const ifKeyword;
extern GuardParsingAction const thenKeyword;
extern GuardParsingAction const elseKeyword;
}  // namespace GuardActions

// ---------------------------------------------------------------------------------------------
// Acceptors. Ranges are the token's start and end offsets in the whole text, for reporting.

template <typename T>
class PhraseAcceptor {
 public:
  virtual ~PhraseAcceptor() = default;
  virtual void AcceptReservedPhrase(T const& value) = 0;
  // Lower-cased words joined by single blanks, without a trailing blank; valid during the call.
  virtual void AcceptOrdinaryPhrase(ConstData text) = 0;
  virtual void AcceptWordOverflow(Range<unsigned int> range) = 0;
  virtual void AcceptPhraseOverflow() = 0;
};

class GuardStringLexemeAcceptor {
 public:
  virtual ~GuardStringLexemeAcceptor();
  // The decoded content (UTF-8), possibly empty; valid during the call.
  virtual void AcceptQuotedString(Range<unsigned int> range, ConstData bytes) = 0;
  virtual void AcceptQuotedStringOverflow(Range<unsigned int> range) = 0;
  virtual void AcceptUnfinishedQuotedString(Range<unsigned int> range) = 0;
  virtual void AcceptQuotedStringEncodingError(Range<unsigned int> range) = 0;
};

class GuardCommentLexemeAcceptor {
 public:
  virtual ~GuardCommentLexemeAcceptor();
  virtual void AcceptUnfinishedComment(Range<unsigned int> range) = 0;
};

// Everything the relevance lexer reports. The engine's acceptor is the relevance parser.
class GuardLexemeAcceptor : public PhraseAcceptor<GuardParsingAction const*>,
                            public OperatorLexemeAcceptor<GuardParsingAction const*>,
                            public GuardStringLexemeAcceptor,
                            public NumeralLexemeAcceptor,
                            public CharacterLexemeAcceptor,
                            public GuardCommentLexemeAcceptor,
                            public EndLexemeAcceptor {};

// ---------------------------------------------------------------------------------------------
// Lexemes.

// The reserved phrases as an automaton over whole words: every distinct word of the phrases,
// and every ignored word, has a number found through a small hash table, and each state moves on
// a word's number to the state of the longer prefix. A word no phrase uses, the usual case,
// costs one hash and at most a few comparisons instead of a narrowing per byte, and the same
// look-up tells whether the word is ignored.
class ReservedPhraseAutomaton {
 public:
  using State = std::uint16_t;
  // No reserved phrase begins with the words read.
  static constexpr State kNone = 0xFFFF;
  static constexpr State kStart = 0;

  // Every entry of the phrase table is words separated by single blanks and ends in one blank;
  // the ignored words are single words.
  ReservedPhraseAutomaton(TokenTable<GuardParsingAction const*> const& phrases, TokenTable<bool> const& ignoredWords);
  ReservedPhraseAutomaton(ReservedPhraseAutomaton const&) = delete;
  ReservedPhraseAutomaton& operator=(ReservedPhraseAutomaton const&) = delete;

  // The state after one more word (without its blank); kNone from kNone.
  State Next(State state, ConstData word) const { return Next(state, WordNumber(word)); }
  // The same for a word already looked up (WordNumber).
  State Next(State state, int number) const {
    if (state == kNone || number < 0) return kNone;
    return m_next[std::size_t(state) * m_words.size() + std::size_t(number)];
  }
  // What looking a word up tells, all of it found in the one entry of the word.
  struct Word {
    // -1 for a word that neither a phrase uses nor is ignored.
    int number = -1;
    // Next(kStart, number).
    State start = kNone;
    // The word takes no part in phrases.
    bool ignored = false;
    // The phrase that is the word alone, where no longer phrase begins with it; else null.
    GuardParsingAction const* alone = nullptr;
  };

  // The word's number, or -1 for a word that neither a phrase uses nor is ignored.
  int WordNumber(ConstData word) const {
    if (word.empty() || word.size() > kPackedLength) return -1;
    unsigned char storage[kPackedLength] = {};
    std::memcpy(storage, word.begin(), word.size());
    return StoredWord(storage, word.size()).number;
  }
  // The same, and the rest of what is known of it, for a word of the given length, not empty,
  // at the start of storage from which kPackedLength bytes may be read, whatever follows the
  // word there: the word is taken as two machine words, hashed and compared at once.
  Word const& StoredWord(unsigned char const* storage, std::size_t length) const {
    // No known word is longer (the constructor makes sure).
    if (length > kPackedLength) [[unlikely]]
      return m_unknown;
    PackedWord const word = Pack(storage, length);
    std::size_t const slot = Slot(word);
    // An empty entry tells what an unknown word is. Usually the first entry looked at holds the
    // word or is empty: the others are a call of their own.
    Entry const& entry = m_entries[slot];
    if (entry.Holds(word) || entry.info.number < 0) [[likely]]
      return entry.info;
    return StoredWordAfter(word, slot);
  }
  // The phrase that is exactly the words read, or null.
  GuardParsingAction const* Complete(State state) const { return m_states[state].complete; }
  // Whether exactly one phrase begins with the words read.
  bool Unique(State state) const { return m_states[state].phrases == 1; }

  static constexpr std::size_t kPackedLength = 16;

 private:
  static constexpr std::size_t kSlots = 256;
  struct StateInfo {
    GuardParsingAction const* complete = nullptr;
    std::uint32_t phrases = 0;
  };
  // A word of at most kPackedLength bytes as two machine words, the bytes after it zero. No
  // byte of a word is zero, so two words are the same exactly when their packed forms are.
  struct PackedWord {
    std::uint64_t low = 0;
    std::uint64_t high = 0;
  };
  // An empty entry has number -1 and the packed form of the empty word, which no word has.
  struct Entry {
    PackedWord word;
    Word info;

    bool Holds(PackedWord const& other) const { return word.low == other.low && word.high == other.high; }
  };
  static PackedWord Pack(unsigned char const* bytes, std::size_t length) {
    PackedWord packed;
    std::memcpy(&packed.low, bytes, sizeof packed.low);
    std::memcpy(&packed.high, bytes + sizeof packed.low, sizeof packed.high);
    packed.low &= KeptBytes(length);
    packed.high &= KeptBytes(length < 8 ? 0 : length - 8);
    return packed;
  }
  // The mask of the first n bytes of a machine word in memory order (from 8 on, all of them).
  static std::uint64_t KeptBytes(std::size_t n) {
    if (n >= 8) return ~std::uint64_t(0);
    if constexpr (std::endian::native == std::endian::little) {
      return (std::uint64_t(1) << (8 * n)) - 1;
    } else {
      return n == 0 ? 0 : ~(~std::uint64_t(0) >> (8 * n));
    }
  }
  static std::size_t Slot(PackedWord const& word) {
    std::uint64_t const mixed = (word.low ^ word.high * 0xC2B2AE3D27D4EB4Full) * 0x9E3779B97F4A7C15ull;
    return std::size_t(mixed >> 56) % kSlots;
  }
  // StoredWord's look-up from the entry after the slot on.
  Word const& StoredWordAfter(PackedWord const& word, std::size_t slot) const;
  // The entry of the word, made when the word is new.
  Word& AddWord(ConstData word);

  std::vector<std::string> m_words;
  Entry m_entries[kSlots];
  // What a word too long for the table is.
  Word m_unknown;
  std::vector<StateInfo> m_states;
  // State times the number of words, plus the word's number: the next state.
  std::vector<State> m_next;
};

// Splits a run of words into reserved and ordinary phrases: reserved phrases are found by the
// longest match on whole words anywhere in the run, and every run of other words between them
// becomes one ordinary phrase. A reserved phrase is delivered as soon as no longer one can
// follow, so "not" after "is" is seen before the words after it arrive.
class PhraseMaker {
 public:
  static constexpr std::uint32_t kCapacity = 512;
  // A word is shorter than this.
  static constexpr std::uint32_t kWordCapacity = 64;

  PhraseMaker(ReservedPhraseAutomaton const& reservedPhrases,
              PhraseAcceptor<GuardParsingAction const*>& acceptor);
  PhraseMaker(PhraseMaker const&) = delete;
  PhraseMaker& operator=(PhraseMaker const&) = delete;

  void Reset();
  // Where the next word is read to: kWordCapacity bytes of room, whatever the words held, and
  // written by nothing else until that word is added or the run ends.
  unsigned char* WordPlace() { return m_buffer + m_length; }
  // The lower-cased word of the given length read to WordPlace(), not an ignored one, as the
  // automaton knows it.
  inline void AddWord(std::uint32_t length, ReservedPhraseAutomaton::Word const& word);
  // The run of words ended: delivers everything still held. Usually its last word went out as
  // a reserved phrase and nothing is held: with no words, nothing else is either (no candidate,
  // no phrase found in one).
  void End() {
    if (m_length != 0) EndHeld();
  }

 private:
  void ExamineLeftoverWords() {
    if (m_ordinary + m_fed < m_length) ExamineWords();
  }
  inline void AddOtherWord(std::uint32_t length, int number);
  void EndHeld();
  // The ordinary words held, then the reserved phrase of one word that followed them.
  void DeliverAlone(GuardParsingAction const* reserved);
  void ExamineWords();
  void Decide();
  // The end of the word (its blank included) that begins at the offset.
  std::uint32_t WordEnd(std::uint32_t start) const;
  void DeliverOrdinary();
  void DeliverBest();
  void RemoveFront(std::uint32_t count);
  void ResetCandidate();

  PhraseAcceptor<GuardParsingAction const*>& m_acceptor;
  ReservedPhraseAutomaton const& m_automaton;
  ReservedPhraseAutomaton::State m_state = ReservedPhraseAutomaton::kStart;
  // Words, each followed by one blank: first the ordinary part, then the candidate fed to the
  // automaton, then words not yet examined; then the room of the word being read. The held
  // words stay shorter than kCapacity. Cleared once, so that the bytes after a word read there
  // are never undefined.
  unsigned char m_buffer[kCapacity + kWordCapacity] = {};
  std::uint32_t m_length = 0;
  std::uint32_t m_ordinary = 0;
  // Bytes of the candidate fed to the automaton.
  std::uint32_t m_fed = 0;
  // The length of the candidate's first word, its blank included, once it was fed.
  std::uint32_t m_firstLength = 0;
  // The longest complete reserved phrase of the candidate so far, and its length.
  GuardParsingAction const* m_best = nullptr;
  std::uint32_t m_bestLength = 0;
};

// A run of words separated by white space. Words are read straight from the input, lower-cased
// as they are read, into the phrase maker's buffer, where a word that reaches the end of a piece
// waits for the next one. A word begins with a letter or an underscore and goes on with those, digits and the
// apostrophe ("it's" is one word).
class PhraseLexeme : public Lexeme {
 public:
  static constexpr std::uint32_t kWordCapacity = PhraseMaker::kWordCapacity;

  // The automaton knows the ignored words too.
  PhraseLexeme(ReservedPhraseAutomaton const& reservedPhrases, PhraseAcceptor<GuardParsingAction const*>& acceptor);

  void Start(unsigned int position) override;
  void Lex(Range<unsigned int> range, ConstBuffer& input) override;
  void End(Range<unsigned int> range) override;

 private:
  // What each byte is to a phrase, in one table shared by every lexer: a byte of a word's body
  // maps to itself lower-cased, any other to 0; kStartsWord and kWhiteSpace are bits of their own.
  struct ByteClasses {
    unsigned char lower[256];
    unsigned char kind[256];
  };
  // Lex's work, inline in Lex and in the lexer's loop, which calls it at the start of every run
  // of words.
  inline void LexWords(Range<unsigned int> range, ConstBuffer& input);
  // Adds the bytes of the word body from p on to the word; the end of the word read. The
  // classes are m_classes, passed in a register: the word's bytes are stored through a byte
  // pointer, after which the member would be read again.
  unsigned char const* ReadWord(unsigned char const* p, unsigned char const* end, ByteClasses const& classes);
  // A word must be a byte shorter than its room: a 64-byte word is an overflow, whose range the
  // callback gives.
  template <typename WordRange>
  void DeliverWord(WordRange const& range);

  // Builds the shared classes during start-up, and reads a run of words itself (LexWords).
  friend class GuardLexer;
  static constexpr unsigned char kStartsWord = 1;
  static constexpr unsigned char kWhiteSpace = 2;
  static ByteClasses const& Classes();

  PhraseAcceptor<GuardParsingAction const*>& m_acceptor;
  ReservedPhraseAutomaton const& m_automaton;
  ByteClasses const& m_classes;
  // Bytes of the word read, counted up to the capacity.
  std::uint32_t m_wordLength = 0;
  unsigned int m_wordBegin = 0;
  // A word reached the end of the last piece.
  bool m_inWord = false;
  PhraseMaker m_maker;
};

// A double-quoted string constant. "%" and two hexadecimal digits escape a byte; a run of
// escapes is decoded as one piece of text in the content-file encoding and added as UTF-8.
class GuardStringLexeme : public Lexeme {
 public:
  static constexpr std::uint32_t kCapacity = 2048;

  explicit GuardStringLexeme(GuardStringLexemeAcceptor& acceptor);
  GuardStringLexeme(GuardStringLexeme const&) = delete;
  GuardStringLexeme& operator=(GuardStringLexeme const&) = delete;
  ~GuardStringLexeme() override;

  void Start(unsigned int position) override;
  void Lex(Range<unsigned int> range, ConstBuffer& input) override;
  void End(Range<unsigned int> range) override;

 private:
  // Done: the closing quote was read, possibly as the last byte of a piece.
  enum class State : unsigned char { Opening, Plain, Percent, SecondDigit, AfterEscape, Skipping, Done };

  void Append(ConstData bytes);
  // The constant read, or its overflow, as the token of the range; the lexeme is done.
  void Deliver(Range<unsigned int> range);
  // A constant with escapes whose closing quote is in this piece, from its first escape at
  // escape on: read as the states read it, without a state per byte, and delivered. False, with
  // nothing delivered or consumed and the lexeme as it started, where the states would do more
  // than that: an escape malformed or cut by the end of the piece, or a run that does not
  // decode on its own. They then read the constant again and report what they find.
  bool LexWhole(Range<unsigned int> range, ConstBuffer& input, unsigned char const* escape);
  // The usual constant, whole in the piece from its opening quote at the cursor on and without
  // escapes, read and delivered straight from the input, as the states would deliver their
  // copy: null, and the lexeme is done. Otherwise nothing is read, and the answer is the first
  // escape, or the piece's end. It reads no other state: the lexer calls it before Start.
  unsigned char const* LexPlain(unsigned int start, ConstBuffer& input);
  // The constant from its opening quote at the cursor on, after Start, where LexPlain stopped
  // at stop: its first escape, or the piece's end.
  void LexEscaped(Range<unsigned int> range, ConstBuffer& input, unsigned char const* stop);
  // The states, one byte at a time, from the cursor on.
  void LexStates(Range<unsigned int> range, ConstBuffer& input);
  // Reads the usual constant itself (LexPlain, then LexEscaped).
  friend class GuardLexer;
  // Adds the byte that the escape of the two hexadecimal digits stands for to the run.
  void AddEscape(unsigned char first, unsigned char second);
  // Decodes the escape run when the next byte does not continue it. Returns false after a
  // failure was reported.
  bool EndEscapeRun(Range<unsigned int> range, ConstBuffer& input);
  // 0: converted into the string; 11: the run ends inside a character; another value: failed.
  int ConvertEscapeRun();
  void Fail(Range<unsigned int> range);

  GuardStringLexemeAcceptor& m_acceptor;
  State m_state = State::Opening;
  unsigned char m_firstDigit = 0;
  bool m_overflow = false;
  std::uint32_t m_length = 0;
  unsigned char m_string[kCapacity];
  // The escaped bytes of the current run, before conversion. A run too long for any
  // conversion of it to fit the string is not kept: the string fails as too long anyway.
  std::string m_escaped;
  bool m_escapedOverflow = false;
  // The content-file encoding's converter, opened on first use and kept while the encoding
  // stays the same.
  std::unique_ptr<CharacterSet> m_converter;
  std::string m_converterName;
  // The encoding gives every ASCII byte as itself, one byte per character: a run of ASCII
  // escapes needs no conversion.
  bool m_converterKeepsAscii = false;
};

// A block comment, from the byte after "/*" to the first "*/".
class GuardCommentLexeme : public Lexeme {
 public:
  explicit GuardCommentLexeme(GuardCommentLexemeAcceptor& acceptor) : m_acceptor(acceptor) {}
  void Start(unsigned int position) override;
  void Lex(Range<unsigned int> range, ConstBuffer& input) override;
  void End(Range<unsigned int> range) override;
  bool Closed() const { return m_closed; }

 private:
  GuardCommentLexemeAcceptor& m_acceptor;
  bool m_star = false;
  bool m_closed = false;
};

// The operator symbols, one or two bytes long, read through a table indexed by the first byte:
// an operator is one of the most frequent tokens, and a narrowing search over the sorted
// symbols cost several times the reading. The longest symbol the bytes spell wins ("<=" over
// "<"); a first byte that is no symbol alone and is not followed by its second byte is a bad
// operator of that one byte.
class GuardOperatorLexeme : public Lexeme {
 public:
  // Reads the symbols of GuardLexer::Operators().
  explicit GuardOperatorLexeme(OperatorLexemeAcceptor<GuardParsingAction const*>& acceptor);

  void Start(unsigned int) override { m_length = 0; }
  void Lex(Range<unsigned int> range, ConstBuffer& input) override;
  void End(Range<unsigned int> range) override;

 private:
  struct Entry {
    // The symbol of this byte alone, or null.
    GuardParsingAction const* single = nullptr;
    // The symbol of this byte and `second`, or null.
    GuardParsingAction const* pair = nullptr;
    unsigned char second = 0;
  };
  // Builds the shared table during start-up, and reads the usual symbol itself (LexAlone).
  friend class GuardLexer;
  // Reads and delivers the symbol that begins at p, the lexeme's start: the token Start and Lex
  // would deliver, where the piece holds a byte after the symbol. False, with nothing read,
  // where it does not or the byte begins no symbol.
  bool LexAlone(unsigned int start, unsigned char const* p, unsigned char const* end, ConstBuffer& input);
  using Entries = std::array<Entry, 256>;
  // Built once from the operator table and shared by every lexer: read-only once built.
  static Entries const& TheEntries();
  // The table's symbols must be one or two bytes, and no two of two bytes share a first byte.
  static Entries MakeEntries(TokenTable<GuardParsingAction const*> const& table);
  void Deliver(Range<unsigned int> range);

  Entries const& m_entries;
  OperatorLexemeAcceptor<GuardParsingAction const*>& m_acceptor;
  // Bytes of the symbol read so far, and the first of them; kDelivered after a byte that begins
  // no symbol was reported alone.
  static constexpr std::uint32_t kDelivered = 3;
  std::uint32_t m_length = 0;
  unsigned char m_first = 0;
};

// A slash: the start of a comment when a star follows, else the divide operator.
class GuardCommentOrOperatorLexeme : public Lexeme {
 public:
  GuardCommentOrOperatorLexeme(GuardCommentLexemeAcceptor& comments,
                               OperatorLexemeAcceptor<GuardParsingAction const*>& operators)
      : m_comment(comments), m_operators(operators) {}
  void Start(unsigned int position) override;
  void Lex(Range<unsigned int> range, ConstBuffer& input) override;
  void End(Range<unsigned int> range) override;

 private:
  enum class State : unsigned char { Slash, AfterSlash, Comment, Done };

  GuardCommentLexeme m_comment;
  OperatorLexemeAcceptor<GuardParsingAction const*>& m_operators;
  State m_state = State::Slash;
  unsigned int m_commentStart = 0;
};

// ---------------------------------------------------------------------------------------------

class GuardLexer : public Lexer {
 public:
  explicit GuardLexer(GuardLexemeAcceptor& acceptor);

  using Lexer::Receive;
  // The same tokens as Lexer::Receive, for less: a token of relevance is a few bytes long, so
  // white space is skipped in the loop itself and each lexeme is called directly, not through
  // ChooseLexeme and the lexeme's virtual functions.
  void Receive(ConstData data) override;
  Lexeme& ChooseLexeme(unsigned char first) override;

  // "!&()*+,-/;<=>|": the bytes that begin an operator or a comment.
  static ByteSet const& OperatorStarters();
  // The 16 operator symbols.
  static TokenTable<GuardParsingAction const*> const& Operators();
  // "a", "an" and "the", which take no part in phrases.
  static TokenTable<bool> const& IgnoredWords();
  // The 43 reserved phrases, each ending in one blank.
  static TokenTable<GuardParsingAction const*> const& ReservedPhrases();
  // The same phrases as an automaton over words.
  static ReservedPhraseAutomaton const& ReservedPhraseWords();
  // Builds every table and byte class; runs during start-up, before any thread lexes.
  static void InitializeStaticData();

 private:
  enum class LexemeKind : unsigned char { Unexpected, Space, Phrase, String, Numeral, Slash, Operator };
  static std::array<LexemeKind, 256> const& LexemeKinds();
  // Reads and delivers the numeral that begins at p, as NumeralLexeme would, where it has at
  // most eighteen digits and the piece holds the byte after them. False, with nothing read,
  // where it does not.
  bool LexShortNumeral(unsigned int start, unsigned char const* p, unsigned char const* end,
                       ConstBuffer& input);

  // The lexemes' acceptor, for the tokens read in the loop itself.
  GuardLexemeAcceptor& m_tokens;

  // The kind of lexeme that each first byte begins.
  std::array<LexemeKind, 256> const& m_kinds;
  PhraseLexeme m_phrase;
  GuardOperatorLexeme m_operator;
  GuardStringLexeme m_string;
  GuardCommentOrOperatorLexeme m_slash;
  NumeralLexeme m_numeral;
  IgnoredTextLexeme m_space;
  CharacterLexeme m_unexpected;
  // The lexeme of each kind, by the kind's value.
  std::array<Lexeme*, 7> m_byKind;
};
