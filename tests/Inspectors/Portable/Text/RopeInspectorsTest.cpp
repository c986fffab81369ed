#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "Inspectors/Portable/Engine/EngineErrors.h"
#include "Inspectors/Portable/Engine/InspectorContext.h"
#include "Inspectors/Portable/Engine/ValueSize.h"
#include "Inspectors/Portable/Text/RopeInspectors.h"
#include "Inspectors/Portable/Text/StringConcatenation.h"
#include "Strings/LocalEncoding.h"
#include "tests/Inspectors/Portable/Client/TestActionContext.h"
#include "tests/Shared/Portable/Core/SanitizerBuild.h"

namespace rope_inspectors_test {

namespace {

inspector_string String(std::string_view text) {
  auto const* p = reinterpret_cast<unsigned char const*>(text.data());
  return inspector_string(UStringRef<UTF8>(p, p + text.size()));
}

std::string Text(inspector_string const& value) { return std::string(value.Bytes().AsStringView()); }

// A rope of the pieces joined one by one, the way "&" chains build it.
rope RopeOf(std::vector<std::string_view> const& pieces) {
  rope joined = rope_of(String(pieces.front()));
  for (std::size_t i = 1; i < pieces.size(); ++i) joined = Concatenate(joined, String(pieces[i]));
  return joined;
}

// Values are kept beyond the evaluation that built them (caches, fold states, the caller's
// copies): a rope keeps its operands' text alive after they are gone.
TEST(RopeTest, AKeptRopeOutlivesItsOperands) {
  rope kept;
  {
    rope const left = Concatenate(rope_of(String("ab")), String(std::string(200, 'x')));
    rope const right = Concatenate(String("cd"), rope_of(String("ef")));
    kept = Concatenate(left, right);
  }
  EXPECT_EQ(Text(AsString(kept)), "ab" + std::string(200, 'x') + "cdef");
  EXPECT_EQ(kept.Length(), 206u);
  rope const copy = kept;
  kept = rope();
  EXPECT_EQ(Text(AsString(copy)), "ab" + std::string(200, 'x') + "cdef");
}

// A long chain of "&" is as deep as it is long: building, walking and releasing it must not
// recurse, in either direction of joining.
TEST(RopeTest, DeepChainsAreWalkedAndReleasedWithoutRecursion) {
  constexpr int kDepth = 100000;
  rope left = rope_of(String("a"));
  rope right = rope_of(String("a"));
  for (int i = 1; i < kDepth; ++i) {
    left = Concatenate(left, String(i % 2 ? "b" : "a"));
    right = Concatenate(String(i % 2 ? "b" : "a"), right);
  }
  EXPECT_EQ(length_of(left).Value(), kDepth);
  inspector_string const flat = AsString(left);
  EXPECT_EQ(flat.SizeInBytes(), static_cast<std::uint64_t>(kDepth));
  EXPECT_EQ(Text(flat).substr(0, 4), "abab");
  EXPECT_TRUE(Contains(right, String("abab")));
  EXPECT_FALSE(Contains(right, String("aa")));
}

// Reports the thread's kept node blocks when the thread's objects are destroyed; made before
// the thread touches a rope, so it is destroyed after the rope's own thread state.
struct KeptBlocksAtThreadEnd {
  std::atomic<unsigned>* out = nullptr;
  ~KeptBlocksAtThreadEnd() {
    if (out) out->store(zln_detail::KeptRopeNodeBlocks());
  }
};

// A worker may only ever release ropes another thread built: the blocks it keeps for reuse go
// back to the allocator when it ends (the leak checker sees any that would not).
TEST(RopeTest, AThreadThatOnlyReleasesNodesKeepsNoBlockPastItsEnd) {
  std::vector<rope> built;
  for (int i = 0; i < 40; ++i) built.push_back(RopeOf({"a", std::string(150, 'b'), "c"}));
  std::atomic<unsigned> keptAtEnd{~0u};
  unsigned keptWhileRunning = 0;
  std::thread([&] {
    thread_local KeptBlocksAtThreadEnd report;
    report.out = &keptAtEnd;
    built.clear();
    keptWhileRunning = zln_detail::KeptRopeNodeBlocks();
  }).join();
  EXPECT_TRUE(built.empty());
#if !defined(ZLN_TEST_ADDRESS_SANITIZER)  // the address sanitizer's builds keep no blocks
  EXPECT_GT(keptWhileRunning, 0u);
#else
  (void)keptWhileRunning;
#endif
  EXPECT_EQ(keptAtEnd.load(), 0u);
}

// One node may stand for many: a tree that shares its nodes can describe more text than memory
// holds. Its length stops at the largest count, and flattening refuses any text past the value
// bound, the flattened text alone or with what the target holds already, before it takes memory.
TEST(RopeTest, SharedNodesSaturateTheLengthAndRefuseToFlatten) {
  rope doubled = rope_of(String("ab"));
  for (int i = 0; i < 70; ++i) doubled = Concatenate(doubled, doubled);
  EXPECT_EQ(doubled.Length(), UINT64_MAX);
  EXPECT_EQ(length_of(doubled).Value(), INT64_MAX);
  EXPECT_THROW(AsString(doubled), ValueTooLarge);

  rope atBound = rope_of(String("ab"));
  while (atBound.Length() < kMaximumValueBytes) atBound = Concatenate(atBound, atBound);
  ASSERT_EQ(atBound.Length(), kMaximumValueBytes);
  try {
    (void)AsString(Concatenate(atBound, String("x")));
    ADD_FAILURE() << "a rope one byte past the bound was flattened";
  } catch (ValueTooLarge const& error) {
    EXPECT_EQ(error.Size(), kMaximumValueBytes + 1);
  }
  AutoUString<UTF8> out;
  out += UTF8Ref("y");
  EXPECT_THROW(out << atBound, ValueTooLarge);
  EXPECT_EQ(AsStringView(out.Ref()), "y");
}

// Pieces joined one by one; a match may begin in any piece and end in any later one.
TEST(RopeTest, MatchesStraddlePieces) {
  struct Case {
    std::vector<std::string_view> pieces;
    std::string_view part;
    bool held;
  };
  Case const cases[] = {
      {{"ab", "cd"}, "bc", true},
      {{"a", "", "bc"}, "abc", true},
      {{"x"}, "", true},
      {{""}, "", true},
      {{""}, "a", false},
      {{"a", "a", "b"}, "aab", true},
      {{"aa", "ab"}, "aab", true},
      {{"ab", "ab", "ab"}, "bab", true},
      {{"ab", "cd"}, "abcde", false},
      {{"ab", "dc"}, "bd", true},
      {{"ab", "cd"}, "ac", false},
  };
  for (Case const& c : cases) {
    std::string pieces;
    for (std::string_view const piece : c.pieces) {
      pieces += '[';
      pieces += piece;
      pieces += ']';
    }
    SCOPED_TRACE(pieces + " holds \"" + std::string(c.part) + "\"");
    EXPECT_EQ(Contains(RopeOf(c.pieces), String(c.part)), c.held);
  }
}

// Short pieces joined to a short edge piece are copied into a new edge node, so the pieces above
// share one node; ropes joined to ropes keep their nodes apart, and a match still crosses them.
TEST(RopeTest, MatchesStraddleNodes) {
  rope const joined = Concatenate(Concatenate(rope_of(String("ab")), rope_of(String(""))),
                                  Concatenate(rope_of(String("c")), rope_of(String("da"))));
  EXPECT_TRUE(Contains(joined, String("bcd")));
  EXPECT_TRUE(Contains(joined, String("abcda")));
  EXPECT_FALSE(Contains(joined, String("bd")));
}

// Every value of a chain stays what it was when it was made, whichever way the chain grows and
// whether the next join copied its edge piece or made a node over it: a kept rope never sees the
// text joined after it.
TEST(RopeTest, KeptLinksOfAChainKeepTheirText) {
  std::string const longPiece(150, 'L');
  std::vector<rope> leftKept, rightKept;
  std::vector<std::string> leftText, rightText;
  rope left = rope_of(String("s"));
  rope right = rope_of(String("s"));
  std::string leftFlat = "s", rightFlat = "s";
  for (int i = 0; i < 60; ++i) {
    std::string const piece = i % 17 == 16 ? longPiece : std::string(static_cast<std::size_t>(i % 9), 'a' + i % 26);
    left = Concatenate(left, String(piece));
    right = Concatenate(String(piece), right);
    leftFlat += piece;
    rightFlat = piece + rightFlat;
    leftKept.push_back(left);
    rightKept.push_back(right);
    leftText.push_back(leftFlat);
    rightText.push_back(rightFlat);
  }
  // Joining a kept link again branches off it and leaves the later links alone.
  rope const branch = Concatenate(leftKept[10], String("branch"));
  EXPECT_EQ(Text(AsString(branch)), leftText[10] + "branch");
  left = rope();
  right = rope();
  for (std::size_t i = 0; i < leftKept.size(); ++i) {
    EXPECT_EQ(Text(AsString(leftKept[i])), leftText[i]);
    EXPECT_EQ(Text(AsString(rightKept[i])), rightText[i]);
    EXPECT_EQ(leftKept[i].Length(), leftText[i].size());
  }
}

using action_context_test::ActionContext;
using action_context_test::EmptyActionContext;

// "concatenation" turns to the local encoding only while the running action writes a file's
// text; every way of not knowing that keeps UTF-8, none of them an error.
TEST(StringConcatenationTest, TheTargetFollowsTheRunningAction) {
  struct Case {
    char const* name;
    // 0: no context; 1: a context without the action table; 2: the table left empty; 3: the table.
    int context;
    bool actionRuns;
    bool substituting;
    bool local;
  };
  Case const cases[] = {
      {"no context", 0, true, true, false},        {"no action table", 1, true, true, false},
      {"empty table", 2, true, true, false},       {"no running action", 3, false, true, false},
      {"not substituting", 3, true, false, false}, {"substituting", 3, true, true, true},
  };
  InspectorContext const plain;
  ActionContext const actions;
  EmptyActionContext const empty;
  InspectorContext const* const contexts[] = {nullptr, &plain, &empty, &actions};
  for (Case const& c : cases) {
    SCOPED_TRACE(c.name);
    action_context_test::g_actionRuns = c.actionRuns;
    action_context_test::g_runningAction = InspectorActionData{};
    action_context_test::g_runningAction.active = true;
    action_context_test::g_runningAction.substituting = c.substituting;
    InspectorContextMaintainer const maintainer(contexts[c.context]);
    IANANamedTextEncoding const& target = ConcatenationTargetEncoding();
    EXPECT_EQ(&target, c.local ? &GetLocalEncoding() : &GetUTF8Encoding());
  }
  action_context_test::g_actionRuns = false;
}

std::string FoldToASCII(std::vector<std::string_view> const& items, std::string_view const* delimiter) {
  string_concatenation fold;
  fold.Start(IANANamedTextEncoding(std::string_view("US-ASCII")));
  for (std::string_view const item : items) {
    if (delimiter) {
      fold.AddDelimited(String(*delimiter), Of{}, String(item));
    } else {
      fold.Add(Of{}, String(item));
    }
  }
  return Text(fold.FirstFinal());
}

// A fold toward an encoding that lacks some characters, as the local and content-file families
// make when those encodings are not UTF-8.
TEST(StringConcatenationTest, LeavesOutWhatTheTargetCannotRepresent) {
  std::string_view const comma = ", ";
  std::string_view const accent = "\xc3\xa9";
  EXPECT_EQ(FoldToASCII({"a", "\xc3\xa9", "b"}, nullptr), "ab");
  // The first item stays whole, with the character the target lacks; a later one goes with its
  // delimiter.
  EXPECT_EQ(FoldToASCII({"\xc3\xa9"
                         "1",
                         "\xc3\xa9"
                         "2",
                         "c"},
                        &comma),
            "\xc3\xa9"
            "1, c");
  EXPECT_EQ(FoldToASCII({}, &comma), "");
  EXPECT_THROW(FoldToASCII({"a", "b"}, &accent), DelimiterUnrepresentable);
}

}  // namespace

}  // namespace rope_inspectors_test
