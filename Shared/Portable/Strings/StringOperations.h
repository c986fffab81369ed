#pragma once
// Operations on text of the string family: concatenation, joining and splitting, replacement,
// trimming of ASCII white space, removal of line breaks, search, character counting, and the
// comparisons and orders of keys, sets, maps and header names.
//
// Every comparison is unit by unit on unsigned values; the case-insensitive ones fold only A-Z
// onto a-z, so they never change the bytes of a multi-byte character. Unicode-aware folding and
// normalised comparison are elsewhere (case mapping and normalisation).
//
// Operations that select part of a text (trims, Split, SplitPair) return views into their
// argument: keep it alive while the views are used. Operations that build text return an
// AutoUString, sized before the first unit arrives. Nothing here reports an error of its own:
// an absent occurrence is an ordinary result (the text's end, npos, the null view, a copy).
//
// Each operation exists for the encodings listed with it, as one overload per encoding, so
// that the owning strings (AutoUString, CopiedUString, SharedUString) may be passed where a view
// is expected.

#include <cstdint>
#include <set>
#include <utility>
#include <vector>

#include "Core/StringFamily/OwnedUString.h"
#include "Core/StringFamily/UStringRef.h"

// ---------------------------------------------------------------------------------------------
// Building, splitting, replacing and searching: UTF8, UTF16, UTF32, Local8Bit and Binary8Bit.
//
// operator+           a followed by b, in one allocation (none up to 64 units).
// Join                the items in the container's order with the separator between them;
//                     an empty container gives an empty string.
// Split               the pieces between occurrences of the separator (an empty separator is
//                     never found), each trimmed of ASCII white space when `trim` is set;
//                     empty pieces only when `keepEmpty` is set ("a,,b" gives a, b or a, "", b).
// Replace             every occurrence of `from`, searched left to right without overlap,
//                     replaced by `to`; replacement text is never searched again.
// TrimAsciiWhitespace without leading and trailing tab, LF, CR and space (not VT, FF or any unit
//                     from 128 up); all white space gives the empty view at the text's end.
//                     Bytes have no white space: for Binary8Bit it, and Split with `trim`
//                     set, throw BinaryManipulationNotSupported (Strings/ByteStrings.h).
// Find                the first unit of the first occurrence; the text's end when there is
//                     none or the text or the needle is empty.

#define ZLN_STRING_OPERATIONS(E)                                                                         \
  AutoUString<E> operator+(UStringRef<E> const& a, UStringRef<E> const& b);                              \
  AutoUString<E> Join(std::vector<UStringRef<E>> const& items, UStringRef<E> const& separator);          \
  AutoUString<E> Join(std::vector<CopiedUString<E>> const& items, UStringRef<E> const& separator);       \
  std::vector<UStringRef<E>> Split(UStringRef<E> const& text, UStringRef<E> const& separator, bool trim, \
                                   bool keepEmpty);                                                      \
  AutoUString<E> Replace(UStringRef<E> const& text, UStringRef<E> const& from, UStringRef<E> const& to); \
  UStringRef<E> TrimAsciiWhitespace(UStringRef<E> const& text);                                          \
  E::Unit const* Find(UStringRef<E> const& text, UStringRef<E> const& needle);

ZLN_STRING_OPERATIONS(UTF8)
ZLN_STRING_OPERATIONS(UTF16)
ZLN_STRING_OPERATIONS(UTF32)
ZLN_STRING_OPERATIONS(Local8Bit)
ZLN_STRING_OPERATIONS(Binary8Bit)

#undef ZLN_STRING_OPERATIONS

// ---------------------------------------------------------------------------------------------
// The Unicode forms: UTF8, UTF16, UTF32.
//
// Join over sets   the items in ascending order of operator<.
// SplitPair        the text before and after the first occurrence of the separator; two null
//                  views when there is none ("key=value" gives key and value, "=v" an empty
//                  first member and v).
// TrimTrailingAsciiNewline  without the CR and LF at the end; an empty view gives the null view.
// operator<        unit by unit; a proper prefix is less. (UTF16 and UTF32 have it so that their
//                  texts can be kept in the sets Join takes.)

#define ZLN_UNICODE_STRING_OPERATIONS(E)                                                        \
  AutoUString<E> Join(std::set<UStringRef<E>> const& items, UStringRef<E> const& separator);    \
  AutoUString<E> Join(std::set<CopiedUString<E>> const& items, UStringRef<E> const& separator); \
  std::pair<UStringRef<E>, UStringRef<E>> SplitPair(UStringRef<E> const& text,                  \
                                                    UStringRef<E> const& separator);            \
  UStringRef<E> TrimTrailingAsciiNewline(UStringRef<E> const& text);                            \
  bool operator<(UStringRef<E> const& a, UStringRef<E> const& b);

ZLN_UNICODE_STRING_OPERATIONS(UTF8)
ZLN_UNICODE_STRING_OPERATIONS(UTF16)
ZLN_UNICODE_STRING_OPERATIONS(UTF32)

#undef ZLN_UNICODE_STRING_OPERATIONS

// Every line break (CR LF, a lone CR or a lone LF) becomes one space; "a\n\nb" gives "a  b".
// The UTF-16 and UTF-32 forms go through UTF-8 and throw InvalidTextEncoding for invalid text.
AutoUString<UTF8> RemoveLineBreaks(UStringRef<UTF8> const& text);
AutoUString<UTF16> RemoveLineBreaks(UStringRef<UTF16> const& text);
AutoUString<UTF32> RemoveLineBreaks(UStringRef<UTF32> const& text);
AutoUString<Local8Bit> RemoveLineBreaks(UStringRef<Local8Bit> const& text);

// ---------------------------------------------------------------------------------------------
// UTF-8 only.

// From the first unit that is not ASCII white space to the end.
UStringRef<UTF8> TrimLeadingAsciiWhitespace(UStringRef<UTF8> const& text);
// To just after the last unit that is not ASCII white space; an empty view gives the null view.
UStringRef<UTF8> TrimTrailingAsciiWhitespace(UStringRef<UTF8> const& text);
// Without the leading ASCII units that are not white space: the rest begins with the first
// white space or the first unit from 128 up ("key value" gives " value").
UStringRef<UTF8> TrimToLeadingAsciiWhitespace(UStringRef<UTF8> const& text);

// The start of the last occurrence; the text's end when there is none, or when the text or
// the needle is empty or the needle is longer.
unsigned char const* RFind(UStringRef<UTF8> const& text, UStringRef<UTF8> const& needle);
bool StartsWithIgnoringCase(UStringRef<UTF8> const& text, UStringRef<UTF8> const& prefix);

// Sizes and units equal; two empty texts are equal whatever their pointers.
bool operator==(UStringRef<UTF8> const& a, UStringRef<UTF8> const& b);
// At the first differing bytes their difference (a's minus b's); on a common prefix -1 when a
// is shorter, 1 when longer, 0 when equal; when either text is empty, the sign of the
// difference of the sizes.
std::int32_t Compare(UStringRef<UTF8> const& a, UStringRef<UTF8> const& b);
// The same on the bytes mapped to lower case ("ABC" and "abd" give a negative order).
std::int32_t CompareIgnoreCase(UStringRef<UTF8> const& a, UStringRef<UTF8> const& b);
// Same size and equal after mapping A-Z to lower case ("Straße" and "STRASSE" differ).
bool EqualIgnoringCase(UStringRef<UTF8> const& a, UStringRef<UTF8> const& b);

// Characters are counted by their lead units alone, without validating what follows: in UTF-8
// a byte below 0x80 leads one byte, 0x80-0xDF two (so a stray continuation byte counts as a
// character), 0xE0-0xEF three, 0xF0-0xFF four; in UTF-16 a high surrogate leads two units.
//
// CharLength        the characters whose lead lies inside the text (a cut-short last one too).
// CharBytePosition  the unit offset just after the count-th character, or after the last one
//                   when there are fewer; never beyond the text, also when it ends inside a
//                   character. 0 for a count of 0.
// CharPosFromOffset the number of characters that start before the offset.
//
// Utf8CharacterUnits the bytes a character takes by its lead byte alone. The four ranges above
//                   fall on the lead byte's high four bits, so a table of 16 answers them without a
//                   branch a mixed text would mispredict.
inline unsigned Utf8CharacterUnits(unsigned char lead) {
  static constexpr unsigned char kUnitsByHighBits[16] = {1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2, 3, 4};
  return kUnitsByHighBits[lead >> 4];
}
// Inline: scans count one short piece after another, where a call would cost more than the count.
inline std::uint64_t CharLength(UStringRef<UTF8> const& text) {
  unsigned char const* const begin = text.begin();
  std::uint64_t const size = text.SizeInUnits();
  std::uint64_t count = 0;
  for (std::uint64_t offset = 0; offset < size; offset += Utf8CharacterUnits(begin[offset])) ++count;
  return count;
}
std::uint64_t CharLength(UStringRef<UTF16> const& text);
std::uint64_t CharBytePosition(UStringRef<UTF8> const& text, std::uint64_t count);
std::uint64_t CharBytePosition(UStringRef<UTF16> const& text, std::uint64_t count);
std::uint32_t CharPosFromOffset(UStringRef<UTF8> const& text, std::uint64_t offset);
std::uint32_t CharPosFromOffset(UStringRef<UTF16> const& text, std::uint64_t offset);

// ---------------------------------------------------------------------------------------------
// UTF-8 and raw bytes.

// The text is at least as long as the prefix and begins with it; an empty prefix always matches.
bool StartsWith(UStringRef<UTF8> const& text, UStringRef<UTF8> const& prefix);
bool StartsWith(UStringRef<Binary8Bit> const& text, UStringRef<Binary8Bit> const& prefix);
bool EndsWith(UStringRef<Binary8Bit> const& text, UStringRef<Binary8Bit> const& suffix);
// True for an empty needle; otherwise whether Find finds it.
bool Contains(UStringRef<Binary8Bit> const& text, UStringRef<Binary8Bit> const& needle);
bool operator<(UStringRef<Binary8Bit> const& a, UStringRef<Binary8Bit> const& b);

// ---------------------------------------------------------------------------------------------
// The searches of the standard string interface on a UTF-8 text, as offsets (npos when nothing
// is found). `count` limits how many leading units of the needle or set are used.
struct StringHelpers {
  // The first occurrence at or after the position. An empty needle is found at 0 whatever the
  // position.
  static std::uint64_t find(UStringRef<UTF8> const& text, UStringRef<UTF8> const& needle,
                            std::uint64_t position = 0, std::uint64_t count = npos);
  // The last occurrence that starts at or before the position; an empty needle gives the size.
  static std::uint64_t rfind(UStringRef<UTF8> const& text, UStringRef<UTF8> const& needle,
                             std::uint64_t position = npos, std::uint64_t count = npos);
  // The first unit at or after the position that is one of the set's units.
  static std::uint64_t find_first_of(UStringRef<UTF8> const& text, UStringRef<UTF8> const& set,
                                     std::uint64_t position = 0, std::uint64_t count = npos);
  // Scanning backwards from the position (or from the last unit), the first unit that is one
  // of the set's units.
  static std::uint64_t find_last_of(UStringRef<UTF8> const& text, UStringRef<UTF8> const& set,
                                    std::uint64_t position = npos, std::uint64_t count = npos);
  // As Compare, but empty texts take no special road: "" against "a" is -1.
  static std::int32_t compare(UStringRef<UTF8> const& text, UStringRef<UTF8> const& other);
};
