#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "Client/Actions/Scripts/ArgParser.h"
#include "Client/Actions/Scripts/RelevanceSubstitution.h"
#include "Client/Evaluation/ClientContentEvaluationTimer.h"
#include "Client/Evaluation/ExpressionMessages/ExpressionMessageMaker.h"
#include "Client/Evaluation/GuardReceivers/StringGuardReceiver.h"
#include "Client/Logging/DebugLog/EMsg.h"
#include "Files/FileLocation.h"
#include "Inspectors/Portable/Engine/BuiltIn/StringInspectors.h"
#include "tests/TestRoot.h"

namespace relevance_substitution_test {

namespace {

std::string Str(UStringRef<UTF8> const& text) { return std::string(AsStringView(text)); }

// UTF-8 is the local code page here; a text holding "\x7f" stands for one that cannot be
// converted.
bool ToLocal(UStringRef<UTF8> const& text, AutoUString<IANANamedTextEncoding>& output, char const* label) {
  if (std::string_view(label) != "RelevanceSubstitution::ConvertToArgv") return false;
  if (AsStringView(text).find('\x7f') != std::string_view::npos) return false;
  output = AutoUString<IANANamedTextEncoding>(IANANamedTextEncoding(), text.begin(), text.end());
  return true;
}

// The substitution's answer and output, "false" and what was appended on a failure, and the
// number of evaluations. The timing scope is asked for once for a text that is not empty.
std::string Substitute(std::string const& input) {
  CopiedUString<UTF8> output(UTF8Ref("<"));
  int evaluations = 0;
  int timers = 0;
  bool const ok = RelevanceSubstitution::SubstituteStrings(
      UTF8Ref(input), output, nullptr,
      [&]() -> std::unique_ptr<ClientContentEvaluationTimer> {
        ++timers;
        return nullptr;
      },
      [&] { ++evaluations; });
  EXPECT_EQ(timers, input.empty() ? 0 : 1);
  return (ok ? "" : "false ") + Str(output.Ref()) + " " + std::to_string(evaluations);
}

struct SubstitutionCase {
  char const* name;
  std::string input;
  std::string result;
};

void PrintTo(SubstitutionCase const& c, std::ostream* out) { *out << c.name; }

class SubstituteStringsTest : public ::testing::TestWithParam<SubstitutionCase> {};

TEST_P(SubstituteStringsTest, ReplacesEveryBracedExpressionByItsValues) {
  EXPECT_EQ(Substitute(GetParam().input), GetParam().result);
}

SubstitutionCase const kSubstitutions[] = {
    {"Empty", "", "< 0"},
    {"NoBraces", "run a b", "<run a b 0"},
    {"Concatenation", "x{\"a\" & \"b\"}y", "<xaby 1"},
    {"PluralJoinedWithNothing", "{(\"x\";\"y\";\"z\")}", "<xyz 1"},
    {"EmptyPlural", "a{nothings}b", "<ab 1"},
    {"Number", "{1 + 2}", "<3 1"},
    {"TwoExpressions", "{1}-{2}", "<1-2 2"},
    {"DoubledOpeningBracesOutside", "{{x}}", "<{x}} 0"},
    {"DoubledClosingBracesOutside", "a}}b", "<a}}b 0"},
    {"DoubledClosingBraceInside", "{\"a}}b\"}", "<a}b 1"},
    {"TrailingOpeningBrace", "a {", "<a { 0"},
    {"UnclosedBrace", "a {\"b\" c", "false <a  0"},
    {"OneFailureFailsTheWhole", "{\"a\"} {name of file \"/nonexistent/zln\"} {\"c\"}", "false <a  2"},
    {"ParseError", "{((}", "false < 1"},
    {"BooleanAsText", "{1 = 1}", "<True 1"},
    // A regular expression has no text form.
    {"NotCoercible", "a{regex \"b\"}", "false <a 1"},
};

INSTANTIATE_TEST_SUITE_P(Inputs, SubstituteStringsTest, ::testing::ValuesIn(kSubstitutions),
                         [](::testing::TestParamInfo<SubstitutionCase> const& info) {
                           return std::string(info.param.name);
                         });

TEST(SubstituteStringsTest, AValueIsNeverScannedAgain) {
  zln_test::TestRoot const root("zln-substitution");
  std::string const& folder = root.Path();
  std::ofstream(folder + "/braces") << "{name of operating system}";
  EXPECT_EQ(Substitute("run {line 1 of file \"" + folder + "/braces\"} x"),
            "<run {name of operating system} x 1");
}

// With the debug log at its most detailed, the expressions are written and their values never.
TEST(SubstituteStringsTest, TheDebugLogShowsTheInputButNeverTheValues) {
  zln_test::TestRoot const root("zln-substitution-log");
  std::string const& folder = root.Path();
  std::ofstream(folder + "/secret") << "hunter2-value";
  EMsg::Configure(0xFFFFFFFFu, 1 << 20, FileLocation(UTF8Ref(folder + "/emsg.log")));
  std::string const expression = "{line 1 of file \"" + folder + "/secret\"}";
  CopiedUString<UTF8> output;
  EXPECT_TRUE(RelevanceSubstitution::SubstituteStrings(UTF8Ref("x " + expression), output, nullptr, nullptr,
                                                       nullptr));
  EXPECT_FALSE(RelevanceSubstitution::SubstituteStrings(UTF8Ref("{\"hunter\" & \"2-value\" as integer}"),
                                                        output, nullptr, nullptr, nullptr));
  EMsg::Configure(0, 0, FileLocation());
  EXPECT_EQ(Str(output.Ref()), "x hunter2-value");
  std::string log;
  for (auto const& entry : std::filesystem::directory_iterator(folder)) {
    if (entry.path().filename().string().rfind("emsg.log", 0) != 0) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    log += std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  EXPECT_NE(log.find("RelevanceSubstitution::SubstituteStrings() entering, input = x " + expression),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("RelevanceSubstitution::EvaluateRelevanceAsString() entering, input = " +
                     expression.substr(1, expression.size() - 2)),
            std::string::npos);
  EXPECT_NE(log.find("RelevanceSubstitution::SubstituteStrings() error, returning false"), std::string::npos);
  EXPECT_EQ(log.find("hunter2-value"), std::string::npos) << log;
  std::filesystem::remove_all(folder);
}

TEST(EvaluateRelevanceAsStringTest, AppendsEveryValueAndKeepsThoseBeforeAFailure) {
  CopiedUString<UTF8> result(UTF8Ref(">"));
  EXPECT_TRUE(
      RelevanceSubstitution::EvaluateRelevanceAsString(UTF8Ref("(\"a\"; \"b\")"), result, nullptr, nullptr));
  EXPECT_EQ(Str(result.Ref()), ">ab");
  EXPECT_FALSE(RelevanceSubstitution::EvaluateRelevanceAsString(
      UTF8Ref("(\"c\"; name of file \"/nonexistent/zln\")"), result, nullptr, nullptr));
  EXPECT_EQ(Str(result.Ref()), ">abc");
  EXPECT_FALSE(
      RelevanceSubstitution::EvaluateRelevanceAsString(UTF8Ref("\"unclosed"), result, nullptr, nullptr));
  EXPECT_EQ(Str(result.Ref()), ">abc");
}

TEST(EvaluateRelevanceAsStringTest, ThePreparingFormParsesAndCoercesWithoutEvaluating) {
  unsigned char storage[256] = {};
  ExpressionMessageMaker messages(storage, storage + sizeof storage);
  StringGuardReceiver receiver(nullptr);
  std::string_view typeName;
  TimeInterval parseTime(-1);
  int before = 0;
  ASSERT_TRUE(RelevanceSubstitution::EvaluateRelevanceAsString(UTF8Ref("(1; 2)"), receiver, typeName,
                                                               parseTime, messages, [&] { ++before; }));
  EXPECT_EQ(before, 1);
  EXPECT_EQ(typeName, "integer");
  EXPECT_GE(parseTime.Microseconds(), 0);
  std::vector<std::string> values;
  for (void const* value = receiver.evaluator.FirstValue(); value; value = receiver.evaluator.NextValue())
    values.emplace_back(AsStringView(static_cast<inspector_string const*>(value)->Ref()));
  EXPECT_EQ(values, (std::vector<std::string>{"1", "2"}));

  EXPECT_FALSE(RelevanceSubstitution::EvaluateRelevanceAsString(UTF8Ref("(("), receiver, typeName, parseTime,
                                                                messages, nullptr));
  EXPECT_FALSE(messages.Message().empty());
  unsigned char coercion[256] = {};
  ExpressionMessageMaker coercionMessages(coercion, coercion + sizeof coercion);
  EXPECT_FALSE(RelevanceSubstitution::EvaluateRelevanceAsString(UTF8Ref("regex \"b\""), receiver, typeName,
                                                                parseTime, coercionMessages, nullptr));
  EXPECT_EQ(typeName, "regular expression");
  EXPECT_EQ(coercionMessages.Message().AsStringView(), "The operator \"string\" is not defined.");
}

struct ArgCase {
  char const* name;
  std::string text;
  bool keepQuotes;
  std::vector<std::string> arguments;
};

void PrintTo(ArgCase const& c, std::ostream* out) { *out << c.name; }

class ArgParserTest : public ::testing::TestWithParam<ArgCase> {};

TEST_P(ArgParserTest, SplitsAsTheCommandsRead) {
  ArgParser parser;
  std::vector<std::string> arguments;
  for (UStringRef<UTF8> argument = parser.GetFirstArg(UTF8Ref(GetParam().text), GetParam().keepQuotes);
       !argument.empty() && arguments.size() < 20; argument = parser.GetNextArg(GetParam().keepQuotes))
    arguments.push_back(Str(argument));
  EXPECT_EQ(arguments, GetParam().arguments);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, ArgParserTest,
    ::testing::Values(
        ArgCase{"Blank", " \t\r\n", false, {}},
        ArgCase{"Separators", "a\tb\rc\nd  e", false, {"a", "b", "c", "d", "e"}},
        // A backspace separates, but is no leading white space: the empty argument after it ends
        // the arguments.
        ArgCase{"BackspaceEndsTheArguments",
                "a\x08"
                "b c",
                false,
                {"a"}},
        ArgCase{"QuotedWithSpaces", "\"a b\" c", false, {"a b", "c"}},
        ArgCase{"QuotedWithSpacesKeepingQuotes", "\"a b\" c", true, {"\"a b\"", "c"}},
        ArgCase{"QuoteInMidArgument", "ab\"cd ef\" g", false, {"cd ef", "g"}},
        ArgCase{"QuoteInMidArgumentKeepingQuotes", "ab\"cd ef\"gh i", true, {"ab\"cd ef\"gh", "i"}},
        ArgCase{"BackslashQuoteInsideKeepingQuotes", "\"a\\\" b\" c", true, {"\"a\\\" b\"", "c"}},
        ArgCase{"BackslashIsPlainWithoutKeepingQuotes", "\"a\\\" b", false, {"a\\", "b"}},
        ArgCase{"UnclosedQuoteRunsToTheEnd", "a \"b c", false, {"a", "b c"}},
        ArgCase{"EmptyQuotesEndTheArguments", "\"\" a", false, {}},
        ArgCase{"EmptyQuotesKeptWithQuotes", "\"\" a", true, {"\"\"", "a"}},
        ArgCase{"CharacterAfterAMidQuoteIsNotExamined", "a\"\"b c\" d", false, {"\"b c", "d"}}),
    [](::testing::TestParamInfo<ArgCase> const& info) { return std::string(info.param.name); });

TEST(ArgParserTest, TellsWhetherTheArgumentEndedOnASeparator) {
  struct Case {
    char const* text;
    bool white;
  } const cases[] = {{"a b", true},
                     {"a\tb", true},
                     {"a\x08"
                      "b",
                      true},
                     {"a\nb", true},
                     {"a\rb", true},
                     {"a", false},
                     {"\"a\"b", false},
                     {"a\x0b"
                      "b",
                      false}};
  for (Case const& c : cases) {
    ArgParser parser;
    parser.GetFirstArg(UTF8Ref(c.text), false);
    EXPECT_EQ(parser.IsWhiteSpace(), c.white) << c.text;
  }
  EXPECT_FALSE(ArgParser().IsWhiteSpace());
}

class ConvertToArgvTest : public ::testing::TestWithParam<ArgCase> {
 protected:
  void SetUp() override { RelevanceSubstitution::SetTranscodeFunctions(&ToLocal, nullptr, nullptr); }
  void TearDown() override { RelevanceSubstitution::ClearTranscodeFunctions(); }
};

// keepQuotes false: the vector is expected; true: no vector is expected.
TEST_P(ConvertToArgvTest, SplitsAProgramsCommandLine) {
  std::optional<ProgramArguments> const argv = RelevanceSubstitution::ConvertToArgv(UTF8Ref(GetParam().text));
  if (GetParam().keepQuotes) {
    EXPECT_FALSE(argv.has_value());
    return;
  }
  ASSERT_TRUE(argv.has_value());
  std::vector<std::string> arguments;
  for (char* const* p = argv->Argv(); *p != nullptr; ++p) arguments.emplace_back(*p);
  EXPECT_EQ(arguments, GetParam().arguments);
  EXPECT_EQ(argv->Strings(), GetParam().arguments);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, ConvertToArgvTest,
    ::testing::Values(ArgCase{"Plain", "/bin/prog a\tb", false, {"/bin/prog", "a", "b"}},
                      ArgCase{"Quoted", "\"/a b/prog\" \"x y\"", false, {"/a b/prog", "x y"}},
                      ArgCase{"QuoteInMidArgument", "a\"b c\"d e", false, {"ab cd", "e"}},
                      ArgCase{"EscapedQuote", "\"a\\\"b\" c\\d", false, {"a\"b", "c\\d"}},
                      ArgCase{"EmptyQuotes", "a \"\" b", false, {"a", "", "b"}},
                      ArgCase{"NewlineIsNoSeparator", "a\nb", false, {"a\nb"}},
                      ArgCase{"SecondUnclosed", "a \"b", false, {"a"}},
                      ArgCase{"FirstUnclosed", "\"a b", true, {}}, ArgCase{"BlanksOnly", " \t ", true, {}},
                      ArgCase{"Empty", "", true, {}}, ArgCase{"ZeroByte", std::string("a b\0c", 5), true, {}},
                      ArgCase{"Untranslatable", "a \x7f", true, {}}),
    [](::testing::TestParamInfo<ArgCase> const& info) { return std::string(info.param.name); });

// The text is read up to its end and never beyond: here nothing follows it in memory.
TEST(ConvertToArgvTest, ReadsNothingPastTheEndOfTheText) {
  RelevanceSubstitution::SetTranscodeFunctions(&ToLocal, nullptr, nullptr);
  for (std::string const& line : {std::string("a \t"), std::string("\"a b\" "), std::string("a\\")}) {
    std::vector<unsigned char> const bytes(line.begin(), line.end());
    std::optional<ProgramArguments> const argv =
        RelevanceSubstitution::ConvertToArgv(UStringRef<UTF8>(bytes.data(), bytes.data() + bytes.size()));
    ASSERT_TRUE(argv.has_value()) << line;
    EXPECT_EQ(argv->Strings().size(), 1u) << line;
  }
  RelevanceSubstitution::ClearTranscodeFunctions();
  for (std::string const& input : {std::string("a {b"), std::string("{\"b\"}}")}) {
    std::vector<unsigned char> const bytes(input.begin(), input.end());
    CopiedUString<UTF8> output;
    EXPECT_FALSE(RelevanceSubstitution::SubstituteStrings(
        UStringRef<UTF8>(bytes.data(), bytes.data() + bytes.size()), output, nullptr, nullptr, nullptr))
        << input;
  }
}

TEST(ConvertToArgvTest, WithoutAConversionThereIsNoVector) {
  RelevanceSubstitution::ClearTranscodeFunctions();
  EXPECT_FALSE(RelevanceSubstitution::ConvertToArgv(UTF8Ref("/bin/true")).has_value());
}

TEST(GetFirstArgumentTest, TakesTheFirstArgumentOrNothing) {
  CopiedUString<UTF8> first(UTF8Ref("old"));
  RelevanceSubstitution::GetFirstArgument(first, UTF8Ref("  \"/a b\"c d"));
  EXPECT_EQ(Str(first.Ref()), "/a bc");
  RelevanceSubstitution::GetFirstArgument(first, UTF8Ref("\"/a b"));
  EXPECT_EQ(Str(first.Ref()), "");
  RelevanceSubstitution::GetFirstArgument(first, UTF8Ref(" "));
  EXPECT_EQ(Str(first.Ref()), "");
}

}  // namespace

}  // namespace relevance_substitution_test
