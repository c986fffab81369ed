/*
 * Checks how file names are composed, cut, compared and matched against wildcard patterns. Most
 * tests build a name through the Name helper and compare the text that comes back. The matcher
 * gets the heaviest checking: a table of cases pins both it and a slow recursive reference, then
 * random and exhaustive inputs require the two to agree. Long and repetitive names go to the
 * matcher alone, because the reference could take exponential time on them.
 */
#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <vector>

#include "Files/FileErrors.h"
#include "Files/FileName.h"
#include "Files/ReservedNames.h"
#include "tests/UStringText.h"

namespace file_name_test {

namespace {

using zln_test::Text;

FileName Name(std::string_view text) { return FileName(UTF8Ref(text)); }

// The matching rule written as it is defined, one recursion per step.
bool ReferenceMatch(std::string_view name, std::string_view pattern) {
  // With the name used up, what is left of the pattern may be nothing but stars, which are
  // stripped one by one.
  if (name.empty()) {
    if (pattern.empty()) return true;
    if (pattern.front() == '*') return ReferenceMatch(name, pattern.substr(1));
    return false;
  }
  if (pattern.empty()) return false;
  // This test comes before the star branch, so a "*" in the pattern facing a "*" in the name uses
  // up one byte of each and does not spread. "*a" against "*" leaves "a" against nothing, which
  // fails. Swapping the two branches would change the rule.
  if (pattern.front() == '?' || pattern.front() == name.front()) {
    return ReferenceMatch(name.substr(1), pattern.substr(1));
  }
  if (pattern.front() == '*') {
    if (pattern.size() == 1) return true;
    // The star takes the first i bytes. Taking the whole name need not be tried: a rest that fits
    // an empty name is all stars, and i = 0 has matched it already.
    for (std::size_t i = 0; i < name.size(); ++i) {
      if (ReferenceMatch(name.substr(i), pattern.substr(1))) return true;
    }
  }
  return false;
}

// Hands the raw bytes to the matcher without building a FileName, so no composing alters them
// first.
bool Matches(std::string_view name, std::string_view pattern) {
  return MatchesWildCardInternal(UTF8Ref(name), UTF8Ref(pattern));
}

TEST(FileNameTest, DecomposedNamesAreStoredComposed) {
  FileName const decomposed = Name(
      "caf"
      "e\xCC\x81"
      ".txt");
  FileName const composed = Name("caf\xC3\xA9.txt");
  EXPECT_EQ(Text(decomposed.Ref()), "caf\xC3\xA9.txt");
  EXPECT_TRUE(decomposed == composed);
  // Owned strings must be composed too, by the constructor and by SetName alike: "A" with the
  // combining ring CC 8A becomes the single letter C3 85.
  AutoUString<UTF8> owned(UTF8(), UTF8Ref("e\xCC\x81").begin(), UTF8Ref("e\xCC\x81").end());
  EXPECT_EQ(Text(FileName(owned).Ref()), "\xC3\xA9");
  FileName set;
  set.SetName(AutoUString<UTF8>(UTF8(), UTF8Ref("A\xCC\x8A").begin(), UTF8Ref("A\xCC\x8A").end()));
  EXPECT_EQ(Text(set.Ref()), "\xC3\x85");
}

TEST(FileNameTest, CopiesKeepTheText) {
  FileName const a = Name("report.log");
  FileName b = a;
  FileName c;
  c = b;
  // c was copied before this move, and b is not read after it.
  FileName const d = std::move(b);
  EXPECT_EQ(Text(c.Ref()), "report.log");
  EXPECT_EQ(Text(d.Ref()), "report.log");
  EXPECT_EQ(Text(a.Ref()), "report.log");
}

TEST(FileNameTest, SetNameFromACountedName) {
  HFSUniStr255 system;
  std::u16string const units = u"Re\u0301sume\u0301.txt";
  // The length counts UTF-16 units, not visible letters: these are 12 units for the ten letters of
  // the composed name, as each accent is a unit of its own.
  system.length = std::uint16_t(units.size());
  units.copy(system.unicode, units.size());
  FileName name;
  name.SetName(system);
  EXPECT_EQ(Text(name.Ref()), "R\xC3\xA9sum\xC3\xA9.txt");

  HFSUniStr255 slash;
  slash.length = 3;
  std::u16string(u"a/b").copy(slash.unicode, 3);
  EXPECT_THROW(name.SetName(slash), IllegalFileName);
  // Just the length is set, so the refusal has to come from it before any unit is read. 256 is the
  // first length beyond the 255 units the structure holds.
  HFSUniStr255 tooLong;
  tooLong.length = 300;
  EXPECT_THROW(name.SetName(tooLong), IllegalFileNameLength);
  tooLong.length = 256;
  EXPECT_THROW(name.SetName(tooLong), IllegalFileNameLength);
  // The three refused calls left the earlier name in place.
  EXPECT_EQ(Text(name.Ref()), "R\xC3\xA9sum\xC3\xA9.txt");
}

TEST(FileNameTest, BaseName) {
  // The cut is at the last dot. A leading dot counts as one, so ".profile" has an empty base name,
  // while a name without a dot is its own base name.
  EXPECT_EQ(Text(Name("archive.tar.gz").BaseNameString()), "archive.tar");
  EXPECT_EQ(Text(Name(".profile").BaseNameString()), "");
  EXPECT_EQ(Text(Name("README").BaseNameString()), "README");
  EXPECT_EQ(Text(Name("").BaseNameString()), "");
  EXPECT_EQ(Text(Name("a.b.c").BaseName().Ref()), "a.b");
}

TEST(FileNameTest, PrefixesAndSuffixes) {
  FileName const name = Name("Report1.txt");
  // The flag is true to ignore case. A prefix or suffix longer than the name is a plain mismatch,
  // and an empty one fits.
  EXPECT_FALSE(name.HasPrefix(UTF8Ref("report"), false));
  EXPECT_TRUE(name.HasPrefix(UTF8Ref("report"), true));
  EXPECT_TRUE(name.HasPrefix(UTF8Ref(""), false));
  EXPECT_FALSE(name.HasPrefix(UTF8Ref("Report1.txt.bak"), true));
  EXPECT_EQ(Text(name.NameAfterPrefix(UTF8Ref("report"), true).Ref()), "1.txt");
  // The prefix fits here, but nothing would remain, and an empty result is refused as a name; a
  // prefix that does not fit has its own exception.
  EXPECT_THROW(name.NameAfterPrefix(UTF8Ref("Report1.txt"), false), IllegalFileName);
  EXPECT_THROW(name.NameAfterPrefix(UTF8Ref("report"), false), PrefixDoesNotMatch);

  EXPECT_TRUE(name.HasSuffix(UTF8Ref(".TXT"), true));
  EXPECT_FALSE(name.HasSuffix(UTF8Ref(".TXT"), false));
  EXPECT_TRUE(name.HasSuffix(UTF8Ref(""), false));
  EXPECT_FALSE(name.HasSuffix(UTF8Ref("xReport1.txt"), true));
}

TEST(FileNameTest, Extensions) {
  struct Case {
    char const* name;
    char const* extension;
    bool expected;
  };
  // The extension may be given with or without its dot, but a dot has to stand before it in the
  // name: "xt" fails because a "t" precedes it, and "txt" alone has no dot at all.
  Case const cases[] = {
      {"a.txt", ".txt", true}, {"a.txt", "txt", true},   {"a.txt", "a.txt", false},
      {"a.txt", "xt", false},  {"a.txt", ".TXT", false}, {"txt", "txt", false},
  };
  for (Case const& c : cases) {
    EXPECT_EQ(Name(c.name).HasExtension(UTF8Ref(c.extension), false), c.expected)
        << c.name << " " << c.extension;
  }
  EXPECT_TRUE(Name("a.TXT").HasExtension(UTF8Ref(".txt"), true));

  EXPECT_EQ(Text(Name("a.txt").NameBeforeExtension(UTF8Ref(".txt"), false).Ref()), "a");
  // Exactly the given text is cut off, so leaving the dot out of the extension leaves it on the
  // result.
  EXPECT_EQ(Text(Name("a.txt").NameBeforeExtension(UTF8Ref("txt"), false).Ref()), "a.");
  EXPECT_EQ(Text(Name("a.TXT").NameBeforeExtension(UTF8Ref(".txt"), true).Ref()), "a");
  EXPECT_THROW(Name("a.TXT").NameBeforeExtension(UTF8Ref(".txt"), false), ExtensionDoesNotMatch);
  EXPECT_THROW(Name(".txt").NameBeforeExtension(UTF8Ref(".txt"), false), IllegalFileName);
}

TEST(FileNameTest, PrefixDigits) {
  // The digits stay text, which keeps the leading zeros. A name that does not begin with a digit
  // throws instead of giving an empty name.
  EXPECT_EQ(Text(Name("0042abc").PrefixDigits().Ref()), "0042");
  EXPECT_EQ(Text(Name("7").PrefixDigits().Ref()), "7");
  EXPECT_THROW(Name("abc").PrefixDigits(), IllegalFileName);
  EXPECT_THROW(Name("").PrefixDigits(), IllegalFileName);
}

TEST(FileNameTest, ExtensionType) {
  EXPECT_TRUE(Name("site.VKF").ExtensionType() == AdviceFileTypes::Advice());
  EXPECT_TRUE(Name("index.html").ExtensionType() == AdviceFileTypes::HTML());
  // The last extension decides, so the ".vkm" inside this name does not count.
  EXPECT_TRUE(Name("a.vkm.gz").ExtensionType() != AdviceFileTypes::Masthead());
  EXPECT_EQ(Name("README").ExtensionType().Code(), AdviceFileTypes::Miscellany().Code());
}

TEST(FileNameTest, OrderIgnoresAsciiCaseAndEqualityDoesNot) {
  std::set<FileName> names;
  names.insert(Name("b"));
  names.insert(Name("A"));
  // The set takes this as a duplicate of "A" and drops it, leaving two names. Names the set treats
  // as one can thus still differ under ==, so the two tests are not interchangeable.
  names.insert(Name("a"));
  ASSERT_EQ(names.size(), 2u);
  EXPECT_EQ(Text(names.begin()->Ref()), "A");
  EXPECT_FALSE(Name("A") == Name("a"));
}

TEST(FileNameTest, MatchesWildCard) {
  struct Case {
    char const* name;
    char const* pattern;
    bool expected;
  };
  Case const cases[] = {
      {"report.log", "*.log", true},
      {"report.log", "r?port.*", true},
      {"report.log", "*", true},
      {"report.log", "report.log", true},
      {"report.log", "*.LOG", false},
      {"report.log", "*.lo", false},
      {"report.log", "report.log?", false},
      {"", "", true},
      {"", "**", true},
      {"", "?", false},
      {"\xC3\xA9", "?", false},
      {"\xC3\xA9", "??", true},
      // A "*" of the pattern meets a "*" of the name as that one byte.
      {"*a", "*", false},
      {"*ab", "*b", false},
      {"x*ab", "*b", true},
  };
  for (Case const& c : cases) {
    EXPECT_EQ(Name(c.name).MatchesWildCard(UTF8Ref(c.pattern)), c.expected) << c.name << " ~ " << c.pattern;
    // The reference is held to the same table because the tests below use its answer as the
    // expected one.
    EXPECT_EQ(ReferenceMatch(c.name, c.pattern), c.expected) << c.name << " ~ " << c.pattern;
  }
}

TEST(FileNameTest, MatcherAgreesWithTheRecursiveRule) {
  // The fixed seed gives the same sequence on each run, so a failing pair can be reproduced.
  std::mt19937 random(20240131);
  char const nameBytes[] = {'a', 'b', '*', '?'};
  char const patternBytes[] = {'a', 'b', '*', '?'};
  for (int round = 0; round < 200000; ++round) {
    std::string name(random() % 9, ' ');
    for (char& c : name) c = nameBytes[random() % 4];
    std::string pattern(random() % 9, ' ');
    for (char& c : pattern) c = patternBytes[random() % 4];
    ASSERT_EQ(Matches(name, pattern), ReferenceMatch(name, pattern))
        << "\"" << name << "\" ~ \"" << pattern << "\"";
  }
  // Longer names of two letters, against patterns whose stars must give back what they took.
  for (int round = 0; round < 50000; ++round) {
    std::string name(random() % 14, ' ');
    for (char& c : name) c = "ab"[random() % 2];
    std::string pattern(random() % 8, ' ');
    // The star is listed twice, which makes it two draws in five.
    for (char& c : pattern) c = "ab**?"[random() % 5];
    ASSERT_EQ(Matches(name, pattern), ReferenceMatch(name, pattern))
        << "\"" << name << "\" ~ \"" << pattern << "\"";
  }
}

// Every name of up to five bytes of "a", "b" and "*" against every pattern of up to five bytes
// of "a", "b", "*" and "?".
TEST(FileNameTest, MatcherAgreesWithTheRecursiveRuleOnAllSmallCases) {
  // The list serves as its own queue: each text shorter than the maximum appends its one-letter
  // extensions at the end. Lengths never fall along the list, so the loop can stop at the first
  // text of full length.
  auto all = [](std::string_view alphabet, std::size_t maximum) {
    std::vector<std::string> texts{""};
    for (std::size_t from = 0; texts[from].size() < maximum; ++from) {
      for (char c : alphabet) texts.push_back(texts[from] + c);
      // With letters to add, the list stays ahead of the index; an empty alphabet would otherwise
      // run past its end.
      if (from + 1 == texts.size()) break;
    }
    return texts;
  };
  std::vector<std::string> const names = all("ab*", 5);
  std::vector<std::string> const patterns = all("ab*?", 5);
  // The counts prove the lists complete: 1+3+9+27+81+243 = 364 and 1+4+16+64+256+1024 = 1365.
  ASSERT_EQ(names.size(), 364u);
  ASSERT_EQ(patterns.size(), 1365u);
  for (std::string const& name : names) {
    for (std::string const& pattern : patterns) {
      ASSERT_EQ(Matches(name, pattern), ReferenceMatch(name, pattern))
          << "\"" << name << "\" ~ \"" << pattern << "\"";
    }
  }
}

TEST(FileNameTest, MatcherOnLongNames) {
  // Beyond the positions kept inside the matcher.
  std::string name(2000, 'a');
  name += ".log";
  EXPECT_TRUE(Matches(name, "*.log"));
  // The "?" takes the dot and the "*" all but the first and last "a". The name has 2004 bytes, so
  // 2004 question marks fit it exactly and one more does not.
  EXPECT_TRUE(Matches(name, "a*a?log"));
  EXPECT_FALSE(Matches(name, "*.lo"));
  EXPECT_TRUE(Matches(name, std::string(2004, '?')));
  EXPECT_FALSE(Matches(name, std::string(2005, '?')));
}

TEST(FileNameTest, PathologicalPatternEndsQuickly) {
  std::string const name(4000, 'a');
  std::string pattern;
  for (int i = 0; i < 40; ++i) pattern += "*a";
  // There is no "b" to find, so a matcher that retried each split of the 4000 letters among forty
  // stars would practically never return. No time is measured; slowness would show as a hang.
  EXPECT_FALSE(Matches(name, pattern + "*b"));
  EXPECT_TRUE(Matches(name + "b", pattern + "*b"));
  // A "*" in the name takes the other road through the matcher.
  EXPECT_FALSE(Matches("*" + name, "?" + pattern + "*b"));
  // The first star of the pattern is spent on the star of the name, and the rest then has to fit
  // the letters as before.
  EXPECT_TRUE(Matches("*" + name + "b", "*" + pattern + "*b"));
}

}  // namespace

}  // namespace file_name_test
