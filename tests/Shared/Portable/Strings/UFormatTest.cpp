/*
 * Checks formatting with named placeholders: splitting a format into segments, binding arguments,
 * expanding to a string or a receiver, escaping, and replacing gathered text by an override. Two
 * texts take part: the key, whose placeholders give the arguments their names in order, and the
 * text that is expanded, which may use those names in another order, repeat them or leave them
 * out. Names that begin with an underscore are reserved for fixed values such as a tab or a brace
 * and take no argument.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <random>
#include <string>
#include <typeinfo>
#include <vector>

#include "Core/TypeNames/ReadableTypeName.h"
#include "Strings/FormatOverrides.h"
#include "Strings/UFormat.h"
#include "tests/UStringText.h"

namespace u_format_test {

namespace {

using zln_test::Text;

// Appends the arguments one by one, so that every argument count up to 8 goes the same way.
template <std::size_t N>
std::string Expand(FormatPlusArguments<N> const& format, std::vector<std::string> const& arguments) {
  // With returns a type that holds one more argument, so the recursion turns a run-time count into
  // a compile-time one. The `if constexpr` stops it at 8; further elements of the vector would be
  // ignored.
  if constexpr (N < 8) {
    if (arguments.size() > N) return Expand(format.With(arguments[N]), arguments);
  }
  return Text(MakeUString(format));
}

// Expands `text` with the arguments bound by `key`'s placeholders, as an override would.
std::string Expand(std::string const& key, std::string const& text,
                   std::vector<std::string> const& arguments) {
  return Expand(FormatPlusArguments<0>(UTF8Ref(key), UTF8Ref(text), {}), arguments);
}

TEST(UFormatTest, ExpandsPlaceholdersByName) {
  struct Case {
    std::string key;
    std::string text;  // what an override would expand; empty means the key itself
    std::vector<std::string> arguments;
    std::string expected;
  };
  // Each placeholder of the key takes one argument, even when a name repeats: "{a}{a}" binds both
  // "y" and "x" to a. The bindings are sorted by name and then value, so both lookups find "x" and
  // give "xx". A closing brace outside a placeholder is plain text, which makes "}{_cbrace}}"
  // three braces.
  Case const cases[] = {
      {"{where} '{arg}' contains character not valid as hexadecimal.",
       "",
       {"x", "zz"},
       "x 'zz' contains character not valid as hexadecimal."},
      {"{a} then {b}", "{b} before {a}", {"1", "2"}, "2 before 1"},
      {"{a} then {b}", "only {b}", {"1", "2"}, "only 2"},
      {"{a}", "{a}{a}{_lf}", {"1"}, "11\n"},
      {"{_obrace}x{_cbrace}{_tab}", "", {}, "{x}\t"},
      {"{_cr}|{_lf}|{_crlf}", "", {}, "\r|\n|\r\n"},
      {"abc}def", "", {}, "abc}def"},
      {"}{_cbrace}}", "", {}, "}}}"},
      {"{-ab}", "", {"v"}, "v"},
      {"{0} and {1}", "", {"p", "q"}, "p and q"},
      {"{a}{a}", "", {"y", "x"}, "xx"},
      {"{a}{b}", "", {"", ""}, ""},
      {"{a}", "", {"{b}"}, "{b}"},  // an argument is never expanded again
      {"", "", {}, ""},
      {"{a}{b}{c}{d}{e}{f}{g}{h}",
       "{h}{g}{f}{e}{d}{c}{b}{a}",
       {"1", "2", "3", "4", "5", "6", "7", "8"},
       "87654321"},
  };
  for (Case const& c : cases) {
    // An empty text stands for the key, so the table cannot try an override that is itself empty.
    EXPECT_EQ(Expand(c.key, c.text.empty() ? c.key : c.text, c.arguments), c.expected) << c.key;
  }
}

TEST(UFormatTest, FailuresRaiseTheirClasses) {
  struct Case {
    std::string key;
    std::string text;
    std::vector<std::string> arguments;
    std::type_info const& expected;
  };
  // The count errors are seen from the format: TooManyFormatArguments means the key has more
  // placeholders than values were given, TooFewFormatArguments that it has fewer. Names are
  // checked in the key but only looked up in the text, so "{}" is an improper name in the first
  // and an undefined variable in the second.
  Case const cases[] = {
      {"abc{def", "", {}, typeid(BadFormatStringError)},
      {"{a}", "{a", {"1"}, typeid(BadFormatStringError)},
      {"{}", "", {}, typeid(ImproperFormatVariableName)},
      {"{a-b}", "", {"1"}, typeid(ImproperFormatVariableName)},
      {"{a{b}", "", {"1"}, typeid(ImproperFormatVariableName)},
      {"{aé}", "", {"1"}, typeid(ImproperFormatVariableName)},
      {"{_nl}", "", {}, typeid(UndefinedFormatVariable)},
      {"{_}", "", {}, typeid(UndefinedFormatVariable)},
      {"{a}", "{a}{b}", {"1"}, typeid(UndefinedFormatVariable)},
      {"{a}", "{}", {"1"}, typeid(UndefinedFormatVariable)},
      {"{x}", "", {}, typeid(TooManyFormatArguments)},
      {"{a}{b}", "", {"1"}, typeid(TooManyFormatArguments)},
      {"plain", "", {"1"}, typeid(TooFewFormatArguments)},
      {"{_tab}", "", {"1"}, typeid(TooFewFormatArguments)},
  };
  for (Case const& c : cases) {
    try {
      Expand(c.key, c.text.empty() ? c.key : c.text, c.arguments);
      ADD_FAILURE() << c.key << " did not fail";
    } catch (DebuggableException const& e) {
      // typeid on the reference gives the class actually thrown; a catch clause alone would also
      // accept a derived one.
      EXPECT_EQ(typeid(e), c.expected) << c.key;
      EXPECT_STREQ(e.what(), ReadableTypeName(c.expected)) << c.key;
    }
  }
}

TEST(UFormatTest, NamesAreCheckedByTheirFirstByteAndTheRest) {
  struct Case {
    std::string name;
    bool reserved;
  };
  // The first byte follows a looser rule than the rest: '-' and 0xC3 pass in front, while "{a-b}"
  // and "{aé}" fail above. The literal "\xC3" "b" is split because b would otherwise be read as
  // another hexadecimal digit.
  for (Case const& c : {Case{"a", false}, Case{"-ab", false},
                        Case{"\xC3"
                             "b",
                             false},
                        Case{"0x1F", false}, Case{"_crlf", true}, Case{"_obrace", true}}) {
    EXPECT_EQ(IsFormatVariableNameReserved(UTF8Ref(c.name)), c.reserved) << c.name;
    EXPECT_NO_THROW(CheckFormatVariableName(UTF8Ref(c.name))) << c.name;
  }
  // An empty name has no first byte to judge by, so even the question whether it is reserved
  // throws. An underscore counts only in front; inside a name it is refused.
  EXPECT_THROW(IsFormatVariableNameReserved(UTF8Ref("")), ImproperFormatVariableName);
  EXPECT_THROW(CheckFormatVariableName(UTF8Ref("a_b")), ImproperFormatVariableName);
}

TEST(UFormatTest, SegmentsSplitAtPlaceholders) {
  std::string const format = "a{b}c}{d{e}{_tab}";
  struct Segment {
    bool isExpression;
    std::string text;
    bool operator==(Segment const&) const = default;
  };
  std::vector<Segment> segments;
  // The walk splits without checking names. An opening brace inside a placeholder belongs to its
  // name, giving "d{e", and adjacent placeholders have no empty literal between them.
  UFormatIterator walk(UTF8Ref(format));
  while (walk.GetNextSegment()) segments.push_back({walk.Segment().isExpression, Text(walk.Segment().text)});
  std::vector<Segment> const expected = {
      {false, "a"}, {true, "b"}, {false, "c}"}, {true, "d{e"}, {true, "_tab"}};
  EXPECT_EQ(segments, expected);
  // Once the walk has ended, the segment is empty and further calls keep returning false.
  EXPECT_FALSE(walk.Segment().isExpression);
  EXPECT_TRUE(walk.Segment().text.empty());
  EXPECT_FALSE(walk.GetNextSegment());
}

TEST(UFormatTest, FormattedStringWalksSegmentValues) {
  // Arguments follow the order of the key's placeholders, not of the names: b is "1" and a is "2".
  FormattedString<2> const formatted(
      UFormat(UTF8Ref("{b} and {a}{_tab}"), UTF8Ref("{b} and {a}{_tab}"), FormatOverrideContext())
          .With("1")
          .With("2"));
  std::vector<std::string> values;
  for (UStringRef<UTF8> value : formatted) values.push_back(Text(value));
  // Literals and reserved names yield values too, so joining all of them gives the whole
  // expansion.
  EXPECT_EQ(values, (std::vector<std::string>{"1", " and ", "2", "\t"}));
  EXPECT_EQ(Text(MakeUString(formatted)), "1 and 2\t");
  // Bindings are sorted by name, then by value.
  ASSERT_EQ(formatted.Bindings().size(), 2u);
  EXPECT_EQ(Text(formatted.Bindings()[0].name), "a");
  EXPECT_EQ(Text(formatted.Bindings()[1].name), "b");
}

TEST(UFormatTest, ArgumentsMayBeAnyText) {
  AutoUString<UTF8> const owned(UTF8(), UTF8Ref("owned").begin(), UTF8Ref("owned").end());
  std::string const standard = "standard";
  std::string const format = "{a}, {b}, {c}";
  EXPECT_EQ(
      Text(MakeUString(UFormat(UTF8Ref(format), UTF8Ref(format)).With(owned).With(standard).With("literal"))),
      "owned, standard, literal");
}

TEST(UFormatTest, WritingToAReceiverSendsTheSameText) {
  std::string const format = "<{who}{_tab}{what}>";
  UStringBuilder<UTF8> builder;
  // One Start and one ReceiveEnd enclose both formats, which join into a single text.
  builder.Start(UTF8());
  builder << UFormat(UTF8Ref(format), UTF8Ref(format)).With("me").With("it")
          << UFormat(UTF8Ref(format), UTF8Ref(format)).With("you").With("that");
  builder.ReceiveEnd();
  EXPECT_EQ(Text(builder.Ref()), "<me\tit><you\tthat>");
  EXPECT_THROW(builder << UFormat(UTF8Ref(format), UTF8Ref(format)).With("me"), TooManyFormatArguments);
}

TEST(UFormatTest, EscapingCopiesOnlyWhenNeeded) {
  std::string const plain = "plain text, no braces";
  EscapedFormatString const same(UTF8Ref(plain));
  EXPECT_FALSE(same.Escaped());
  // The equal address shows that unchanged text is not copied, so `plain` must outlive `same`.
  EXPECT_EQ(same.Ref().begin(), UTF8Ref(plain).begin());
  EXPECT_EQ(same.Ref().SizeInUnits(), plain.size());

  struct Case {
    std::string text;
    std::string escaped;
  };
  // A carriage return is joined with a line feed right after it. In "\r\r\n\n\r" the first stands
  // alone, the second forms {_crlf}, and the last two characters are escaped singly. Escaping the
  // braces of "{_lf}" keeps it from expanding to a line feed.
  for (Case const& c :
       {Case{"a{b}\r\nc", "a{_obrace}b{_cbrace}{_crlf}c"}, Case{"\t\n\r", "{_tab}{_lf}{_cr}"},
        Case{"\r\r\n\n\r", "{_cr}{_crlf}{_lf}{_cr}"}, Case{"{_lf}", "{_obrace}_lf{_cbrace}"}}) {
    EscapedFormatString const escaped(UTF8Ref(c.text));
    EXPECT_TRUE(escaped.Escaped()) << c.escaped;
    EXPECT_EQ(Text(escaped), c.escaped);
  }
}

TEST(UFormatTest, EscapingThenExpandingGivesTheTextBack) {
  // Pieces that meet the escaping rules and the reserved names in every combination.
  std::vector<std::string> const pieces = {
      "{",     "}",      "\t",    "\n", "\r", "\r\n", "a",   "_",
      "{_lf}", "{_tab}", "{_cr}", "{}", "é",  " ",    "{a}", std::string(70, 'x')};
  // The seed fixes the engine's numbers, but another standard library may map them to other
  // lengths and pieces.
  std::mt19937 random(20240601);
  std::uniform_int_distribution<std::size_t> pick(0, pieces.size() - 1);
  std::uniform_int_distribution<int> length(0, 12);
  FormatOverrideContext const context;
  for (int round = 0; round < 2000; ++round) {
    std::string text;
    for (int n = length(random); n > 0; --n) text += pieces[pick(random)];
    EscapedFormatString const escaped(UTF8Ref(text));
    // The escaped text serves as both key and text, with no arguments. That works because escaping
    // produces only reserved names; a "{a}" left as it was would demand a value and throw.
    EXPECT_EQ(Text(MakeUString(UFormat(escaped, escaped, context))), text) << round;
  }
}

// Records the calls it receives.
class RecordingReceiver : public UTextReceiver<UTF8> {
 public:
  void Start(UTF8 const&) override { calls.push_back("start"); }
  void Receive(ConstArrayOf<unsigned char> units) override {
    calls.push_back(std::string(reinterpret_cast<char const*>(units.begin()), units.size()));
  }
  void ReceiveEnd() override { calls.push_back("end"); }
  std::uint64_t SizeOfReceivedBytes(ConstArrayOf<unsigned char>) override { return 0; }

  std::vector<std::string> calls;
};

void Feed(UTextReceiver<UTF8>& receiver, std::vector<std::string> const& pieces) {
  receiver.Start(UTF8());
  for (std::string const& piece : pieces)
    receiver.Receive(
        ConstArrayOf<unsigned char>(reinterpret_cast<unsigned char const*>(piece.data()), piece.size()));
  receiver.ReceiveEnd();
}

TEST(UFormatTest, ProcessorFormatsOrOverridesGatheredText) {
  // An entry is the key, a tab, its replacement and a newline, so tabs and line feeds within
  // either part are written as {_tab} and {_lf}. This one replaces "x{_lf}" by "y{_tab}{_lf}".
  std::string const translation = "x{_lf}\ty{_tab}{_lf}\n";
  FormatOverrideSet const set(UTF8Ref(translation), UTF8Ref("test"));
  FormatOverrideContext context;
  // Declared after `set` and `context`, so it is destroyed before them.
  FormatOverrideScope const scope(set, context);
  struct Case {
    UFormatProcessor::Behavior behavior;
    std::vector<std::string> pieces;
    std::vector<std::string> calls;
  };
  // Pieces cut inside a placeholder still produce one Receive, because the whole text is gathered
  // before it is looked up. FormatText then expands the override or the text itself; OverrideOnly
  // passes either on with its placeholders intact. An empty stream gives no Receive at all.
  Case const cases[] = {
      {UFormatProcessor::FormatText, {"a{_t", "ab}b"}, {"start", "a\tb", "end"}},
      {UFormatProcessor::FormatText, {"x{", "_lf}"}, {"start", "y\t\n", "end"}},
      {UFormatProcessor::OverrideOnly, {"x{", "_lf}"}, {"start", "y{_tab}{_lf}", "end"}},
      {UFormatProcessor::OverrideOnly, {"a{_tab}"}, {"start", "a{_tab}", "end"}},
      {UFormatProcessor::FormatText, {}, {"start", "end"}},
  };
  for (Case const& c : cases) {
    RecordingReceiver target;
    UFormatProcessor processor(context, c.behavior);
    Feed(processor(target), c.pieces);
    // Each row lists at least two calls, so calls[1] exists.
    EXPECT_EQ(target.calls, c.calls) << c.calls[1];
  }
  RecordingReceiver target;
  UFormatProcessor processor(context, UFormatProcessor::FormatText);
  // Gathered text has no arguments, so a placeholder that is not reserved cannot be filled.
  EXPECT_THROW(Feed(processor(target), {"{name}"}), TooManyFormatArguments);
}

}  // namespace

}  // namespace u_format_test
