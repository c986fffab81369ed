#pragma once
// Slices of text and positions in text. A substring is a slice of the string it was cut from and
// keeps that whole string as its body, so the text before and after it stays reachable; a
// string position is a character index that also counts as an "integer". Counts and positions
// are in characters, searches compare bytes.

#include <cstdint>
#include <string_view>

#include "Core/Ascii/WordScan.h"
#include "Inspectors/Portable/Engine/BuiltIn/IntegerInspectors.h"
#include "Inspectors/Portable/Engine/BuiltIn/StringInspectors.h"
#include "Inspectors/Portable/Engine/EngineErrors.h"
#include "Inspectors/Portable/Engine/InspectorDefinitions.h"
#include "Inspectors/Portable/Engine/InspectorTuple.h"
#include "Strings/StringOperations.h"

class Fingerprinter;

class substring : public inspector_string {
 public:
  substring() = default;
  // The whole string as a slice of itself.
  explicit substring(inspector_string const& whole) : inspector_string(whole) {}
  substring(SharedUString<UTF8> const& body, std::uint64_t firstCharacter, std::uint64_t endCharacter,
            ByteOffsets bytes)
      : inspector_string(body, firstCharacter, endCharacter, bytes) {}
  substring(SharedUString<UTF8> const& body, SharingLink::Prepaid prepaid, std::uint64_t firstCharacter,
            std::uint64_t endCharacter, ByteOffsets bytes) noexcept
      : inspector_string(body, prepaid, firstCharacter, endCharacter, bytes) {}

  // A string of its own holding only the slice's text.
  inspector_string GetInspectorString() const override;

  // The byte offsets of the slice in its body.
  std::uint64_t BeginOffset() const { return static_cast<std::uint64_t>(BeginByte() - Body().begin()); }
  std::uint64_t EndOffset() const { return static_cast<std::uint64_t>(EndByte() - Body().begin()); }

  // "substring".
  static char const* TypeName();
};

// An "integer" first, so the engine hands it to integer inspectors as it is.
class string_position : public integer {
 public:
  string_position(std::int64_t index, substring const& string) : integer(index), m_string(string) {}

  // Its body is the whole text the index counts in.
  substring const& String() const { return m_string; }

  // "string position".
  static char const* TypeName();

 private:
  substring m_string;
};

// Walks a string's text forwards, keeping the byte offset and the character index of the same
// place together, so that each slice it cuts costs only the text it passes over. The slices share
// the text's body; the cursor counts their shares a batch at a time, so that cutting one costs
// no change of the shared count (its release later does).
class TextCursor {
 public:
  TextCursor() = default;
  explicit TextCursor(inspector_string const& text);
  // A copy holds no counted shares of its own.
  TextCursor(TextCursor const& other)
      : m_text(other.m_text),
        m_offset(other.m_offset),
        m_endOffset(other.m_endOffset),
        m_character(other.m_character) {}
  TextCursor& operator=(TextCursor const& other);
  ~TextCursor() { m_text.Body().DropShares(m_prepaid); }

  inspector_string const& Text() const { return m_text; }
  std::uint64_t Offset() const { return m_offset; }
  std::uint64_t Character() const { return m_character; }
  bool AtEnd() const { return m_offset == m_endOffset; }
  // The byte offset of the text's end in its body.
  std::uint64_t EndOffset() const { return m_endOffset; }

  // The body offset of the next occurrence of the needle at or after the cursor, or
  // std::string_view::npos. An empty needle is never found.
  std::uint64_t Find(std::string_view needle) const {
    if (needle.empty()) return std::string_view::npos;
    std::string_view const body(reinterpret_cast<char const*>(m_text.Body().begin()), m_endOffset);
    return body.find(needle, m_offset);
  }
  // The next occurrence of a needle at or after the cursor: where it begins (the text's end offset
  // when there is none) and how many characters lie before it from the cursor, as CharLength
  // counts them.
  struct Stop {
    std::uint64_t offset;
    std::uint64_t characters;
    bool found;
  };
  // One pass finds the occurrence and counts: the pieces between delimiters are mostly short, so
  // a library search call costs more to set up than its scan, and a second walk to count would
  // read the same bytes again. Where the piece ends in the first eight bytes, one word serves
  // both; further on, whole words without the needle's first byte are passed over. Matches fall
  // on any byte, as std::string_view::find finds them, also inside a character in text that is not
  // valid UTF-8. An empty needle is never found.
  Stop FindCounting(std::string_view needle) const {
    unsigned char const* const body = m_text.Body().begin();
    std::uint64_t const end = m_endOffset;
    std::uint64_t const size = needle.size();
    if (size != 0 && size <= end - m_offset) {
      auto const* const wanted = reinterpret_cast<unsigned char const*>(needle.data());
      if (end - m_offset >= 8) {
        std::uint64_t const word = LoadWord8(body + m_offset);
        std::uint64_t const marks = MatchingBytes(word, RepeatedByte(wanted[0]));
        if (marks != 0) {
          std::uint64_t const before = FirstMarkedByte(marks);
          std::uint64_t const candidate = m_offset + before;
          if (candidate <= end - size) {
            std::uint64_t k = 1;
            while (k < size && body[candidate + k] == wanted[k]) ++k;
            std::uint64_t expected = 0;
            std::uint64_t characters = 0;
            if (k == size && CountWord(word, before, expected, characters)) return Stop{candidate, characters, true};
          }
        }
      }
    }
    return Search(needle);
  }
  // The slice from the cursor to the stop FindCounting gave; the cursor moves past the stop and
  // `skipped` more bytes holding `skippedCharacters` characters (the occurrence).
  substring CutBefore(Stop const& stop, std::uint64_t skipped, std::uint64_t skippedCharacters) {
    std::uint64_t const first = m_character;
    std::uint64_t const from = m_offset;
    MovePast(stop, skipped, skippedCharacters);
    return Slice(first, first + stop.characters, from, stop.offset);
  }
  // Moves the cursor as CutBefore does, without the slice.
  void MovePast(Stop const& stop, std::uint64_t skipped, std::uint64_t skippedCharacters) {
    m_character += stop.characters + skippedCharacters;
    m_offset = stop.offset + skipped;
  }
  // The slice from the cursor to the body offset `to` (at or after the cursor, at the start of a
  // character or the end); the cursor moves to `to`, then past `skipped` more bytes of text (a
  // delimiter after the slice). The slice is made in the caller's storage: a copy would cost
  // two more changes of the body's shared count.
  substring CutTo(std::uint64_t to, std::uint64_t skipped = 0) {
    unsigned char const* const body = m_text.Body().begin();
    std::uint64_t const first = m_character;
    std::uint64_t const from = m_offset;
    m_character += CharLength(UStringRef<UTF8>(body + from, body + to));
    m_offset = to;
    std::uint64_t const end = m_character;
    if (skipped != 0) Skip(skipped);
    return Slice(first, end, from, to);
  }
  // Moves the cursor past `bytes` bytes of text.
  void Skip(std::uint64_t bytes) {
    unsigned char const* const body = m_text.Body().begin();
    m_character += CharLength(UStringRef<UTF8>(body + m_offset, body + m_offset + bytes));
    m_offset += bytes;
  }
  // The one character at the cursor, moving past it; the caller checks AtEnd first.
  substring CutCharacter() {
    std::uint64_t const from = m_offset;
    // A character cut short by the end of the text ends there.
    std::uint64_t const size = Utf8CharacterUnits(m_text.Body().begin()[from]);
    m_offset = size < m_endOffset - from ? from + size : m_endOffset;
    m_character += 1;
    return Slice(m_character - 1, m_character, from, m_offset);
  }

 private:
  // Adds the characters of the first `bytes` (up to 8) bytes of the word, with `expected` the
  // continuation bytes that leads before the word ask of it (bit 7 of each such byte), which it
  // sets to those the word's leads ask of the next word. False where the bytes are not well
  // formed, as CountCharacters below says.
  static bool CountWord(std::uint64_t word, std::uint64_t bytes, std::uint64_t& expected, std::uint64_t& count) {
    std::uint64_t const inside = bytes >= 8 ? kWordHighs : kWordHighs & ((std::uint64_t(1) << (8 * bytes)) - 1);
    std::uint64_t const high = word & inside;
    std::uint64_t const bit6 = (word << 1) & inside;
    std::uint64_t const continuation = high & ~bit6;
    std::uint64_t const lead2 = high & bit6;
    std::uint64_t const lead3 = lead2 & (word << 2);
    std::uint64_t const lead4 = lead3 & (word << 3);
    if (((continuation ^ (expected | (lead2 << 8) | (lead3 << 16) | (lead4 << 24))) & inside) != 0) return false;
    // One bit per continuation byte, summed into the top byte.
    count += bytes - (((continuation >> 7) * kWordOnes) >> 56);
    expected = (lead2 >> 56) | (lead3 >> 48) | (lead4 >> 40);
    return true;
  }

  // FindCounting beyond the first eight bytes, out of line: its registers would otherwise cost
  // the short pieces' path too.
  Stop Search(std::string_view needle) const;

  // CharLength of the body bytes [from, to), eight bytes at a time. Where every lead byte is
  // followed by exactly the continuation bytes its length asks for (and no others stand alone),
  // the lead walk steps on every byte that is not a continuation byte and on no other, so the
  // count is those bytes; anywhere else the walk itself counts. A lead cut short at `to` counts
  // either way.
  std::uint64_t CountCharacters(std::uint64_t from, std::uint64_t to) const {
    unsigned char const* const body = m_text.Body().begin();
    std::uint64_t const bodySize = m_text.Body().SizeInUnits();
    std::uint64_t count = 0;
    std::uint64_t expected = 0;
    for (std::uint64_t at = from; at < to; at += 8) {
      std::uint64_t const bytes = to - at < 8 ? to - at : 8;
      std::uint64_t word = 0;
      if (bodySize - at >= 8) {
        word = LoadWord8(body + at);
      } else {
        // Only at the body's very end; built in a register, as a copy into the word would keep
        // it in memory on every step.
        for (std::uint64_t k = 0; k < bytes; ++k) word |= std::uint64_t(body[at + k]) << (8 * k);
      }
      if (!CountWord(word, bytes, expected, count)) return CharLength(UStringRef<UTF8>(body + from, body + to));
    }
    return count;
  }

  // How many shares one step of the count pays for ahead.
  static constexpr std::uint64_t kSharesPerBatch = 256;

  substring Slice(std::uint64_t firstCharacter, std::uint64_t endCharacter, std::uint64_t begin,
                  std::uint64_t end) {
    if (m_prepaid == 0) {
      m_text.Body().AddShares(kSharesPerBatch);
      m_prepaid = kSharesPerBatch;
    }
    --m_prepaid;
    return substring(m_text.Body(), SharingLink::Prepaid{}, firstCharacter, endCharacter, {begin, end});
  }

  inspector_string m_text;
  std::uint64_t m_offset = 0;
  std::uint64_t m_endOffset = 0;
  std::uint64_t m_character = 0;
  // Shares of m_text's body counted and not yet handed to a slice.
  std::uint64_t m_prepaid = 0;
};

// The states of "characters of" and "substrings t of": each holds the plain form of the
// string, and every value it yields shares that one copy.
class character_iterator {
 public:
  void Start(Of, inspector_string const& text) { m_cursor = TextCursor(text.GetInspectorString()); }
  bool Finished() const { return m_cursor.AtEnd(); }
  substring Next(Of, inspector_string const&) {
    if (Finished()) throw NoSuchObject();
    return m_cursor.CutCharacter();
  }

 private:
  TextCursor m_cursor;
};

// Occurrences never overlap: the next search begins after the last occurrence.
class substring_iterator {
 public:
  void Start(inspector_string const&, Of, inspector_string const& text) {
    m_cursor = TextCursor(text.GetInspectorString());
  }
  substring Next(inspector_string const& needle, Of, inspector_string const&) {
    std::uint64_t const at = m_cursor.Find(needle.Bytes().AsStringView());
    if (at == std::string_view::npos) throw NoSuchObject();
    m_cursor.Skip(at - m_cursor.Offset());
    return m_cursor.CutTo(at + needle.SizeInBytes());
  }

 private:
  TextCursor m_cursor;
};

// A new string value holding the text.
inspector_string UTF8ToInspectorString(UStringRef<UTF8> const& text);

string_position position(unsigned long long n, inspector_string const& text);
string_position start_of(substring const& slice);
string_position end_of(substring const& slice);
substring preceding_text_of(string_position const& position);
substring following_text_of(string_position const& position);

substring first_characters(unsigned long long n, inspector_string const& text);
substring last_characters(unsigned long long n, inspector_string const& text);
substring Substring(InspectorTuple2<integer, integer> const& range, Of, inspector_string const& text);
substring first_match(inspector_string const& needle, Of, inspector_string const& text);
substring last_match(inspector_string const& needle, Of, inspector_string const& text);
substring preceding_text_of(substring const& slice);
substring following_text_of(substring const& slice);
substring character(unsigned long long n, inspector_string const& text);

inspector_string AsString(substring const& slice);
substring AsSubString(substring const& slice);
inspector_string LeftTrimmedString(inspector_string const& text);
inspector_string RightTrimmedString(inspector_string const& text);
inspector_string TrimmedString(inspector_string const& text);

// The number as 8 bytes, for the fingerprints of slices and positions.
void FingerprintNumber(Fingerprinter& fingerprinter, std::uint64_t number);

// The whole underlying text, then the slice's start character and byte length as 8 bytes each.
Fingerprinter& operator<<(Fingerprinter& fingerprinter, substring const& slice);
// The whole underlying text, then the index as 8 bytes.
Fingerprinter& operator<<(Fingerprinter& fingerprinter, string_position const& position);
