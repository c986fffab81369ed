/*
 * Checks the owning strings AutoUString and CopiedUString, the UStringBody that holds their units,
 * and the non-owning view UStringRef. Most tests build a string from a literal or at a chosen size
 * and capacity, change it, and compare its text with a std::string. Many also compare the capacity
 * and the begin pointer, so that a needless copy or reallocation shows as a failure. The explicit
 * instantiations at the end make the compiler check members that no test calls.
 */
#include "Core/StringFamily/UString.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include "tests/UStringText.h"

namespace u_string_test {

namespace {

AutoUString<UTF8> U8(std::string_view text) {
  UStringRef<UTF8> const ref = UTF8Ref(text);
  return AutoUString<UTF8>(UTF8(), ref.begin(), ref.end());
}

// A UTF-8 string of `size` bytes in storage of exactly `capacity` units.
AutoUString<UTF8> U8WithCapacity(std::uint64_t size, std::uint64_t capacity) {
  // The constructor sets the length and the loop supplies the text. The letters repeat every 26
  // units, so unit 98 is 'u', because 98 % 26 = 20.
  AutoUString<UTF8> s(UTF8(), size, capacity);
  for (std::uint64_t i = 0; i < size; ++i) s.Get()[i] = static_cast<unsigned char>('a' + i % 26);
  return s;
}

using zln_test::Text;

// Returns the exception's text instead of asserting on it, so that a test can tell which of
// several range checks refused the call. An exception of another type passes through to the
// caller.
template <typename F>
std::string OutOfRangeMessage(F&& f) {
  try {
    f();
  } catch (std::out_of_range const& e) {
    return e.what();
  }
  return "no exception";
}

TEST(UStringTest, TextsUpTo64UnitsStayInline) {
  struct Case {
    std::uint64_t size;
    std::uint64_t capacity;
  };
  // Sizes 64 and 65 lie on the two sides of the inline limit: up to 64 units the capacity stays
  // 64, and beyond it the storage is exactly as large as the text.
  for (Case c : {Case{0, 64}, Case{1, 64}, Case{64, 64}, Case{65, 65}, Case{300, 300}}) {
    std::string const text(c.size, 'q');
    AutoUString<UTF8> const s = U8(text);
    EXPECT_EQ(s.CapacityInUnits(), c.capacity) << c.size;
    EXPECT_EQ(s.Body().IsInline(), c.capacity == 64) << c.size;
    EXPECT_EQ(Text(s), text);
  }
}

TEST(UStringTest, Utf16KeepsSixtyFourUnitsInline) {
  // The inline limit counts units, not bytes: 64 UTF-16 units take 128 bytes and still fit.
  std::u16string const text(64, u'\u00e9');
  AutoUString<UTF16> s(UTF16(), text.data(), text.data() + text.size());
  EXPECT_EQ(s.CapacityInUnits(), 64u);
  EXPECT_EQ(s.SizeInBytes(), 128u);
  EXPECT_TRUE(s.Body().IsInline());
  // The 65th unit forces the text out of the inline storage. Units 63 and 64 are read back to show
  // that the old text and the new unit meet at the right place.
  s += u'x';
  EXPECT_EQ(s.CapacityInUnits(), 128u);
  EXPECT_EQ(s[64], u'x');
  EXPECT_EQ(s[63], u'\u00e9');
}

TEST(UStringTest, GrowthRule) {
  struct Case {
    std::uint64_t size, capacity, added, expectedCapacity;
  };
  // The new capacity is the larger of twice the old size and the size needed: 100 + 10 gives
  // max(200, 110) = 200, and 100 + 300 gives max(200, 400) = 400. The doubling starts from the
  // size, not the capacity, so an empty string that takes 65 units gets 65 and not 128.
  Case const cases[] = {
      {64, 64, 1, 128},     // a full inline string at least doubles
      {100, 100, 10, 200},  // twice the old size
      {100, 100, 300, 400}, // more than twice: exactly what is needed
      {10, 64, 20, 64},     // fits: appended in place
      {0, 64, 65, 65},
      {100, 100, 0, 100},   // an empty view changes nothing
  };
  for (Case const& c : cases) {
    AutoUString<UTF8> s = U8WithCapacity(c.size, c.capacity);
    std::string expected = Text(s);
    unsigned char const* const before = s.begin();
    std::string const added(c.added, '+');
    s += UTF8Ref(added);
    expected += added;
    EXPECT_EQ(s.CapacityInUnits(), c.expectedCapacity) << c.size << "+" << c.added;
    EXPECT_EQ(Text(s), expected);
    // When the capacity stays the same the buffer must too, so that pointers into the text survive
    // an append that fits.
    if (c.expectedCapacity == c.capacity) {
      EXPECT_EQ(s.begin(), before);
    }
  }
}

TEST(UStringTest, AppendingItsOwnText) {
  for (std::uint64_t capacity : {64u, 200u}) {  // grows, and in place
    AutoUString<UTF8> s = U8WithCapacity(40, capacity);
    std::string const text = Text(s);
    // The source view points into the string that is growing. With 64 units both appends
    // reallocate, since 80 units get a capacity of exactly 80 and the two added next exceed it, so
    // the old units must be read before their storage is given up.
    s += s.Ref();
    EXPECT_EQ(Text(s), text + text);
    // The view is 80 units long, so two units remain from position 78. They equal text.substr(38),
    // because 78 - 40 = 38.
    s.append(s.Ref(), 78);
    EXPECT_EQ(Text(s), text + text + text.substr(38));
  }
}

TEST(UStringTest, AppendPart) {
  struct Case {
    std::uint64_t position, count;
    char const* expected;
  };
  // The count is cut to what remains, so position 3 with count 100 gives "lo". A position at the
  // end or past it appends nothing and does not throw, whereas std::string::append would throw for
  // position 6.
  for (Case c : {Case{1, 3, "ell"}, Case{2, npos, "llo"}, Case{3, 100, "lo"}, Case{5, 1, ""}, Case{6, 1, ""}}) {
    AutoUString<UTF8> s = U8(">");
    s.append(UTF8Ref("hello"), c.position, c.count);
    EXPECT_EQ(Text(s), std::string(">") + c.expected) << c.position << "," << c.count;
  }
}

// A view that, appended to a string of 10 units, asks for more than an address space holds. It
// is never read: the storage for the result is refused first.
UStringRef<UTF8> ForgedHugeView() {
  std::uintptr_t const first = 0x1000;
  auto const* begin = reinterpret_cast<unsigned char const*>(first);
  // The view has PTRDIFF_MAX - 5 units, a length that a pointer difference can still express.
  // Together with the 10 units already in the string it passes PTRDIFF_MAX by 5.
  auto const* end = reinterpret_cast<unsigned char const*>(first + std::uintptr_t(PTRDIFF_MAX) - 5);
  return UStringRef<UTF8>(begin, end);
}

TEST(UStringTest, AllocationFailureLeavesTheStringAsItWas) {
  for (std::uint64_t capacity : {64u, 100u}) {
    AutoUString<UTF8> s = U8WithCapacity(10, capacity);
    unsigned char const* const before = s.begin();
    EXPECT_THROW(s += ForgedHugeView(), std::bad_alloc);
    // Replacing one unit keeps 9 of the 10, and the result is still 4 units over PTRDIFF_MAX. The
    // checks that follow need the failure to come before the text, the buffer or the capacity is
    // touched.
    EXPECT_THROW(s.replace(0, 1, ForgedHugeView()), std::bad_alloc);
    EXPECT_EQ(Text(s), "abcdefghij");
    EXPECT_EQ(s.begin(), before);
    EXPECT_EQ(s.CapacityInUnits(), capacity);
  }
}

TEST(UStringTest, TransferLeavesTheSourceEmpty) {
  for (std::uint64_t size : {5u, 100u}) {
    AutoUString<UTF8> source = U8WithCapacity(size, size);
    std::string const text = Text(source);
    unsigned char const* const heap = source.begin();

    // Construction from a non-const AutoUString takes its text as a move would, and the source
    // becomes an empty inline string that can be used again.
    AutoUString<UTF8> taken(source);
    EXPECT_TRUE(source.empty());
    EXPECT_EQ(source.CapacityInUnits(), 64u);
    EXPECT_EQ(Text(taken), text);
    // An inline text lies inside the string object and can only be copied across, so the address
    // is compared just for the 100-unit text.
    if (size > 64) {
      EXPECT_EQ(taken.begin(), heap);  // the buffer changes owner, no copy
    }

    AutoUString<UTF8> assigned;
    assigned = taken;
    EXPECT_TRUE(taken.empty());
    AutoUString<UTF8> released = assigned.Release();
    EXPECT_TRUE(assigned.empty());
    // Seize takes the text out of a body and leaves that body empty. The address check below shows
    // that the heap buffer came through all four transfers, from source to taken, assigned,
    // released and seized.
    AutoUString<UTF8> seized = AutoUString<UTF8>::Seize(released.Body());
    EXPECT_TRUE(released.empty());
    EXPECT_EQ(Text(seized), text);
    if (size > 64) {
      EXPECT_EQ(seized.begin(), heap);
    }
  }
}

TEST(UStringTest, CopiedStringsCopy) {
  AutoUString<UTF8> source = U8WithCapacity(100, 100);
  std::string const text = Text(source);
  CopiedUString<UTF8> const copy(source.Ref());
  // Copying one CopiedUString to another duplicates the units, so each has its own buffer and
  // either can change without the other.
  CopiedUString<UTF8> copyOfCopy(copy);
  EXPECT_EQ(Text(copy), text);
  EXPECT_EQ(Text(copyOfCopy), text);
  EXPECT_NE(copyOfCopy.begin(), copy.begin());

  // From an AutoUString the body is taken, not copied.
  unsigned char const* const heap = source.begin();
  CopiedUString<UTF8> taken(source);
  EXPECT_TRUE(source.empty());
  EXPECT_EQ(taken.begin(), heap);

  // A view of its own text may be assigned.
  taken = taken.Ref().substr(90);
  EXPECT_EQ(Text(taken), text.substr(90));
  taken = copy;
  EXPECT_EQ(Text(taken), text);
  EXPECT_EQ(Text(copy), text);

  CopiedUString<UTF8> c(UTF8Ref("ab"));
  c += U8("cd");
  c += c;
  // The copy has 100 units, so only two of the five asked for remain from position 98: "uv".
  c.append(copy, 98, 5);
  c += 'z';
  EXPECT_EQ(Text(c), "abcdabcd" + text.substr(98) + "z");
  AutoUString<UTF8> other = U8("xy");
  c.swap(other);
  EXPECT_EQ(Text(c), "xy");
  // The text swapped out is "abcdabcduvz", so unit 8 is the 'u' that came from position 98 of the
  // copy.
  EXPECT_EQ(other[8], 'u');
}

TEST(UStringTest, EraseByPosition) {
  struct Case {
    char const* text;
    std::uint64_t position, count;
    char const* expected;
  };
  // An empty string accepts even position 5, whereas for "abc" the end position 3 is the last one
  // allowed and 4 throws, as checked below the table. A count that reaches past the end is cut
  // short.
  Case const cases[] = {
      {"", 5, 1, ""},      {"abc", 1, npos, "a"}, {"abc", 1, 1, "ac"},
      {"abc", 0, 10, ""},  {"abc", 3, 1, "abc"},  {"abc", 0, 0, "abc"},
  };
  for (Case const& c : cases) {
    AutoUString<UTF8> s = U8(c.text);
    s.erase(c.position, c.count);
    EXPECT_EQ(Text(s), c.expected) << c.text << " " << c.position << "," << c.count;
  }
  AutoUString<UTF8> abc = U8("abc");
  EXPECT_EQ(OutOfRangeMessage([&] { abc.erase(4, 1); }), "erase first range error");
  EXPECT_EQ(Text(abc), "abc");
}

TEST(UStringTest, EraseByPointers) {
  AutoUString<UTF8> empty;
  EXPECT_EQ(empty.erase(static_cast<unsigned char*>(nullptr), static_cast<unsigned char*>(nullptr)), empty.end());

  AutoUString<UTF8> s = U8WithCapacity(100, 100);
  unsigned char* const b = s.begin();
  unsigned char* const e = s.end();
  unsigned char other[4] = {};
  // Both pointers of this call lie outside the text and the start is reported, so the start is
  // checked before the end. The overlap message appears when both pointers lie in the text but in
  // reverse order.
  EXPECT_EQ(OutOfRangeMessage([&] { s.erase(other, other + 4); }), "erase start pointer error");
  EXPECT_EQ(OutOfRangeMessage([&] { s.erase(b, other); }), "erase end pointer error");
  EXPECT_EQ(OutOfRangeMessage([&] { s.erase(b + 2, b + 1); }), "erase pointer overlap error");
  EXPECT_EQ(s.SizeInUnits(), 100u);

  std::string const text = Text(s);
  EXPECT_EQ(s.erase(b + 3, b + 3), b + 3);
  // Three units go and the tail moves down within the same buffer, so the returned pointer b + 1
  // now addresses what was text[4].
  EXPECT_EQ(s.erase(b + 1, b + 4), b + 1);
  EXPECT_EQ(Text(s), text.substr(0, 1) + text.substr(4));
  // The old end now lies outside the text.
  EXPECT_EQ(OutOfRangeMessage([&] { s.erase(b + 90, e); }), "erase end pointer error");
  EXPECT_EQ(s.SizeInUnits(), 97u);
  // The end is fetched again because e went stale with the first erase. The last 7 of the 97 units
  // go, which leaves 1 + 89 = 90.
  EXPECT_EQ(s.erase(b + 90, s.end()), b + 90);
  EXPECT_EQ(Text(s), text.substr(0, 1) + text.substr(4, 89));
  EXPECT_EQ(s.CapacityInUnits(), 100u);  // erasing never shrinks
  EXPECT_EQ(s.begin(), b);
}

TEST(UStringTest, Replace) {
  struct Case {
    std::uint64_t position, count;
    char const* with;
    char const* expected;
  };
  // Text is replaced only where the range is not empty and lies wholly inside the string. So {1,
  // 0} inserts nothing, and {2, 5} and {1, npos} are ignored rather than cut short as erase would
  // do. None of these throws.
  Case const cases[] = {
      {1, 0, "x", "abc"},   {2, 5, "x", "abc"},  {1, 1, "x", "axc"},       {0, 1, "xyz", "xyzbc"},
      {0, 3, "", ""},       {1, 2, "z", "az"},   {0, 3, "xyz", "xyz"},     {3, 0, "x", "abc"},
      {4, 1, "x", "abc"},   {1, npos, "x", "abc"}, {2, 1, "", "ab"},
  };
  for (Case const& c : cases) {
    AutoUString<UTF8> s = U8("abc");
    s.replace(c.position, c.count, UTF8Ref(c.with));
    EXPECT_EQ(Text(s), c.expected) << c.position << "," << c.count << "," << c.with;
  }
}

TEST(UStringTest, ReplaceThatGrowsOrUsesItsOwnText) {
  AutoUString<UTF8> s = U8WithCapacity(64, 64);
  std::string const text = Text(s);
  // The 63 units kept and the 3 new ones make 66, which no longer fit inline, so the capacity
  // becomes twice the old size.
  s.replace(0, 1, UTF8Ref("xyz"));
  EXPECT_EQ(Text(s), "xyz" + text.substr(1));
  EXPECT_EQ(s.CapacityInUnits(), 128u);

  AutoUString<UTF8> own = U8("abc");
  // Middle takes a start and an end position, so (1, 3) is "bc". The result grows from 3 to 4
  // units in place, so the tail shifts over the very units that the replacement is read from.
  own.replace(0, 1, own.Ref().Middle(1, 3));
  EXPECT_EQ(Text(own), "bcbc");
  AutoUString<UTF8> grownFromOwn = U8WithCapacity(64, 64);
  // The result has 64 - 1 + 64 = 127 units and leaves the inline storage, so here the replacement
  // is read from the storage being left.
  grownFromOwn.replace(0, 1, grownFromOwn.Ref());
  EXPECT_EQ(Text(grownFromOwn), text + text.substr(1));

  std::u16string const abc = u"abc";
  AutoUString<UTF16> wide(UTF16(), abc.data(), abc.data() + 3);
  std::u16string const xy = u"xy";
  wide.replace(1, 1, UStringRef<UTF16>(xy.data(), xy.data() + 2));
  EXPECT_EQ(std::u16string(wide.begin(), wide.end()), u"axyc");
}

TEST(UStringTest, CheckedIndex) {
  AutoUString<UTF8> s = U8("abc");
  EXPECT_EQ(s[2], 'c');
  s[0] = 'A';
  EXPECT_EQ(Text(s), "Abc");
  // The position just past the text is refused too, whereas std::string lets its terminator be
  // read there.
  EXPECT_EQ(OutOfRangeMessage([&] { (void)s[3]; }), "operator[] range error");
  AutoUString<UTF8> const& constant = s;
  EXPECT_EQ(OutOfRangeMessage([&] { (void)constant[npos]; }), "operator[] range error");
}

TEST(UStringTest, ClearFreesTheHeapBuffer) {
  AutoUString<UTF8> s = U8WithCapacity(100, 100);
  // Unlike erase, clear gives up the heap buffer. Pointers into the old text are invalid
  // afterwards, and refilling the string starts again from the inline capacity.
  s.clear();
  EXPECT_TRUE(s.empty());
  EXPECT_EQ(s.CapacityInUnits(), 64u);
  EXPECT_TRUE(s.Body().IsInline());
}

TEST(UStringTest, ConstructionFromPointersInReverseIsEmpty) {
  unsigned char const text[] = "abc";
  // The end lies two units before the beginning. Taken as an unsigned length, that difference of
  // -2 would be enormous, so reversed pointers have to count as an empty text.
  AutoUString<UTF8> s(UTF8(), text + 2, text);
  EXPECT_TRUE(s.empty());
  EXPECT_EQ(s.CapacityInUnits(), 64u);
}

TEST(UStringBodyTest, SetEndBounds) {
  for (std::uint64_t capacity : {64u, 100u}) {
    UStringBody<UTF8> body;
    body.Reset(UTF8(), 10, capacity);
    unsigned char* const b = body.begin();
    // The end may move anywhere from the beginning to the full capacity, so it can pass the 10
    // units that the body started with.
    body.SetEnd(b + capacity);
    EXPECT_EQ(body.SizeInUnits(), capacity);
    body.SetEnd(b);
    EXPECT_EQ(body.SizeInUnits(), 0u);
    EXPECT_EQ(OutOfRangeMessage([&] { body.SetEnd(b + capacity + 1); }), "SetEnd out of range");
    EXPECT_EQ(OutOfRangeMessage([&] { body.SetEnd(b - 1); }), "SetEnd out of range");
    EXPECT_EQ(body.end(), b);
  }
}

TEST(UStringBodyTest, ShareCopiesShortTextsAndSharesLongOnes) {
  AutoUString<UTF8> shortText = U8("short");
  UStringBody<UTF8> a;
  // A short text lies inside its own body, so a second body pointing at it would depend on that
  // object's lifetime. Share therefore copies it and marks neither body as shared.
  a.Share(shortText.Body());
  EXPECT_NE(a.begin(), shortText.begin());
  EXPECT_FALSE(a.IsShared());
  EXPECT_FALSE(shortText.Body().IsShared());
  EXPECT_EQ(Text(UStringRef<UTF8>(a.begin(), a.end())), "short");

  AutoUString<UTF8> longText = U8WithCapacity(100, 100);
  UStringBody<UTF8> b;
  // With a heap buffer both bodies point at the same units and both carry the flag. The capacity
  // must still read 100, so the flag must not show through in it.
  b.Share(longText.Body());
  EXPECT_EQ(b.begin(), longText.begin());
  EXPECT_EQ(b.CapacityInUnits(), 100u);
  EXPECT_TRUE(b.IsShared());
  EXPECT_TRUE(longText.Body().IsShared());
  EXPECT_EQ(longText.Body().CapacityInUnits(), 100u);
  EXPECT_FALSE(longText.Body().IsInline());
  b.Dispose();  // a sharing body never frees the buffer
  EXPECT_EQ(longText.SizeInUnits(), 100u);
  longText.Body().SetShared(false);  // the last of the group frees it
  EXPECT_FALSE(longText.Body().IsShared());
  EXPECT_EQ(longText.Body().CapacityInUnits(), 100u);
}

// The flag takes no word of its own: strings are the keys and texts of large containers.
TEST(UStringBodyTest, ABodyIsThreeWordsAndItsInlineUnits) {
  // With 8-byte pointers this is 24 + 64 = 88 bytes. A separate member for the flag would fail
  // here at compile time.
  static_assert(sizeof(UStringBody<UTF8>) == 3 * sizeof(void*) + UStringBody<UTF8>::kInlineUnits);
  UStringBody<UTF8> body;
  body.SetShared(true);
  EXPECT_TRUE(body.IsShared());
  EXPECT_TRUE(body.IsInline());
  EXPECT_EQ(body.CapacityInUnits(), UStringBody<UTF8>::kInlineUnits);
  body.SetShared(false);
}

TEST(UStringBodyTest, SeizeAndSwap) {
  UStringBody<UTF8> body;
  body.Reset(UTF8(), 3, 0);
  // Seizing its own body must change nothing: taking the units and then emptying the source would
  // lose the text.
  body.Seize(body);
  EXPECT_EQ(body.SizeInUnits(), 3u);

  AutoUString<UTF8> inlineText = U8("abc");
  AutoUString<UTF8> heapText = U8WithCapacity(100, 100);
  unsigned char const* const heap = heapText.begin();
  // One text is inline and the other on the heap, so the swap has to move units one way and hand
  // over a buffer the other way.
  inlineText.swap(heapText);
  EXPECT_EQ(inlineText.begin(), heap);
  EXPECT_EQ(Text(heapText), "abc");
  EXPECT_TRUE(heapText.Body().IsInline());
  inlineText.Body().swap(inlineText.Body());
  EXPECT_EQ(inlineText.begin(), heap);
}

TEST(UStringRefTest, MiddleAndContains) {
  UStringRef<UTF8> const abc = UTF8Ref("abc");
  // Bounds in reverse order or past the end give a null view; they are neither cut to fit nor
  // answered with an exception.
  EXPECT_TRUE(abc.Middle(2, 1).IsNull());
  EXPECT_TRUE(abc.Middle(0, 4).IsNull());
  EXPECT_EQ(abc.Middle(0, 3).begin(), abc.begin());
  EXPECT_EQ(abc.Middle(0, 3).SizeInUnits(), 3u);
  EXPECT_EQ(Text(abc.Middle(1, 2)), "b");

  UStringRef<UTF8> const nothing;
  // The empty text counts as contained even in a default view, which itself contains no unit.
  EXPECT_TRUE(nothing.Contains(UTF8Ref("")));
  EXPECT_TRUE(abc.Contains(UTF8Ref("")));
  EXPECT_FALSE(nothing.Contains(UTF8Ref("a")));
  EXPECT_FALSE(nothing.Contains('a'));
  EXPECT_TRUE(abc.Contains(UTF8Ref("bc")));
  EXPECT_FALSE(abc.Contains(UTF8Ref("cb")));
  EXPECT_TRUE(abc.Contains('c'));
}

}  // namespace

}  // namespace u_string_test

// Every member of every instantiation the system uses must compile.
template class UStringBody<UTF16>;
template class UStringBody<UTF32>;
// Explicit instantiation covers a class's own members, not inherited ones or those of other
// templates it uses, so OwnedUString needs lines of its own.
template class zln_detail::OwnedUString<UTF16, AutoUString<UTF16>>;
template class zln_detail::OwnedUString<UTF32, CopiedUString<UTF32>>;
template class zln_detail::OwnedUString<Local8Bit, CopiedUString<Local8Bit>>;
template class zln_detail::OwnedUString<Binary8Bit, AutoUString<Binary8Bit>>;
template class AutoUString<UTF16>;
template class AutoUString<UTF32>;
template class AutoUString<Local8Bit>;
template class AutoUString<Binary8Bit>;
template class CopiedUString<UTF16>;
template class CopiedUString<UTF32>;
template class CopiedUString<Local8Bit>;
template class CopiedUString<Binary8Bit>;
template class AutoNullTerminated<UTF32>;
template class AutoNullTerminated<Local8Bit>;
