/*
 * Collects the items of a DelimitedStringLoop into vectors to check splitting, trimming and the
 * fallback for blank text, then steps a loop past its end.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Strings/DelimitedStringLoop.h"

namespace {

std::vector<std::string> Items(std::string_view text, std::string_view fallback) {
  DelimitedStringLoop loop;
  loop.Start(text, ';', fallback);
  std::vector<std::string> items;
  // The guard stops after 16 items, so a loop that never turns empty fails the comparison instead
  // of hanging the test.
  for (int guard = 0; !loop.Empty() && guard < 16; ++guard, loop.Next()) items.push_back(loop.Current());
  return items;
}

TEST(DelimitedStringLoop, WalksTrimmedItemsAndFallsBackOnTheDefault) {
  struct Case {
    char const* text;
    char const* fallback;
    std::vector<std::string> items;
  };
  // A blank last item is dropped, as after "\tb ; ", but the blank inside "a;;b" is kept as an
  // empty string.
  for (Case const& c : {Case{"a;b;*", "*", {"a", "b", "*"}}, Case{"  a  ;\tb ; ", "*", {"a", "b"}},
                        Case{" \t\n", "*", {"*"}}, Case{"", "", {}}, Case{"a;;b", "", {"a", "", "b"}},
                        Case{"only", "x", {"only"}}, Case{";a", "", {"", "a"}}}) {
    EXPECT_EQ(Items(c.text, c.fallback), c.items) << '"' << c.text << '"';
  }
}

TEST(DelimitedStringLoop, AnExhaustedLoopStaysEmpty) {
  DelimitedStringLoop loop;
  loop.Start("a", ';', "");
  loop.Next();
  EXPECT_TRUE(loop.Empty());
  EXPECT_EQ(loop.Current(), "");
  loop.Next();
  EXPECT_TRUE(loop.Empty());
}

}  // namespace
