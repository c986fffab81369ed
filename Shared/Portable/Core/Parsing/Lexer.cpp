/*
 * Cuts a byte stream into tokens that may straddle pieces. Lexer::Receive picks a lexeme by the
 * first byte and lets it consume; bytes left over mean the token is complete and another begins,
 * while an exhausted piece keeps the lexeme for the next call. ReceiveEnd finishes whatever is
 * still open. Lexemes get the range up to the cursor and extend it by what they consume, so
 * positions stay right across pieces. Start comes before the first piece and ReceiveEnd after the
 * last.
 */
#include "Core/Parsing/Lexer.h"

#include <cstdint>
#include <type_traits>

#include "Core/Ascii/Ascii.h"
#include "Core/Overflow.h"

namespace {

// The largest 128-bit value divided by 10 is this, remainder 5: value * 10 + d fits exactly
// when value is below it, or equal to it with d at most 5.
constexpr uint128 kDecimalLimit{std::string("19999999999999999999999999999999")};

// The bytes of the set from the cursor on.
std::uint64_t RunLength(ByteSet const& set, ConstBuffer const& input) {
  unsigned char const* p = input.Cursor();
  unsigned char const* const end = input.End();
  while (p < end && set.Contains(*p)) ++p;
  // The cursor is not moved; callers advance by the result themselves.
  return std::uint64_t(p - input.Cursor());
}

// Positions are 32-bit and wrap; a run within one piece never exceeds it (Lexer::Receive).
Range<unsigned int> Extended(Range<unsigned int> range, std::uint64_t consumed) {
  return Range<unsigned int>(range.Start(), range.End() + static_cast<unsigned int>(consumed));
}

}  // namespace

EndLexemeAcceptor::~EndLexemeAcceptor() = default;
void EndLexemeAcceptor::Reset() {}
CharacterLexemeAcceptor::~CharacterLexemeAcceptor() = default;
NumeralLexemeAcceptor::~NumeralLexemeAcceptor() = default;
FloatingPointNumeralLexemeAcceptor::~FloatingPointNumeralLexemeAcceptor() = default;
TextLexemeAcceptor::~TextLexemeAcceptor() = default;
void TextLexemeAcceptor::AcceptEndOfText(Range<unsigned int>) {}
WordLexemeAcceptor::~WordLexemeAcceptor() = default;

Lexeme::~Lexeme() = default;
void Lexeme::Start(unsigned int) {}

// ---- CharacterLexeme

void CharacterLexeme::Lex(Range<unsigned int> range, ConstBuffer& input) {
  // A token that took its byte at the end of the previous piece is complete.
  if (range.Length() != 0 || input.AtEnd()) return;
  unsigned char const c = input.ReadByte();
  m_acceptor.AcceptCharacter(Range<unsigned int>(range.Start(), range.Start() + 1), c);
}

// The byte was delivered as soon as it was read, so nothing is pending here.
void CharacterLexeme::End(Range<unsigned int>) {}

// ---- IgnoredTextLexeme

void IgnoredTextLexeme::Lex(Range<unsigned int>, ConstBuffer& input) {
  input.Advance(RunLength(m_set, input));
}

void IgnoredTextLexeme::End(Range<unsigned int>) {}

// ---- NumeralLexeme and HexNumeralLexeme

bool DecimalNumeralDigits::Add(Value& value, unsigned char digit) {
  unsigned const d = digit - '0';
  // Below 10^18 the result fits 64 bits: the usual numeral needs no 128-bit arithmetic.
  if (value.High() == 0 && value.Low() < 1000000000000000000ULL) {
    // At most 10^19 - 1, below 2^64, which is about 1.8 * 10^19.
    value = uint128(value.Low() * 10 + d);
    return true;
  }
  if (value > kDecimalLimit || (value == kDecimalLimit && d > 5)) return false;
  value = value * uint128(10) + uint128(d);
  return true;
}

bool HexNumeralDigits::IsDigit(unsigned char c) { return Ascii::HexDigits().Contains(c); }

bool HexNumeralDigits::Add(Value& value, unsigned char digit) {
  std::uint64_t const d = Ascii::HexDigitValue(digit);
  // Tests before multiplying, since the product would wrap silently. With d = 15 the bound is
  // 0x0fffffffffffffff, which becomes exactly 2^64 - 1; one more is refused for every digit.
  // Leading zeros do not count against the limit.
  if (value > (~std::uint64_t(0) - d) / 16) return false;
  value = value * 16 + d;
  return true;
}

template <typename Digits>
void DigitRunLexeme<Digits>::Start(unsigned int) {
  m_value = typename Digits::Value();
  m_overflow = false;
}

template <typename Digits>
void DigitRunLexeme<Digits>::Lex(Range<unsigned int> range, ConstBuffer& input) {
  unsigned char const* p = input.Cursor();
  unsigned char const* const end = input.End();
  // Kept in locals while the digits are read, which the compiler cannot do with the members.
  typename Digits::Value value = m_value;
  bool overflow = m_overflow;
  if constexpr (std::is_same_v<Digits, DecimalNumeralDigits>) {
    // From zero, the first digits are read in 64 bits; Add goes on from there as it would have.
    if (value.High() == 0 && value.Low() == 0) {
      std::uint64_t low = 0;
      // Replacing the value is harmless while it is zero, even when earlier pieces brought leading
      // zeros. An overflowed numeral holds a nonzero value and does not come this way. Digits
      // after the eighteenth are left to the loop below.
      p = Digits::ReadShort(p, end, low);
      value = uint128(low);
    }
  }
  for (; p < end && Digits::IsDigit(*p); ++p) {
    // An overflowed value is never delivered, so it is no longer added to.
    if (!overflow && !Digits::Add(value, *p)) overflow = true;
  }
  m_value = value;
  m_overflow = overflow;
  // Measured before AdvanceTo moves the cursor, or it would come out as zero.
  std::uint64_t const consumed = std::uint64_t(p - input.Cursor());
  input.AdvanceTo(p);
  // A run that reaches the end of the piece may go on: "12" then "34" is one numeral, 1234. If the
  // next piece begins with "+" instead, nothing is consumed and 12 is delivered with its range
  // unchanged.
  if (!input.AtEnd()) Deliver(Extended(range, consumed));
}

template <typename Digits>
void DigitRunLexeme<Digits>::End(Range<unsigned int> range) {
  Deliver(range);
}

template <typename Digits>
void DigitRunLexeme<Digits>::Deliver(Range<unsigned int> range) {
  if (m_overflow) {
    m_acceptor.AcceptNumeralOverflow(range);
  } else {
    m_acceptor.AcceptNumeral(range, uint128(m_value));
  }
}

// The member templates are defined in this file and the header declares these instantiations
// extern, so a further digits type needs its own line here.
template class DigitRunLexeme<DecimalNumeralDigits>;
template class DigitRunLexeme<HexNumeralDigits>;

// ---- FloatingPointNumeralLexeme

void FloatingPointNumeralLexeme::Start(unsigned int) {
  m_value = 0;
  m_scale = 1;
  m_fraction = false;
}

void FloatingPointNumeralLexeme::Lex(Range<unsigned int>, ConstBuffer& input) {
  while (!input.AtEnd()) {
    unsigned char const c = *input.Cursor();
    if (c >= '0' && c <= '9') {
      double const d = c - '0';
      if (m_fraction) {
        // Scaled down before use: ".25" adds 2 * 0.1, then 5 * 0.01. The sum is a double and may
        // carry rounding.
        m_scale /= 10;
        m_value += d * m_scale;
      } else {
        m_value = m_value * 10 + d;
      }
    } else if (c == '.' && !m_fraction) {
      m_fraction = true;
      m_scale = 1;
    } else {
      // The ending byte stays in the input and becomes the first byte of the next token.
      m_acceptor.AcceptNumeral(m_value);
      return;
    }
    input.Advance(1);
  }
}

void FloatingPointNumeralLexeme::End(Range<unsigned int>) { m_acceptor.AcceptNumeral(m_value); }

// ---- TextLexeme

void TextLexeme::Lex(Range<unsigned int> range, ConstBuffer& input) {
  std::uint64_t const n = RunLength(m_set, input);
  ConstData const piece(input.Cursor(), n);
  input.Advance(n);
  // The range ends where the piece begins, not where it ends; the whole extent follows with
  // AcceptEndOfText.
  m_acceptor.AcceptText(range, piece);
  if (!input.AtEnd()) m_acceptor.AcceptEndOfText(Extended(range, n));
}

void TextLexeme::End(Range<unsigned int> range) { m_acceptor.AcceptEndOfText(range); }

// ---- WordLexeme

WordLexeme::WordLexeme(ByteSet const& set, Data storage, WordLexemeAcceptor& acceptor)
    : m_set(set), m_word(storage), m_acceptor(acceptor) {}

WordLexeme::WordLexeme(ByteSet const& set, Data storage, DataFilter& filter, WordLexemeAcceptor& acceptor)
    : m_set(set), m_word(storage), m_acceptor(acceptor), m_filter(&filter) {}

void WordLexeme::Start(unsigned int) { m_word.Rewind(); }

void WordLexeme::Lex(Range<unsigned int> range, ConstBuffer& input) {
  std::uint64_t const n = RunLength(m_set, input);
  ConstData const run(input.Cursor(), n);
  input.Advance(n);
  bool const ended = !input.AtEnd();
  // The direct path needs an empty buffer: bytes kept from an earlier piece would otherwise be
  // lost from the front of the word.
  if (ended && !m_filter && m_word.FilledLength() == 0) {
    m_acceptor.AcceptWord(Extended(range, n), run);
    return;
  }
  // What does not fit is dropped: a full buffer reports the word as an overflow.
  if (m_filter) {
    ConstBuffer bytes(run);
    (*m_filter)(bytes, m_word);
  } else {
    m_word << run;
  }
  if (ended) Deliver(Extended(range, n));
}

void WordLexeme::End(Range<unsigned int> range) { Deliver(range); }

void WordLexeme::Deliver(Range<unsigned int> range) {
  // A word that fits exactly cannot be told from one that was cut, so both count as overflow.
  if (m_word.Full()) {
    m_acceptor.AcceptWordOverflow(range);
  } else {
    m_acceptor.AcceptWord(range, m_word.Filled());
  }
}

// ---- StagedLexeme and SequenceLexeme

void StagedLexeme::Start(unsigned int) { m_current = nullptr; }

void StagedLexeme::Lex(Range<unsigned int> range, ConstBuffer& input) {
  if (input.AtEnd()) return;
  // The stream position of the cursor on entry; here() adds the bytes the sub-lexemes have
  // consumed since.
  unsigned int position = range.End();
  unsigned char const* const begin = input.Cursor();
  auto const here = [&]() { return position + static_cast<unsigned int>(input.Cursor() - begin); };
  if (!m_current) {
    m_current = NextLexeme(range, *input.Cursor());
    if (!m_current) return;
    m_start = position;
    m_current->Start(m_start);
  }
  for (;;) {
    m_current->Lex(Range<unsigned int>(m_start, here()), input);
    // The current sub-lexeme is kept, so the next piece resumes it without another Start.
    if (input.AtEnd()) return;
    unsigned int const next = here();
    m_current = NextLexeme(Range<unsigned int>(range.Start(), next), *input.Cursor());
    // The byte is left unread, which tells the lexer that the staged token is complete.
    if (!m_current) return;
    m_start = next;
    m_current->Start(m_start);
  }
}

void StagedLexeme::End(Range<unsigned int> range) {
  Lexeme* const current = m_current;
  m_current = nullptr;
  // The sub-lexeme gets the extent of its own sub-token, not of the whole staged token.
  if (current) current->End(Range<unsigned int>(m_start, range.End()));
}

void SequenceLexeme::Start(unsigned int position) {
  StagedLexeme::Start(position);
  m_next = m_lexemes;
}

Lexeme* SequenceLexeme::NextLexeme(Range<unsigned int>, unsigned char) {
  // The terminator is not stepped over, so asking again still answers null.
  if (!*m_next) return nullptr;
  return *m_next++;
}

// ---- Lexer

void Lexer::Start() {
  m_lexeme = nullptr;
  m_tokenStart = 0;
  m_consumed = 0;
  // Tells the acceptor to drop its state too, so a lexer whose last input failed midway can be
  // used again.
  m_acceptor.Reset();
}

void Lexer::Begin(unsigned char first, unsigned int position) {
  m_lexeme = &ChooseLexeme(first);
  m_tokenStart = position;
  m_lexeme->Start(position);
}

void Lexer::Receive(ConstData data) {
  // The first byte is read below without a further check, so an empty piece must stop here.
  if (data.empty()) return;
  // Every offset within the piece must be a 32-bit position.
  if (data.size() > 0xffffffffULL) throw RequiredValueWouldOverflow();
  ConstBuffer input(data);
  auto const position = [&]() { return m_consumed + static_cast<unsigned int>(input.ConsumedLength()); };
  // Null before the first byte and after ReceiveEnd; otherwise the token from the previous piece
  // goes on with its old start.
  if (!m_lexeme) Begin(*input.Cursor(), m_consumed);
  for (;;) {
    m_lexeme->Lex(Range<unsigned int>(m_tokenStart, position()), input);
    if (input.AtEnd()) break;
    Begin(*input.Cursor(), position());
  }
  // Added after the loop because position() builds on the count before this piece: after 5 bytes,
  // offset 2 of the next piece is position 7.
  m_consumed += static_cast<unsigned int>(data.size());
}

void Lexer::ReceiveEnd() {
  if (Lexeme* const lexeme = m_lexeme) {
    // Cleared before End, so the token is not ended twice even if End throws.
    m_lexeme = nullptr;
    lexeme->End(Range<unsigned int>(m_tokenStart, m_consumed));
  }
  m_acceptor.AcceptEnd(m_consumed);
}
