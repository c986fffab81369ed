/*
 * Implements the text operations as templates over the encoding, which macros and short functions
 * then offer as one overload per encoding. Forward searches for a needle go through FindUnits,
 * which reports a miss as the end of the range; splitting, pair splitting and replacing are loops
 * or single steps around it. Operations that select return views into the argument's memory, while
 * those that build feed a UStringBuilder in the order Start, Receive, ReceiveEnd, Release.
 * Character functions step from lead unit to lead unit, and the UTF-8 orders share CompareMapped.
 * No call leaves state behind for the next.
 */
#include "Strings/StringOperations.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <type_traits>

#include "Core/Ascii/Ascii.h"
#include "Core/Streams/DataReceiver.h"
#include "Core/Streams/LineReceiver.h"
#include "Strings/ByteStrings.h"
#include "Strings/TextReceivers.h"
#include "Strings/Transcoder.h"

namespace {

template <typename E>
using Ref = UStringRef<E>;
template <typename E>
using Unit = typename E::Unit;

// A view whose end lies before its begin is empty; from here on its end is its begin, so that
// pointer arithmetic on begin and end stays inside the text.
template <typename E>
Ref<E> Normalized(Ref<E> const& text) {
  // A reversed view has a size of 0 units, so the sum is begin itself; any other view keeps its
  // end.
  return Ref<E>(text.begin(), text.begin() + text.SizeInUnits(), text.Encoding());
}

template <typename E>
Ref<E> Between(Unit<E> const* begin, Unit<E> const* end, E const& encoding) {
  return Ref<E>(begin, end, encoding);
}

template <typename E>
ConstArrayOf<Unit<E>> Units(Ref<E> const& text) {
  return ConstArrayOf<Unit<E>>(text.begin(), text.SizeInUnits());
}

// The two overloads let JoinItems run the same loop over containers of views and of owning
// strings.
template <typename E>
Ref<E> ViewOf(Ref<E> const& item) {
  return item;
}

template <typename E>
Ref<E> ViewOf(CopiedUString<E> const& item) {
  return item.Ref();
}

// Widens through the unsigned type of the same width, so a signed 8-bit unit of -28 counts as 228
// and not as a huge number. The test for ASCII and the order of texts both depend on this.
template <typename U>
unsigned long long UnitValue(U unit) {
  return static_cast<std::make_unsigned_t<U>>(unit);
}

// Units from 128 up are never ASCII white space, whatever the encoding.
template <typename U>
bool IsAsciiIn(ByteSet const& set, U unit) {
  unsigned long long const value = UnitValue(unit);
  // The range test must come before the cast to a byte, which would cut the unit 0x0120 to 0x20
  // and take it for a space.
  return value < 128 && set.Contains(static_cast<unsigned char>(value));
}

// --- Search ------------------------------------------------------------------------------

// The first occurrence of the needle's n units in [first, last), or last. A plain match at
// every start position: needles are short and texts rarely long enough for tables to pay.
template <typename U>
U const* FindUnits(U const* first, U const* last, U const* needle, std::uint64_t n) {
  // The length test also protects last - n below, which would otherwise point before the range. An
  // empty needle counts as a miss, so the loops in SplitText and ReplaceText end at once instead
  // of finding it at the same place for ever.
  if (n == 0 || first == last || std::uint64_t(last - first) < n) return last;
  // The last start at which n units still fit: in 5 units a needle of 2 can start at offset 3 at
  // the latest.
  U const* const lastStart = last - n;
  U const* p = first;
  while (p <= lastStart) {
    if constexpr (sizeof(U) == 1) {
      // Looks only at possible starts, and the + 1 includes lastStart itself. A hit further on
      // could not have the rest of the needle behind it.
      void const* hit = std::memchr(p, static_cast<unsigned char>(needle[0]), std::size_t(lastStart - p) + 1);
      if (hit == nullptr) return last;
      p = static_cast<U const*>(hit);
    } else if (*p != needle[0]) {
      ++p;
      continue;
    }
    // Both branches arrive here with the first unit matched, so the comparison begins at the
    // second. For a needle of one unit the range is empty and counts as equal.
    if (std::equal(needle + 1, needle + n, p + 1)) return p;
    // Moves on by one unit and not by the needle's length, so that overlapping tries are not lost:
    // "aab" in "aaab" fails at 0 and matches at 1.
    ++p;
  }
  return last;
}

// The text must be normalised already: with a reversed one the distance in FindUnits would be
// negative and turn huge in the cast. The needle needs no such care, as only its begin and size
// are used.
template <typename E>
Unit<E> const* FindIn(Ref<E> const& text, Ref<E> const& needle) {
  return FindUnits(text.begin(), text.end(), needle.begin(), needle.SizeInUnits());
}

// --- Building ------------------------------------------------------------------------------

template <typename E>
AutoUString<E> Concatenate(Ref<E> const& a, Ref<E> const& b) {
  UStringBuilder<E> builder(zln_detail::SizeSum(a.SizeInUnits(), b.SizeInUnits()));
  // The result takes the encoding of the left operand; that of b is not looked at.
  builder.Start(a.Encoding());
  builder.Receive(Units(a));
  builder.Receive(Units(b));
  builder.ReceiveEnd();
  return builder.Release();
}

// Walks the container twice, first to add up the sizes so that the builder is told the whole
// length before any unit arrives, then to copy.
template <typename E, typename Container>
AutoUString<E> JoinItems(Container const& items, Ref<E> const& separator) {
  if (items.empty()) return AutoUString<E>();
  std::uint64_t size = 0;
  for (auto const& item : items) size = zln_detail::SizeSum(size, ViewOf<E>(item).SizeInUnits());
  // There is one separator fewer than items, hence the start at 1: three items of one unit with a
  // separator of two give 3 + 2 * 2 = 7 units.
  for (std::size_t i = 1; i < items.size(); ++i) size = zln_detail::SizeSum(size, separator.SizeInUnits());
  UStringBuilder<E> builder(size);
  // The encoding comes from the separator, even when it has no units; the items' own encodings are
  // not read.
  builder.Start(separator.Encoding());
  bool first = true;
  for (auto const& item : items) {
    if (!first) builder.Receive(Units(separator));
    builder.Receive(Units(ViewOf<E>(item)));
    first = false;
  }
  builder.ReceiveEnd();
  return builder.Release();
}

template <typename E>
Ref<E> TrimWhitespace(Ref<E> const& text) {
  // Reversed views leave here as well, so below this line begin lies before end and the loops may
  // compare with != alone.
  if (text.empty()) return text;
  ByteSet const& white = Ascii::WhiteSpace();
  Unit<E> const* first = text.begin();
  Unit<E> const* last = text.end();
  while (first != last && IsAsciiIn(white, *first)) ++first;
  // Past this line *first is known not to be white space, so the backward loop stops there at the
  // latest and needs no bound of its own.
  if (first == last) return Between(last, last, text.Encoding());
  while (IsAsciiIn(white, last[-1])) --last;
  return Between(first, last, text.Encoding());
}

// Bytes have no white space to trim: the trims of byte strings are refused, also inside Split,
// before anything is returned.
template <typename E>
Ref<E> TrimPiece(Ref<E> const& text) {
  // The encoding alone decides, not the content, so an empty byte string throws too. Split with
  // trim set always cuts at least one piece and therefore throws for every byte string.
  if constexpr (std::is_same_v<E, Binary8Bit>) {
    throw BinaryManipulationNotSupported();
  } else {
    return TrimWhitespace(text);
  }
}

// The rest behind the last separator is a piece of its own, so n separators cut n + 1 pieces
// before empty ones are dropped. An empty text gives one empty piece, which stays only with
// keepEmpty.
template <typename E>
std::vector<Ref<E>> SplitText(Ref<E> const& whole, Ref<E> const& separator, bool trim, bool keepEmpty) {
  Ref<E> const text = Normalized(whole);
  std::vector<Ref<E>> pieces;
  Unit<E> const* rest = text.begin();
  Unit<E> const* const end = text.end();
  for (;;) {
    Unit<E> const* const found = FindUnits(rest, end, separator.begin(), separator.SizeInUnits());
    // On a miss found equals end, so this piece is the whole rest of the text and the loop ends
    // after handling it.
    Ref<E> piece = Between(rest, found, text.Encoding());
    // Trimming comes before the test for emptiness, so a piece of white space alone counts as
    // empty: "a, ,b" with trim and without keepEmpty gives two pieces.
    if (trim) piece = TrimPiece(piece);
    if (!piece.empty() || keepEmpty) pieces.push_back(piece);
    // A separator at the very end does not stop the loop here, as found then lies before end. The
    // next round starts at end and cuts a last empty piece: "a," gives "a" and "".
    if (found == end) return pieces;
    rest = found + separator.SizeInUnits();
  }
}

template <typename E>
std::pair<Ref<E>, Ref<E>> SplitTextPair(Ref<E> const& whole, Ref<E> const& separator) {
  Ref<E> const text = Normalized(whole);
  Unit<E> const* const found = FindIn(text, separator);
  // An empty separator ends here too. A separator at the end of the text does not, because found
  // lies before the end: "key=" gives "key" and an empty view that still points into the text,
  // unlike the null views returned here.
  if (found == text.end()) return {Ref<E>(), Ref<E>()};
  return {Between(text.begin(), found, text.Encoding()),
          Between(found + separator.SizeInUnits(), text.end(), text.Encoding())};
}

template <typename E>
AutoUString<E> ReplaceText(Ref<E> const& whole, Ref<E> const& from, Ref<E> const& to) {
  Ref<E> const text = Normalized(whole);
  // The result's size is unknown before the search; 256 units cover most replacements in
  // one allocation, and longer ones grow by doubling.
  UStringBuilder<E> builder(256);
  builder.Start(text.Encoding());
  Unit<E> const* rest = text.begin();
  Unit<E> const* const end = text.end();
  for (;;) {
    Unit<E> const* const found = FindUnits(rest, end, from.begin(), from.SizeInUnits());
    // Copied before the exit test, because on a miss this stretch is the tail of the text. When
    // `from` never occurs, or is empty, the result is thus a plain copy.
    builder.Receive(Units(Between(rest, found, text.Encoding())));
    if (found == end) break;
    builder.Receive(Units(to));
    // Goes on behind the whole occurrence, in the source and not in the output: "aaa" with "aa"
    // replaced by "b" gives "ba".
    rest = found + from.SizeInUnits();
  }
  builder.ReceiveEnd();
  return builder.Release();
}

template <typename E>
Ref<E> TrimNewline(Ref<E> const& text) {
  if (text.empty()) return Ref<E>();
  ByteSet const& newline = Ascii::Newline();
  // The loop below needs its bound, since the text may be nothing but line ends. The result is
  // then an empty view at the text's begin, not the null view that an empty argument gives.
  Unit<E> const* last = text.end();
  while (last != text.begin() && IsAsciiIn(newline, last[-1])) --last;
  return Between(text.begin(), last, text.Encoding());
}

template <typename E>
bool StringOperationsLess(Ref<E> const& a, Ref<E> const& b) {
  // The ends are computed from the sizes, so a reversed view is an empty range. The order is that
  // of units, not of code points: in UTF-16 a surrogate pair, which starts at 0xD800 or above,
  // sorts before the single unit 0xE000, although its character has the higher number.
  return std::lexicographical_compare(a.begin(), a.begin() + a.SizeInUnits(), b.begin(),
                                      b.begin() + b.SizeInUnits(),
                                      [](Unit<E> x, Unit<E> y) { return UnitValue(x) < UnitValue(y); });
}

// --- Line breaks ---------------------------------------------------------------------------

template <typename E>
AutoUString<E> FlattenLines(Ref<E> const& text) {
  // A break is one or two bytes and becomes one space: the result is never longer.
  UStringBuilder<E> builder(text.SizeInUnits());
  // The stages are built from the sink backwards, as each is given the next one. The data runs the
  // other way: bytes enter `lines`, pass the flattener and the labeller, and end in the builder.
  TextEncodingDataLabeller<E> labeller(builder);
  LineFlattener flattener;
  // Sets what a break becomes and where the output goes, before `lines` sends the flattener
  // anything.
  flattener(LineFlattener::space, labeller);
  LineMaker lines(flattener);
  lines.Start();
  lines.Receive(ConstData(text));
  // The end has to travel through the whole chain before the builder's text is taken.
  lines.ReceiveEnd();
  return builder.Release();
}

// Brings the wider units into the byte form the line stages read, then back. In UTF-8 the bytes of
// CR and LF never occur inside another character, so no character can be damaged on the way.
template <typename E>
AutoUString<E> FlattenLinesThroughUTF8(Ref<E> const& text) {
  AutoUString<UTF8> const utf8 = Transcoder<UTF8, E>()(text);
  return Transcoder<E, UTF8>()(FlattenLines<UTF8>(utf8));
}

// --- Characters ----------------------------------------------------------------------------

unsigned CharacterUnits(unsigned char lead) { return Utf8CharacterUnits(lead); }

// A low surrogate without its partner counts as a character of one unit. A high surrogate answers
// 2 even as the last unit of a text, so an offset moved by this value may pass the end.
unsigned CharacterUnits(char16_t lead) { return lead >= 0xD800 && lead <= 0xDBFF ? 2 : 1; }

// The offset after `count` characters; past the size when the text ends inside one.
template <typename E>
std::uint64_t OffsetAfter(Ref<E> const& text, std::uint64_t count) {
  std::uint64_t const size = text.SizeInUnits();
  std::uint64_t offset = 0;
  // The offset is checked before text[offset] is read, as a cut-short character can carry it too
  // far: for the bytes 0x61 0xE2 and a count of 2 it becomes 1 + 3 = 4 with a size of 2. Callers
  // have to cut it back.
  for (std::uint64_t n = 0; n < count && offset < size; ++n) offset += CharacterUnits(text[offset]);
  return offset;
}

template <typename E>
std::uint64_t CountCharacters(Ref<E> const& text, std::uint64_t limit) {
  // The limit is an offset in units, not a number of characters; a limit beyond the text means the
  // whole text.
  std::uint64_t const end = std::min(limit, text.SizeInUnits());
  std::uint64_t count = 0;
  // A character counts as soon as its lead lies before the end, even if its last unit does not: a
  // two-byte character with a limit of 1 counts as 1.
  for (std::uint64_t offset = 0; offset < end; offset += CharacterUnits(text[offset])) ++count;
  return count;
}

// --- Comparison ----------------------------------------------------------------------------

// The first difference of the mapped bytes, else -1, 0 or 1 by length.
template <typename Map>
std::int32_t CompareMapped(Ref<UTF8> const& a, Ref<UTF8> const& b, Map map) {
  std::uint64_t const na = a.SizeInUnits(), nb = b.SizeInUnits();
  std::uint64_t const n = std::min(na, nb);
  for (std::uint64_t i = 0; i < n; ++i) {
    // Subtracting as int keeps the sign, which a difference in unsigned bytes would lose. Callers
    // may rely on the sign only, since "a" against "c" gives -2 and not -1.
    int const difference = int(map(a[i])) - int(map(b[i]));
    if (difference != 0) return difference;
  }
  // Reached only when the shorter text is a prefix of the other after mapping, so the sizes
  // decide: "ab" against "abc" gives -1.
  return na < nb ? -1 : na > nb ? 1 : 0;
}

// The identity map, for the comparisons that respect case.
unsigned char Same(unsigned char c) { return c; }

// With an empty side the order is that of the sizes. It used to be their difference cut to
// 32 bits, which turns the order of a 4 GiB text around; the sign keeps it.
std::int32_t SizeOrder(Ref<UTF8> const& a, Ref<UTF8> const& b) {
  return a.SizeInUnits() < b.SizeInUnits() ? -1 : a.SizeInUnits() > b.SizeInUnits() ? 1 : 0;
}

// The leading `count` units of a needle or set.
Ref<UTF8> Used(Ref<UTF8> const& needle, std::uint64_t count) {
  // The minimum keeps the view inside the needle, so a count of npos simply means all of it. A
  // reversed needle becomes an empty one.
  return Ref<UTF8>(needle.begin(), needle.begin() + std::min(count, needle.SizeInUnits()));
}

}  // namespace

// --- All byte and Unicode encodings ------------------------------------------------------------

#define ZLN_STRING_OPERATIONS(E)                                                                          \
  AutoUString<E> operator+(UStringRef<E> const& a, UStringRef<E> const& b) { return Concatenate(a, b); }  \
  AutoUString<E> Join(std::vector<UStringRef<E>> const& items, UStringRef<E> const& separator) {          \
    return JoinItems<E>(items, separator);                                                                \
  }                                                                                                       \
  AutoUString<E> Join(std::vector<CopiedUString<E>> const& items, UStringRef<E> const& separator) {       \
    return JoinItems<E>(items, separator);                                                                \
  }                                                                                                       \
  std::vector<UStringRef<E>> Split(UStringRef<E> const& text, UStringRef<E> const& separator, bool trim,  \
                                   bool keepEmpty) {                                                      \
    return SplitText(text, separator, trim, keepEmpty);                                                   \
  }                                                                                                       \
  AutoUString<E> Replace(UStringRef<E> const& text, UStringRef<E> const& from, UStringRef<E> const& to) { \
    return ReplaceText(text, from, to);                                                                   \
  }                                                                                                       \
  UStringRef<E> TrimAsciiWhitespace(UStringRef<E> const& text) { return TrimPiece(text); }                \
  E::Unit const* Find(UStringRef<E> const& text, UStringRef<E> const& needle) {                           \
    return FindIn(Normalized(text), needle);                                                              \
  }

// Find normalises in the macro because FindIn does not. The trim goes through TrimPiece, which
// gives the Binary8Bit overload its exception.
ZLN_STRING_OPERATIONS(UTF8)
ZLN_STRING_OPERATIONS(UTF16)
ZLN_STRING_OPERATIONS(UTF32)
ZLN_STRING_OPERATIONS(Local8Bit)
ZLN_STRING_OPERATIONS(Binary8Bit)

#undef ZLN_STRING_OPERATIONS

#define ZLN_UNICODE_STRING_OPERATIONS(E)                                                          \
  AutoUString<E> Join(std::set<UStringRef<E>> const& items, UStringRef<E> const& separator) {     \
    return JoinItems<E>(items, separator);                                                        \
  }                                                                                               \
  AutoUString<E> Join(std::set<CopiedUString<E>> const& items, UStringRef<E> const& separator) {  \
    return JoinItems<E>(items, separator);                                                        \
  }                                                                                               \
  std::pair<UStringRef<E>, UStringRef<E>> SplitPair(UStringRef<E> const& text,                    \
                                                    UStringRef<E> const& separator) {             \
    return SplitTextPair(text, separator);                                                        \
  }                                                                                               \
  UStringRef<E> TrimTrailingAsciiNewline(UStringRef<E> const& text) { return TrimNewline(text); } \
  bool operator<(UStringRef<E> const& a, UStringRef<E> const& b) { return StringOperationsLess(a, b); }

ZLN_UNICODE_STRING_OPERATIONS(UTF8)
ZLN_UNICODE_STRING_OPERATIONS(UTF16)
ZLN_UNICODE_STRING_OPERATIONS(UTF32)

#undef ZLN_UNICODE_STRING_OPERATIONS

AutoUString<UTF8> RemoveLineBreaks(UStringRef<UTF8> const& text) { return FlattenLines(text); }
// One-byte units run through the line stages as they are; the two wider forms below are converted
// first.
AutoUString<Local8Bit> RemoveLineBreaks(UStringRef<Local8Bit> const& text) { return FlattenLines(text); }
AutoUString<UTF16> RemoveLineBreaks(UStringRef<UTF16> const& text) { return FlattenLinesThroughUTF8(text); }
AutoUString<UTF32> RemoveLineBreaks(UStringRef<UTF32> const& text) { return FlattenLinesThroughUTF8(text); }

// --- UTF-8 -------------------------------------------------------------------------------------

UStringRef<UTF8> TrimLeadingAsciiWhitespace(UStringRef<UTF8> const& whole) {
  // The loop below stops only when it meets the end exactly, so a reversed view has to be made
  // empty first.
  Ref<UTF8> const text = Normalized(whole);
  ByteSet const& white = Ascii::WhiteSpace();
  unsigned char const* first = text.begin();
  while (first != text.end() && white.Contains(*first)) ++first;
  return Ref<UTF8>(first, text.end());
}

UStringRef<UTF8> TrimTrailingAsciiWhitespace(UStringRef<UTF8> const& text) {
  // Only an empty argument gives the null view. A text of nothing but white space gives an empty
  // view at its begin.
  if (text.empty()) return Ref<UTF8>();
  ByteSet const& white = Ascii::WhiteSpace();
  unsigned char const* last = text.end();
  while (last != text.begin() && white.Contains(last[-1])) --last;
  return Ref<UTF8>(text.begin(), last);
}

UStringRef<UTF8> TrimToLeadingAsciiWhitespace(UStringRef<UTF8> const& whole) {
  Ref<UTF8> const text = Normalized(whole);
  ByteSet const& white = Ascii::WhiteSpace();
  // The test against 128 ends the scan at the first multi-byte character, even before any white
  // space: for "abé c" the result begins at "é".
  unsigned char const* first = text.begin();
  while (first != text.end() && *first < 128 && !white.Contains(*first)) ++first;
  return Ref<UTF8>(first, text.end());
}

unsigned char const* RFind(UStringRef<UTF8> const& whole, UStringRef<UTF8> const& needle) {
  Ref<UTF8> const text = Normalized(whole);
  std::uint64_t const n = needle.SizeInUnits();
  // The second test keeps text.end() - n from pointing before the text.
  if (n == 0 || n > text.SizeInUnits()) return text.end();
  // Starts at the last place where the needle fits and walks back. The loop has no condition of
  // its own: the begin is tried first and then ends it, so p never moves before the text.
  for (unsigned char const* p = text.end() - n;; --p) {
    if (std::memcmp(p, needle.begin(), n) == 0) return p;
    if (p == text.begin()) return text.end();
  }
}

bool StartsWithIgnoringCase(UStringRef<UTF8> const& text, UStringRef<UTF8> const& prefix) {
  std::uint64_t const n = prefix.SizeInUnits();
  if (text.SizeInUnits() < n) return false;
  if (n == 0) return true;
  // The text is cut to the prefix's size so that both sides are equally long; the size test above
  // makes that cut possible.
  return Ascii::EqualIgnoringCase(ConstData(text.begin(), n), ConstData(prefix));
}

bool operator==(UStringRef<UTF8> const& a, UStringRef<UTF8> const& b) {
  std::uint64_t const n = a.SizeInUnits();
  // Equal sizes are required first, so memcmp stays within both texts. It is not called for 0
  // units, where the pointers may be null.
  return n == b.SizeInUnits() && (n == 0 || std::memcmp(a.begin(), b.begin(), n) == 0);
}

std::int32_t Compare(UStringRef<UTF8> const& a, UStringRef<UTF8> const& b) {
  if (a.empty() || b.empty()) return SizeOrder(a, b);
  // Bytes count as unsigned: "a" against "é", whose first byte is 0xC3, gives 97 - 195 = -98.
  return CompareMapped(a, b, Same);
}

std::int32_t CompareIgnoreCase(UStringRef<UTF8> const& a, UStringRef<UTF8> const& b) {
  if (a.empty() || b.empty()) return SizeOrder(a, b);
  // Lowering both sides also moves letters past the signs between Z and a: "_" (95) comes before
  // "A" (lowered to 97) here, but after "A" (65) in Compare.
  return CompareMapped(a, b, Ascii::ToLowercase);
}

bool EqualIgnoringCase(UStringRef<UTF8> const& a, UStringRef<UTF8> const& b) {
  if (a.empty() || b.empty()) return a.empty() && b.empty();
  return Ascii::EqualIgnoringCase(ConstData(a), ConstData(b));
}

// A surrogate pair counts once, so the units 0xD83D 0xDE00 0x0041 give 2.
std::uint64_t CharLength(UStringRef<UTF16> const& text) { return CountCharacters(text, npos); }

std::uint64_t CharBytePosition(UStringRef<UTF8> const& text, std::uint64_t count) {
  // The cut is needed when the text ends inside a character: the single byte 0xE2 with a count of
  // 1 gives 3, which becomes 1.
  return std::min(OffsetAfter(text, count), text.SizeInUnits());
}

std::uint64_t CharBytePosition(UStringRef<UTF16> const& text, std::uint64_t count) {
  return std::min(OffsetAfter(text, count), text.SizeInUnits());
}

std::uint32_t CharPosFromOffset(UStringRef<UTF8> const& text, std::uint64_t offset) {
  // Capped while still in 64 bits; the cast alone would turn 2^32 + 1 characters into 1.
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(CountCharacters(text, offset), UINT32_MAX));
}

std::uint32_t CharPosFromOffset(UStringRef<UTF16> const& text, std::uint64_t offset) {
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(CountCharacters(text, offset), UINT32_MAX));
}

// --- UTF-8 and raw bytes -----------------------------------------------------------------------

bool StartsWith(UStringRef<UTF8> const& text, UStringRef<UTF8> const& prefix) {
  return ConstData(text).StartsWith(ConstData(prefix));
}

bool StartsWith(UStringRef<Binary8Bit> const& text, UStringRef<Binary8Bit> const& prefix) {
  return ConstData(text).StartsWith(ConstData(prefix));
}

bool EndsWith(UStringRef<Binary8Bit> const& text, UStringRef<Binary8Bit> const& suffix) {
  return ConstData(text).EndsWith(ConstData(suffix));
}

bool Contains(UStringRef<Binary8Bit> const& text, UStringRef<Binary8Bit> const& needle) {
  // Must be settled before the search, as FindIn reports an empty needle as missing.
  if (needle.empty()) return true;
  Ref<Binary8Bit> const normalized = Normalized(text);
  // A miss is the end of the very view that was searched, so the comparison uses the normalised
  // text and not the argument, whose end differs when it is reversed.
  return FindIn(normalized, needle) != normalized.end();
}

bool operator<(UStringRef<Binary8Bit> const& a, UStringRef<Binary8Bit> const& b) { return StringOperationsLess(a, b); }

// --- StringHelpers -----------------------------------------------------------------------------

std::uint64_t StringHelpers::find(UStringRef<UTF8> const& text, UStringRef<UTF8> const& needle,
                                  std::uint64_t position, std::uint64_t count) {
  Ref<UTF8> const used = Used(needle, count);
  std::uint64_t const size = text.SizeInUnits(), n = used.SizeInUnits();
  // The empty needle is decided first, so it is found at 0 even in an empty text.
  if (size == 0 || n == 0) return n == 0 ? 0 : npos;
  // The order of the tests matters: size - position would wrap for a position past the end.
  // Written as a subtraction, the second test cannot overflow as position + n could.
  if (position > size || n > size - position) return npos;
  unsigned char const* const end = text.begin() + size;
  unsigned char const* const found = FindUnits(text.begin() + position, end, used.begin(), n);
  // With n at least 1 no match can start at the end, so that pointer clearly means a miss. The
  // offset counts from the text's begin, not from the position.
  return found == end ? npos : std::uint64_t(found - text.begin());
}

std::uint64_t StringHelpers::rfind(UStringRef<UTF8> const& text, UStringRef<UTF8> const& needle,
                                   std::uint64_t position, std::uint64_t count) {
  Ref<UTF8> const used = Used(needle, count);
  std::uint64_t const size = text.SizeInUnits(), n = used.SizeInUnits();
  if (n == 0) return size;
  if (size == 0 || size < n) return npos;
  // A position past the last possible start, npos included, is cut back to it: "ab" in "abab"
  // starts at 4 - 2 = 2. The exit stands inside the loop because an unsigned start never falls
  // below 0.
  for (std::uint64_t start = std::min(position, size - n);; --start) {
    if (std::memcmp(text.begin() + start, used.begin(), n) == 0) return start;
    if (start == 0) return npos;
  }
}

std::uint64_t StringHelpers::find_first_of(UStringRef<UTF8> const& text, UStringRef<UTF8> const& set,
                                           std::uint64_t position, std::uint64_t count) {
  Ref<UTF8> const used = Used(set, count);
  std::uint64_t const size = text.SizeInUnits();
  if (size == 0 || position > size) return npos;
  // The members are bytes, not characters: a set of "é" (0xC3 0xA9) also matches the first byte of
  // "ã" (0xC3 0xA3). Built once, the set costs one lookup for each unit of the text.
  ByteSet const members{ConstData(used)};
  for (std::uint64_t i = position; i < size; ++i) {
    if (members.Contains(text[i])) return i;
  }
  return npos;
}

std::uint64_t StringHelpers::find_last_of(UStringRef<UTF8> const& text, UStringRef<UTF8> const& set,
                                          std::uint64_t position, std::uint64_t count) {
  Ref<UTF8> const used = Used(set, count);
  std::uint64_t const size = text.SizeInUnits();
  // Has to come before size - 1, which would wrap to the largest value for an empty text.
  if (size == 0) return npos;
  ByteSet const members{ConstData(used)};
  for (std::uint64_t i = std::min(position, size - 1);; --i) {
    if (members.Contains(text[i])) return i;
    // Offset 0 has been tried by now; leaving here keeps --i from wrapping round.
    if (i == 0) return npos;
  }
}

std::int32_t StringHelpers::compare(UStringRef<UTF8> const& text, UStringRef<UTF8> const& other) {
  // With an empty side the byte loop does not run, so no unit is read and the sizes alone decide.
  return CompareMapped(text, other, Same);
}
