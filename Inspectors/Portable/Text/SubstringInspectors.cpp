#include "Inspectors/Portable/Text/SubstringInspectors.h"

#include "Core/Overflow.h"
#include "Inspectors/Portable/Engine/EngineErrors.h"
#include "Inspectors/Portable/Engine/Fingerprinter.h"
#include "Inspectors/Portable/Engine/InspectorDefinitions.h"
#include "Inspectors/Portable/Text/WordIterators.h"
#include "Strings/StringOperations.h"

char const* substring::TypeName() { return "substring"; }
char const* string_position::TypeName() { return "string position"; }

inspector_string substring::GetInspectorString() const { return inspector_string(Ref()); }

TextCursor::TextCursor(inspector_string const& text)
    : m_text(text),
      m_offset(static_cast<std::uint64_t>(m_text.BeginByte() - m_text.Body().begin())),
      m_endOffset(static_cast<std::uint64_t>(m_text.EndByte() - m_text.Body().begin())),
      m_character(m_text.FirstCharacter()) {}

// The shares left are given back before the text changes, as the destructor does.
TextCursor& TextCursor::operator=(TextCursor const& other) {
  if (this == &other) return *this;
  m_text.Body().DropShares(m_prepaid);
  m_prepaid = 0;
  m_text = other.m_text;
  m_offset = other.m_offset;
  m_endOffset = other.m_endOffset;
  m_character = other.m_character;
  return *this;
}

// Eight bytes at a time are passed over while none of them equals the needle's first byte.
TextCursor::Stop TextCursor::Search(std::string_view needle) const {
  unsigned char const* const body = m_text.Body().begin();
  std::uint64_t const end = m_endOffset;
  std::uint64_t const size = needle.size();
  std::uint64_t at = end;
  if (size != 0 && size <= end - m_offset) {
    auto const* const wanted = reinterpret_cast<unsigned char const*>(needle.data());
    std::uint64_t const lastStart = end - size;
    std::uint64_t const firsts = RepeatedByte(wanted[0]);
    for (std::uint64_t i = m_offset; i <= lastStart;) {
      std::uint64_t candidate;
      if (end - i >= 8) {
        // The lowest marked byte is the first that equals the needle's first byte; marks above
        // it may be false, so the search goes on from the byte after it.
        std::uint64_t const marks = MatchingBytes(LoadWord8(body + i), firsts);
        if (marks == 0) {
          i += 8;
          continue;
        }
        candidate = i + FirstMarkedByte(marks);
        if (candidate > lastStart) break;
      } else {
        candidate = i;
        if (body[candidate] != wanted[0]) {
          ++i;
          continue;
        }
      }
      std::uint64_t k = 1;
      while (k < size && body[candidate + k] == wanted[k]) ++k;
      if (k == size) {
        at = candidate;
        break;
      }
      i = candidate + 1;
    }
  }
  return Stop{at, CountCharacters(m_offset, at), at != end};
}

namespace {

std::uint64_t LengthOf(inspector_string const& text) { return CharLength(text.Ref()); }

// Characters [first, end) of the text's plain form, counted from its start; the caller has
// checked that end does not pass the text's length. A slice of a substring is thus a slice of
// that substring's own text, not of the string the substring was cut from.
substring Slice(inspector_string const& text, std::uint64_t first, std::uint64_t end) {
  TextCursor cursor(text.GetInspectorString());
  UStringRef<UTF8> const ref = text.Ref();
  std::uint64_t const base = cursor.Offset();
  cursor.Skip(CharBytePosition(ref, first));
  return cursor.CutTo(base + CharBytePosition(ref, end));
}

// A slice of a string's text of its own: a new body, counted from 0.
substring Fresh(UStringRef<UTF8> const& text) { return substring(inspector_string(text)); }

std::uint64_t BodyLength(inspector_string const& text) { return CharLength(text.Body().Ref()); }

string_position PositionIn(substring const& whole, std::uint64_t index) {
  return string_position(static_cast<std::int64_t>(index), whole);
}

void FingerprintBody(Fingerprinter& fingerprinter, inspector_string const& text) {
  Fingerprint_Byte_Range(fingerprinter, text.Body().begin(), text.Body().end());
}

}  // namespace

// Least significant byte first, whatever the processor, so fingerprints agree between machines.
void FingerprintNumber(Fingerprinter& fingerprinter, std::uint64_t number) {
  unsigned char bytes[8];
  for (unsigned char& byte : bytes) {
    byte = static_cast<unsigned char>(number);
    number >>= 8;
  }
  Fingerprint_Byte_Range(fingerprinter, bytes, bytes + 8);
}

inspector_string UTF8ToInspectorString(UStringRef<UTF8> const& text) { return inspector_string(text); }

string_position position(unsigned long long n, inspector_string const& text) {
  UStringRef<UTF8> const ref = text.Ref();
  if (n > CharLength(ref)) throw NoSuchObject();
  return PositionIn(Fresh(ref), n);
}

string_position start_of(substring const& slice) { return PositionIn(slice, slice.FirstCharacter()); }

string_position end_of(substring const& slice) { return PositionIn(slice, slice.EndCharacter()); }

substring preceding_text_of(string_position const& position) {
  UStringRef<UTF8> const body = position.String().Body().Ref();
  std::uint64_t const split = CharBytePosition(body, static_cast<std::uint64_t>(position.Value()));
  return Fresh(UStringRef<UTF8>(body.begin(), body.begin() + split));
}

substring following_text_of(string_position const& position) {
  UStringRef<UTF8> const body = position.String().Body().Ref();
  std::uint64_t const split = CharBytePosition(body, static_cast<std::uint64_t>(position.Value()));
  return Fresh(UStringRef<UTF8>(body.begin() + split, body.end()));
}

substring first_characters(unsigned long long n, inspector_string const& text) {
  if (n > LengthOf(text)) throw NoSuchObject();
  return Slice(text, 0, n);
}

substring last_characters(unsigned long long n, inspector_string const& text) {
  std::uint64_t const length = LengthOf(text);
  if (n > length) throw NoSuchObject();
  return Slice(text, length - n, length);
}

substring Substring(InspectorTuple2<integer, integer> const& range, Of, inspector_string const& text) {
  std::int64_t const first = range.First().Value();
  std::int64_t const count = range.Second().Value();
  if (first < 0 || count < 0 || !CanAddSigned(first, count)) throw NoSuchObject();
  std::uint64_t const end = static_cast<std::uint64_t>(first + count);
  if (end > LengthOf(text)) throw NoSuchObject();
  return Slice(text, static_cast<std::uint64_t>(first), end);
}

substring first_match(inspector_string const& needle, Of, inspector_string const& text) {
  if (text.SizeInBytes() < needle.SizeInBytes() || needle.empty() || text.empty()) throw NoSuchObject();
  TextCursor cursor(text.GetInspectorString());
  std::uint64_t const at = cursor.Find(needle.Bytes().AsStringView());
  if (at == std::string_view::npos) throw NoSuchObject();
  cursor.Skip(at - cursor.Offset());
  return cursor.CutTo(at + needle.SizeInBytes());
}

substring last_match(inspector_string const& needle, Of, inspector_string const& text) {
  if (text.SizeInBytes() < needle.SizeInBytes()) throw NoSuchObject();
  inspector_string const plain = text.GetInspectorString();
  unsigned char const* const at = RFind(plain.Ref(), needle.Ref());
  if (at == plain.EndByte() && !needle.empty() && !plain.empty()) throw NoSuchObject();
  TextCursor cursor(plain);
  cursor.Skip(static_cast<std::uint64_t>(at - plain.BeginByte()));
  return cursor.CutTo(cursor.Offset() + (at == plain.EndByte() ? 0 : needle.SizeInBytes()));
}

substring preceding_text_of(substring const& slice) {
  return substring(slice.Body(), 0, slice.FirstCharacter(), {0, slice.BeginOffset()});
}

substring following_text_of(substring const& slice) {
  return substring(slice.Body(), slice.EndCharacter(), BodyLength(slice),
                   {slice.EndOffset(), slice.Body().SizeInUnits()});
}

substring character(unsigned long long n, inspector_string const& text) {
  if (n >= LengthOf(text)) throw NoSuchObject();
  return Slice(text, n, n + 1);
}

inspector_string AsString(substring const& slice) { return slice.GetInspectorString(); }

substring AsSubString(substring const& slice) { return slice; }

inspector_string LeftTrimmedString(inspector_string const& text) {
  return inspector_string(TrimLeadingAsciiWhitespace(text.Ref()));
}

inspector_string RightTrimmedString(inspector_string const& text) {
  return inspector_string(TrimTrailingAsciiWhitespace(text.Ref()));
}

inspector_string TrimmedString(inspector_string const& text) {
  return inspector_string(TrimAsciiWhitespace(text.Ref()));
}

Fingerprinter& operator<<(Fingerprinter& fingerprinter, substring const& slice) {
  FingerprintBody(fingerprinter, slice);
  FingerprintNumber(fingerprinter, slice.FirstCharacter());
  FingerprintNumber(fingerprinter, slice.SizeInBytes());
  return fingerprinter;
}

Fingerprinter& operator<<(Fingerprinter& fingerprinter, string_position const& position) {
  FingerprintBody(fingerprinter, position.String());
  FingerprintNumber(fingerprinter, static_cast<std::uint64_t>(position.Value()));
  return fingerprinter;
}

namespace {

// Every position of a string, 0 to its length. The positions share one copy of the text.
class string_position_iterator {
 public:
  void Start(Of, inspector_string const& text) {
    m_text = Fresh(text.Ref());
    m_next = 0;
    m_length = m_text.EndCharacter();
  }
  bool Finished() const { return m_next > m_length; }
  string_position Next(Of, inspector_string const&) {
    if (Finished()) throw NoSuchObject();
    return PositionIn(m_text, m_next++);
  }

 private:
  substring m_text;
  std::uint64_t m_next = 0;
  std::uint64_t m_length = 0;
};

template <typename It>
substring FirstPiece(inspector_string const& delimiter, Of, inspector_string const& text) {
  It pieces;
  pieces.Start(delimiter, Of{}, text);
  return pieces.Next(delimiter, Of{}, text);
}

// A delimiter phrase: the plural yields every piece of its kind, the singular the first of them.
// The singular is a plain property of its own, since the singular phrase of an iterated one
// would call a second piece an error.
template <typename It>
class DelimiterPhrases {
 public:
  DelimiterPhrases(char const* singular, char const* plural)
      : m_first(singular, "", FirstPiece<It>, DependsOnlyOnParameters),
        m_every("", plural, &It::Start, &It::Finished, &It::Next, &It::Next, DependsOnlyOnParameters) {}

 private:
  PropertyByIndexOfObject<substring, inspector_string, inspector_string> const m_first;
  IteratedPropertyByIndexOfObject<It, substring, inspector_string, inspector_string> const m_every;
};

// Registered in this order; unregistered in reverse at exit.
DerivedType<substring, inspector_string, Fingerprintable> const substringType;
DerivedType<string_position, integer, Fingerprintable> const stringPositionType;

NumberedProperty<inspector_string, string_position> const positionOfString("position", "positions", position,
                                                                           DependsOnlyOnParameters);
IteratedPropertyOfObject<string_position_iterator, string_position, inspector_string> const positionsOfString(
    "position", "positions", &string_position_iterator::Start, &string_position_iterator::Finished,
    &string_position_iterator::Next, &string_position_iterator::Next, DependsOnlyOnParameters);
Property<substring, string_position> const startOfSubstring("start", "starts", start_of,
                                                            DependsOnlyOnParameters);
Property<substring, string_position> const endOfSubstring("end", "ends", end_of, DependsOnlyOnParameters);
Property<string_position, substring> const precedingTextOfPosition("preceding text", "preceding texts",
                                                                   preceding_text_of,
                                                                   DependsOnlyOnParameters);
Property<string_position, substring> const followingTextOfPosition("following text", "following texts",
                                                                   following_text_of,
                                                                   DependsOnlyOnParameters);

NumberedProperty<inspector_string, substring> const firstOfString("first", "firsts", first_characters,
                                                                  DependsOnlyOnParameters);
NumberedProperty<inspector_string, substring> const lastOfString("last", "lasts", last_characters,
                                                                 DependsOnlyOnParameters);
PropertyByIndexOfObject<substring, InspectorTuple2<integer, integer>, inspector_string> const
    substringOfString("substring", "substrings", Substring, DependsOnlyOnParameters);
PropertyByIndexOfObject<substring, inspector_string, inspector_string> const firstMatchOfString(
    "first", "firsts", first_match, DependsOnlyOnParameters);
PropertyByIndexOfObject<substring, inspector_string, inspector_string> const lastMatchOfString(
    "last", "lasts", last_match, DependsOnlyOnParameters);
Property<substring, substring> const precedingTextOfSubstring("preceding text", "preceding texts",
                                                              preceding_text_of, DependsOnlyOnParameters);
Property<substring, substring> const followingTextOfSubstring("following text", "following texts",
                                                              following_text_of, DependsOnlyOnParameters);
NumberedProperty<inspector_string, substring> const characterOfString("character", "characters", character,
                                                                      DependsOnlyOnParameters);
IteratedPropertyOfObject<character_iterator, substring, inspector_string> const charactersOfString(
    "character", "characters", &character_iterator::Start, &character_iterator::Finished,
    &character_iterator::Next, &character_iterator::Next, DependsOnlyOnParameters);
IteratedPropertyByIndexOfObject<substring_iterator, substring, inspector_string, inspector_string> const
    substringsOfString("substring", "substrings", &substring_iterator::Start, nullptr,
                       &substring_iterator::Next, &substring_iterator::Next, DependsOnlyOnParameters);

DelimiterPhrases<word_separated_iterator> const separatedBy("substring separated by",
                                                            "substrings separated by");
DelimiterPhrases<word_before_iterator> const before("substring before", "substrings before");
DelimiterPhrases<word_after_iterator> const after("substring after", "substrings after");
DelimiterPhrases<word_between_iterator> const between("substring between", "substrings between");

Cast<substring, inspector_string> const substringAsString("string", AsString, DependsOnlyOnParameters);
Cast<substring, substring> const substringAsSubstring("substring", AsSubString, DependsOnlyOnParameters);
Cast<inspector_string, inspector_string> const leftTrimmed("left trimmed string", LeftTrimmedString,
                                                           DependsOnlyOnParameters);
Cast<inspector_string, inspector_string> const rightTrimmed("right trimmed string", RightTrimmedString,
                                                            DependsOnlyOnParameters);
Cast<inspector_string, inspector_string> const trimmed("trimmed string", TrimmedString,
                                                       DependsOnlyOnParameters);

}  // namespace
