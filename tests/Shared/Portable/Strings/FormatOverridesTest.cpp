/*
 * Checks how tab-separated lines become pairs of format and translation, and how those pairs
 * change the text that UFormat produces. Contents are parsed into a FormatOverrideSet, directly or
 * through a FormatFile that owns the bytes, and a FormatOverrideScope then applies the set to a
 * context for as long as the scope lives. Several tests share the process-wide context, so they
 * keep their scopes in blocks and format once more after the block to see that the translation is
 * gone. A custom context can stand in for the default one, and a container can keep files and
 * scopes alive.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <typeinfo>
#include <utility>
#include <vector>

#include "Core/Overflow.h"
#include "Strings/FormatOverrides.h"
#include "Strings/UFormat.h"
#include "tests/UStringText.h"

namespace format_overrides_test {

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

using zln_test::Text;

// Keeps the order in which the set lists its pairs, so comparing the result checks the sorting
// too.
Pairs PairsOf(FormatOverrideSet const& set) {
  Pairs pairs;
  for (FormatOverridePair const& pair : set.Pairs())
    pairs.emplace_back(Text(pair.key), Text(pair.replacement));
  return pairs;
}

// The temporary set lives until the return expression ends, and by then PairsOf has copied the
// text into strings of its own.
Pairs Parse(std::string const& contents) {
  return PairsOf(FormatOverrideSet(UTF8Ref(contents), UTF8Ref("fr")));
}

// The same text is passed for both parameters of UFormat, so the result shows which translation is
// in force: "Hello {name}" with "Ann" gives "Hello Ann" when none applies.
std::string Format(std::string const& format, std::string const& argument) {
  return Text(MakeUString(UFormat(UTF8Ref(format), UTF8Ref(format)).With(argument)));
}

TEST(FormatOverridesTest, ParsesKeyAndReplacementOfEachLine) {
  struct Case {
    std::string contents;
    Pairs expected;
  };
  // The key ends at the first tab, and "k\ta\tb" drops the middle field to give "b". A line with
  // no tab or an empty key yields no pair, while an empty replacement is kept. Pairs come out
  // sorted by key and then by replacement, and duplicate keys stay side by side.
  Case const cases[] = {
      {"Hello {name}\tBonjour {name}\n", {{"Hello {name}", "Bonjour {name}"}}},
      {"k\ta\tb", {{"k", "b"}}},
      {"k\t", {{"k", ""}}},
      {"\tstarts with a tab\nno tab at all\n", {}},
      {"", {}},
      {"\n\r\n\r", {}},
      {"b\t2\na\t1\n", {{"a", "1"}, {"b", "2"}}},
      {"k\tb\nk\ta\n", {{"k", "a"}, {"k", "b"}}},
      {"{a} then {b}\t{b} before {a}", {{"{a} then {b}", "{b} before {a}"}}},
  };
  for (Case const& c : cases) EXPECT_EQ(Parse(c.contents), c.expected) << c.contents;
}

TEST(FormatOverridesTest, EveryLineEndGivesTheSamePairs) {
  std::vector<std::string> const lines = {"one\t1", "\tskipped", "two\tx\t2", "", "no tab", "three\t"};
  Pairs const expected = {{"one", "1"}, {"three", ""}, {"two", "2"}};
  for (std::string const end : {"\n", "\r\n", "\r"}) {
    std::string contents;
    for (std::string const& line : lines) contents += line + end;
    EXPECT_EQ(Parse(contents), expected) << "ended";
    // Cutting off the final line end leaves "three\t" as the end of the text, which must still
    // give a pair with an empty replacement.
    contents.resize(contents.size() - end.size());
    EXPECT_EQ(Parse(contents), expected) << "last line not ended";
  }
}

TEST(FormatOverridesTest, ParsingArbitraryBytesGivesWellFormedPairs) {
  // The fixed seed makes a failing round repeatable.
  std::mt19937 random(7);
  std::uniform_int_distribution<int> byte(0, 255);
  std::uniform_int_distribution<int> special(0, 3);
  for (int round = 0; round < 500; ++round) {
    std::string contents;
    // Lengths run from 0 to 199 and then start again, so empty contents occur at rounds 0, 200 and
    // 400.
    for (int n = round % 200; n > 0; --n) {
      int const s = special(random);
      contents += s == 0 ? char(byte(random)) : "\t\r\nk"[s];
    }
    FormatOverrideSet const set(UTF8Ref(contents), UTF8Ref(""));
    for (FormatOverridePair const& pair : set.Pairs()) {
      EXPECT_FALSE(pair.key.empty());
      for (std::string const& part : {Text(pair.key), Text(pair.replacement)})
        EXPECT_EQ(part.find_first_of("\t\r\n"), std::string::npos) << round;
      EXPECT_TRUE(set.HasOverride(pair.key));
    }
  }
}

TEST(FormatOverridesTest, LooksUpExactKeys) {
  std::string const contents = "k\tb\nk\ta\nkey\tvalue\n";
  FormatOverrideSet const set(UTF8Ref(contents), UTF8Ref("de"));
  EXPECT_EQ(Text(set.Language()), "de");
  // Of the two pairs for "k" the lookup returns the first in sorted order, "a", although "b" comes
  // first in the text.
  EXPECT_EQ(Text(set.GetOverride(UTF8Ref("k"))), "a");
  EXPECT_EQ(Text(set.GetOverride(UTF8Ref("key"))), "value");
  // These probe an empty key, a prefix of a key, a key with a letter added and a different case,
  // none of which may match.
  for (std::string const absent : {"", "ke", "keys", "K"}) {
    EXPECT_FALSE(set.HasOverride(UTF8Ref(absent))) << absent;
    try {
      set.GetOverride(UTF8Ref(absent));
      ADD_FAILURE() << absent;
    } catch (FormatOverrideNotFound const& e) {
      EXPECT_STREQ(e.what(), "FormatOverrideNotFound");
    }
  }

  // A context local to the test leaves the process-wide one alone. It is declared before the
  // scope, so it outlives it.
  FormatOverrideContext context;
  FormatOverrideScope const scope(set, context);
  EXPECT_TRUE(context.HasOverride(UTF8Ref("key")));
  EXPECT_EQ(Text(context.Override(UTF8Ref("key"))), "value");
  EXPECT_EQ(Text(context.Override(UTF8Ref("absent"), UTF8Ref("default"))), "default");
  // Without a default, a missing key comes back as its own text.
  EXPECT_EQ(Text(context.Override(UTF8Ref("absent"))), "absent");
}

TEST(FormatOverridesTest, TranslationReplacesTheFormatAndMayReorderArguments) {
  std::string const contents = "Hello {name}\tBonjour {name}\n{a} then {b}\t{b} before {a}\n";
  FormatFile const file(ConstData(std::string_view(contents)), UTF8Ref("fr"));
  {
    FormatOverrideScope const scope(file.OverrideSet(), GlobalFormatOverrideContext());
    EXPECT_EQ(Format("Hello {name}", "Ann"), "Bonjour Ann");
    std::string const key = "{a} then {b}";
    // Arguments bind to variables by their order in the original format, so "1" is {a} and "2" is
    // {b} even though the translation names {b} first.
    EXPECT_EQ(Text(MakeUString(UFormat(UTF8Ref(key), UTF8Ref(key)).With("1").With("2"))), "2 before 1");
  }
  EXPECT_EQ(Format("Hello {name}", "Ann"), "Hello Ann");
}

TEST(FormatOverridesTest, TheLaterScopeWins) {
  std::string const first = "a {x}\tfirst a {x}\nb {x}\tfirst b {x}\n";
  std::string const second = "a {x}\tsecond a {x}\n";
  FormatOverrideSet const firstSet(UTF8Ref(first), UTF8Ref("1"));
  FormatOverrideSet const secondSet(UTF8Ref(second), UTF8Ref("2"));
  FormatOverrideContext& context = GlobalFormatOverrideContext();
  FormatOverrideScope const firstScope(firstSet, context);
  {
    // The second set lacks "b {x}", so that lookup falls through to the first set. Ending this
    // scope brings the first translation of "a {x}" back.
    FormatOverrideScope const secondScope(secondSet, context);
    EXPECT_EQ(Format("a {x}", "1"), "second a 1");
    EXPECT_EQ(Format("b {x}", "1"), "first b 1");
  }
  EXPECT_EQ(Format("a {x}", "1"), "first a 1");
}

TEST(FormatOverridesTest, CustomContextReplacesTheDefaultOne) {
  std::string const contents = "k {x}\tcustom-free {x}\n";
  FormatOverrideSet const set(UTF8Ref(contents), UTF8Ref("fr"));
  FormatOverrideContext& defaultContext = GlobalFormatOverrideContext();
  FormatOverrideScope const scope(set, defaultContext);
  // The test relies on no custom context being left installed by earlier code in the process.
  EXPECT_EQ(GetCustomFormatOverrideContext(), nullptr);
  EXPECT_FALSE(defaultContext.isCustom());

  // The new instance starts without the overrides of the context that made it, so "k {x}" is
  // formatted untranslated although the scope on the default context is still alive.
  SetCustomFormatOverrideContext(defaultContext.CreateNewInstance());
  FormatOverrideContext* const custom = GetCustomFormatOverrideContext();
  ASSERT_NE(custom, nullptr);
  EXPECT_EQ(&GlobalFormatOverrideContext(), custom);
  EXPECT_FALSE(custom->HasOverride(UTF8Ref("k {x}")));
  EXPECT_EQ(Format("k {x}", "1"), "k 1");

  // An empty pointer removes the custom context, and the default one returns with its scope still
  // in effect.
  SetCustomFormatOverrideContext(AutoPtr<FormatOverrideContext>());
  EXPECT_EQ(GetCustomFormatOverrideContext(), nullptr);
  EXPECT_EQ(&GlobalFormatOverrideContext(), &defaultContext);
  EXPECT_EQ(Format("k {x}", "1"), "custom-free 1");
}

TEST(FormatOverridesTest, FileOwnsACopyOfItsBytes) {
  std::string contents = "k\tv";
  FormatFile const file(ConstData(std::string_view(contents)), UTF8Ref("fr"));
  // Overwrites the source buffer in place, so a file that still referred to it would no longer
  // find the key "k".
  contents.assign(contents.size(), 'x');
  EXPECT_NE(file.FileContents().begin(), reinterpret_cast<unsigned char const*>(contents.data()));
  EXPECT_EQ(file.FileContents().size(), 3u);
  EXPECT_EQ(Text(file.OverrideSet().GetOverride(UTF8Ref("k"))), "v");

  // Refused by its size alone: none of these bytes is ever read.
  auto const* const begin = reinterpret_cast<unsigned char const*>(std::uintptr_t(0x10000));
  // The range spans 4294967296 bytes, one more than the largest unsigned 32-bit number.
  auto const* const end = reinterpret_cast<unsigned char const*>(std::uintptr_t(0x10000) + 0x100000000u);
  EXPECT_THROW(FormatFile(ConstData(begin, end), UTF8Ref("fr")), RequiredValueWouldOverflow);
}

TEST(FormatOverridesTest, ContainerKeepsTranslationsUntilCleared) {
  std::string const contents = "c {x}\tcontained {x}\n";
  FormatOverrideContext& context = GlobalFormatOverrideContext();
  {
    FormatOverrideContainer container;
    // The file is created before the scope because the scope is built on the override set that the
    // file holds.
    SharingPtr<FormatFile> const file(new FormatFile(ConstData(std::string_view(contents)), UTF8Ref("fr")));
    SharingPtr<FormatOverrideScope> const scope(new FormatOverrideScope(file->OverrideSet(), context));
    container.AddFormatOverride(file, scope);
    EXPECT_EQ(container.Count(), 1u);
    EXPECT_EQ(Format("c {x}", "1"), "contained 1");

    container.Clear();
    EXPECT_EQ(container.Count(), 0u);
    // This test still holds both.
    EXPECT_EQ(Format("c {x}", "1"), "contained 1");
  }
  EXPECT_EQ(Format("c {x}", "1"), "c 1");

  {
    FormatOverrideContainer container;
    SharingPtr<FormatFile> const file(new FormatFile(ConstData(std::string_view(contents)), UTF8Ref("fr")));
    // The scope is passed as a temporary, so no local pointer keeps it alive after the call and
    // the end of the container must end the translation.
    container.AddFormatOverride(
        file, SharingPtr<FormatOverrideScope>(new FormatOverrideScope(file->OverrideSet(), context)));
    EXPECT_EQ(Format("c {x}", "1"), "contained 1");
  }
  // The container alone held the scope.
  EXPECT_EQ(Format("c {x}", "1"), "c 1");
}

}  // namespace

}  // namespace format_overrides_test
