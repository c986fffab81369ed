/*
 * Tests strings that form groups: copying or assigning one makes the two members of a group, and
 * long texts then share a single buffer. Sharing is observed by comparing the addresses of the
 * texts, and membership through the Body() queries. Changing, clearing or destroying a member must
 * leave the text of the others intact, and the buffer must live until its last member leaves. The
 * final test lets two members leave at the same moment on different threads.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <latch>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "Strings/SharedUString.h"
#include "tests/UStringText.h"

namespace shared_u_string_test {

namespace {

using Shared8 = SharedUString<UTF8>;

using zln_test::Text;

// The letters repeat after 26, so text that is shifted or cut by a few places differs from the
// expected one, which a run of equal letters would hide.
std::string Letters(std::size_t n) {
  std::string s;
  for (std::size_t i = 0; i < n; ++i) s += char('a' + i % 26);
  return s;
}

TEST(SharedUStringTest, ShortTextsAreCopiedLongOnesShared) {
  struct Case {
    std::size_t size;
    bool shared;
  };
  // The sizes 64 and 65 mark the border: up to 64 units each member holds its own copy, from 65 on
  // both point to one buffer.
  for (Case c : {Case{0, false}, Case{10, false}, Case{64, false}, Case{65, true}, Case{100, true}}) {
    std::string const text = Letters(c.size);
    Shared8 const original{UTF8Ref(text)};
    Shared8 const copy(original);
    EXPECT_EQ(Text(copy), text) << c.size;
    EXPECT_EQ(copy.begin() == original.begin(), c.shared) << c.size;
    EXPECT_EQ(copy.Body().IsShared(), c.shared) << c.size;
    EXPECT_EQ(original.Body().IsShared(), c.shared) << c.size;
    // Not alone even at size 0: members of a group know of each other whether or not they share a
    // buffer.
    EXPECT_FALSE(original.Body().Alone()) << c.size;
  }
}

TEST(SharedUStringTest, TheLastMemberFreesTheSharedBuffer) {
  std::string const text = Letters(100);
  // The optional lets the test end the life of the first member while the copy is still in use.
  std::optional<Shared8> first(std::in_place, UTF8Ref(text));
  Shared8 const copy(*first);
  first.reset();
  // The buffer is still there (the address sanitizer would report a read of freed memory).
  EXPECT_EQ(Text(copy), text);
  EXPECT_TRUE(copy.Body().Alone());
}

TEST(SharedUStringTest, AppendingGivesOnlyThatMemberNewText) {
  // Runs once with a text below the sharing limit and once above it, as the two take different
  // paths.
  for (std::size_t size : {10u, 100u}) {
    std::string const text = Letters(size);
    Shared8 a{UTF8Ref(text)};
    Shared8 const b(a);
    // With a third member, b and c still form a group after a has left, which is why b is not
    // alone below.
    Shared8 const c(a);
    unsigned char const* const buffer = b.begin();
    a += UTF8Ref("!");
    EXPECT_EQ(Text(a), text + "!") << size;
    EXPECT_EQ(Text(b), text) << size;
    EXPECT_EQ(Text(c), text) << size;
    // The members left behind keep their buffer; only the appending one moves.
    EXPECT_EQ(b.begin(), buffer) << size;
    EXPECT_TRUE(a.Body().Alone()) << size;
    EXPECT_FALSE(b.Body().Alone()) << size;
  }
}

TEST(SharedUStringTest, AppendingBuildsANewBodyOfAtLeastTwiceTheOldSize) {
  struct Case {
    std::size_t old;
    std::size_t added;
    std::uint64_t capacity;
  };
  // The capacity is the largest of 64, twice the old size and the new size. 10+5 stays at 64,
  // 60+10 gives 120, 100+1 gives 200, and 100+150 needs 250, which is more than 200.
  for (Case c : {Case{10, 5, 64}, Case{60, 10, 120}, Case{100, 1, 200}, Case{100, 150, 250}}) {
    Shared8 s{UTF8Ref(Letters(c.old))};
    s += UTF8Ref(Letters(c.added));
    EXPECT_EQ(s.SizeInUnits(), c.old + c.added);
    EXPECT_EQ(s.CapacityInUnits(), c.capacity) << c.old << "+" << c.added;
  }
}

TEST(SharedUStringTest, AppendingTheEmptyViewChangesNothing) {
  Shared8 s{UTF8Ref(Letters(100))};
  Shared8 const copy(s);
  // The address still matches the copy's, so an empty append must not detach the string from its
  // group.
  s += UStringRef<UTF8>();
  EXPECT_EQ(s.begin(), copy.begin());
}

TEST(SharedUStringTest, OwnTextAssignedStaysAndAppendedDoubles) {
  for (std::size_t size : {10u, 100u}) {
    std::string const text = Letters(size);
    Shared8 s{UTF8Ref(text)};
    // The view points into the string being assigned, so its text must not be released before it
    // has been read.
    s = s.Ref();
    EXPECT_EQ(Text(s), text) << size;
    // Source and target are the same object: the old text has to stay readable until both halves
    // are in the new body.
    s += s;
    EXPECT_EQ(Text(s), text + text) << size;
    Shared8 const copy(s);
    // Here the source is another member; at the larger size it shares the buffer that s is about
    // to leave, and it must keep its 200 units while s grows to 400.
    s += copy;
    EXPECT_EQ(Text(s), text + text + text + text) << size;
    EXPECT_EQ(Text(copy), text + text) << size;
  }
}

TEST(SharedUStringTest, ClearEmptiesOnlyThatMember) {
  std::string const text = Letters(100);
  Shared8 a{UTF8Ref(text)};
  Shared8 const b(a);
  a.clear();
  EXPECT_TRUE(a.empty());
  // The cleared member is back at the capacity of a short text and no longer holds the shared
  // buffer.
  EXPECT_EQ(a.CapacityInUnits(), 64u);
  EXPECT_EQ(Text(b), text);
  EXPECT_TRUE(b.Body().Alone());
}

TEST(SharedUStringTest, AnAutoUStringHandsItsBodyOver) {
  std::string const text = Letters(100);
  AutoUString<UTF8> owner(UTF8(), UTF8Ref(text).begin(), UTF8Ref(text).end());
  unsigned char const* const buffer = owner.begin();
  // The buffer changes hands without a copy, so the address stays the same and the former owner is
  // left empty.
  Shared8 s(owner);
  EXPECT_TRUE(owner.empty());
  EXPECT_EQ(s.begin(), buffer);

  AutoUString<UTF8> other(UTF8(), UTF8Ref(text).begin(), UTF8Ref(text).end());
  unsigned char const* const otherBuffer = other.begin();
  s = other;
  EXPECT_EQ(s.begin(), otherBuffer);
  EXPECT_EQ(Text(s), text);
}

TEST(SharedUStringTest, ACopiedUStringIsCopied) {
  CopiedUString<UTF8> const source(UTF8Ref(Letters(100)));
  Shared8 s;
  // Unlike an AutoUString, this source keeps its buffer, so the addresses must differ.
  s = source;
  EXPECT_NE(s.begin(), source.begin());
  EXPECT_EQ(Text(s), Text(source));
}

TEST(SharedUStringTest, AssignmentJoinsTheOthersGroup) {
  std::string const text = Letters(100);
  Shared8 const a{UTF8Ref(text)};
  Shared8 b{UTF8Ref("old")};
  b = a;
  EXPECT_EQ(b.begin(), a.begin());
  // Neither assigning a string to itself nor joining its own group again may drop the shared
  // buffer on the way.
  b = b;
  b = a;  // already in the group
  EXPECT_EQ(Text(b), text);
  EXPECT_EQ(b.begin(), a.begin());
  Shared8 const c(b);
  // Leaves the group by assignment; c must keep the text.
  b = Shared8();
  EXPECT_TRUE(b.empty());
  EXPECT_EQ(Text(c), text);
}

TEST(SharedUStringTest, AppendsOfEveryKindOfText) {
  Shared8 s;
  s += UTF8Ref("a");
  s += AutoUString<UTF8>(UTF8(), UTF8Ref("b").begin(), UTF8Ref("b").end());
  s += CopiedUString<UTF8>(UTF8Ref("c"));
  s += Shared8(UTF8Ref("d"));
  s += static_cast<unsigned char>('e');
  EXPECT_EQ(Text(s), "abcde");
}

TEST(SharedUStringTest, WideEncodings) {
  // At 80 units the text is above the sharing limit. After one append the size is 81 units, or 162
  // bytes at two bytes each.
  std::u16string const text(80, u'\u00e9');
  SharedUString<UTF16> const a{UStringRef<UTF16>(text.data(), text.data() + text.size())};
  SharedUString<UTF16> b(a);
  EXPECT_EQ(b.begin(), a.begin());
  b += char16_t(u'x');
  EXPECT_EQ(b.SizeInUnits(), 81u);
  EXPECT_EQ(b[80], u'x');
  EXPECT_EQ(a.SizeInUnits(), 80u);
  EXPECT_EQ(b.SizeInBytes(), 162u);
}

TEST(SharedUStringTest, TheLastTwoMembersLeavingOnTwoThreadsFreeTheBufferOnce) {
  std::string const text = Letters(200);
  for (int round = 0; round < 200; ++round) {
    std::optional<Shared8> a(std::in_place, UTF8Ref(text));
    std::optional<Shared8> b(*a);
    // Holds both threads until each has arrived, so that the two departures overlap as closely as
    // possible.
    std::latch go(2);
    auto leave = [&go](std::optional<Shared8>& s, bool byAppending) {
      go.arrive_and_wait();
      if (byAppending) {
        *s += UTF8Ref("x");
      } else {
        s.reset();
      }
    };
    // Even rounds pit an append against a destruction, odd rounds two destructions. std::ref is
    // needed because std::thread would otherwise copy the optional and add another member to the
    // group.
    std::thread one(leave, std::ref(a), round % 2 == 0);
    std::thread two(leave, std::ref(b), false);
    // Both joins come before the latch and the optionals go out of scope, since the threads use
    // them by reference.
    one.join();
    two.join();
  }
  // There is no value to compare: a buffer freed twice or too early would show as a crash or a
  // sanitizer report.
  SUCCEED();
}

}  // namespace

}  // namespace shared_u_string_test
