/*
 * Checks how an action script is split into commands, how blocks decide which of them run, and how
 * errors are tied to lines. A reading alternates two calls on one parser: GetCommand takes the
 * next command off the front of the text, then ProcessBlockControl tells whether to skip it and,
 * in a branch that does not run, moves the text past its body. The parser carries the line number,
 * the open blocks and the prefetch state from call to call, so the two have to run in this order
 * over the same text. Trace and WalkCommands wrap that loop, and other tests cover the static
 * functions that go over a whole script at once.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "Client/Actions/Scripts/ActionShellParser.h"
#include "Client/Actions/Scripts/UnknownCommandBehavior.h"

namespace action_shell_parser_test {

namespace {

using Parser = ActionShellParser;

std::string Str(UStringRef<UTF8> const& text) { return std::string(AsStringView(text)); }

// Counts the conditions it is asked and answers them from a list (true once it runs out).
class CountingParser : public ActionShellParser {
 public:
  // The answers are used up in the order of the questions. With an empty list every condition
  // holds.
  explicit CountingParser(std::vector<bool> answers = {}) : m_answers(std::move(answers)) {}
  // Called by the parser from ProcessBlockControl. Recording the text before answering makes the
  // record show which conditions were evaluated at all, and in what order.
  bool EvaluateCondition(CopiedUString<UTF8> const& condition) override {
    asked.push_back(Str(condition.Ref()));
    // The question was just added, so its own index is one less than the size: the first takes
    // answer 0.
    std::size_t const index = asked.size() - 1;
    return index < m_answers.size() ? m_answers[index] : true;
  }
  std::vector<std::string> asked;

 private:
  std::vector<bool> m_answers;
};

// The script read as the running action reads it: each command the caller would execute as
// "type keyword [arguments] line", each skipped one as "skip type line", an unknown line as
// "unknown [line] line" (the reading goes on), any other error as its message and line (the
// reading stops).
std::vector<std::string> Trace(ActionShellParser& parser, std::string const& script,
                               bool doNotEvaluate = false) {
  std::vector<std::string> trace;
  // Serves as the reading position: both calls take it by reference and move its beginning
  // forward, while the script itself stays as it is.
  UStringRef<UTF8> text = UTF8Ref(script);
  for (;;) {
    try {
      if (!parser.GetCommand(text)) break;
      // Set anew on each turn, so that an entry cannot show a count or an item flag left from the
      // command before it.
      std::uint16_t skipped = 0;
      bool downloadItem = false;
      bool relevanceItem = false;
      bool const skip = parser.ProcessBlockControl(text, skipped, downloadItem, relevanceItem, doNotEvaluate);
      std::string entry = skip ? "skip " + std::to_string(parser.commandType)
                               : std::to_string(parser.commandType) + " " + Str(parser.GetCommandName()) +
                                     " [" + Str(parser.arguments.Ref()) + "]";
      entry += " " + std::to_string(parser.lineNumber);
      if (downloadItem) entry += " item";
      if (relevanceItem) entry += " relevance-item";
      if (skipped != 0) entry += " skipped " + std::to_string(skipped);
      trace.push_back(entry);
    } catch (UnknownCommand const& error) {
      // No break here: GetCommand has already moved the text past the unknown line, so the next
      // turn goes on with the line after it.
      trace.push_back("unknown [" + Str(parser.arguments.Ref()) + "] " + std::to_string(error.LineNumber()));
    } catch (ActionSyntaxError const& error) {
      trace.push_back(std::string(error.what()) + " " + std::to_string(error.LineNumber()));
      break;
    }
  }
  return trace;
}

// Uses the parser's own EvaluateCondition. The scripts read this way take the first branch, as in
// "if {x}" followed by "run a", where the run is executed.
std::vector<std::string> Trace(std::string const& script) {
  ActionShellParser parser;
  return Trace(parser, script);
}

struct TableRow {
  char const* keyword;
  int type;
  bool allowedWhileLocked;
  char const* version;
};

// The order of the rows matters, since a command is recognized by the beginning of its line and no
// blank is needed after the keyword. A keyword that begins with another one has to stand before
// it: if "regset" came ahead of "regset64", the line "regset64 a" would be read as regset with "64
// a" as its arguments. The same holds for "download now as" and "download", "elseif" and "else",
// "setting delete" and "setting". Check this before adding or moving a row.
TableRow const kRows[] = {
    {"delete", 1, false, "0.0.0.0"},
    {"copy", 2, false, "0.0.0.0"},
    {"move", 3, false, "0.0.0.0"},
    {"folder create", 76, false, "7.2.1.410"},
    {"folder delete", 77, false, "7.2.1.410"},
    {"regset64", 63, false, "6.0.0.0"},
    {"regdelete64", 64, false, "6.0.0.0"},
    {"regkeydelete64", 93, false, "9.5.12.0"},
    {"regkeydelete", 92, false, "9.5.12.0"},
    {"script64", 65, false, "6.0.0.0"},
    {"regset", 4, false, "0.0.0.0"},
    {"regdelete", 5, false, "0.0.0.0"},
    {"corvane delete", 6, false, "0.0.0.0"},
    {"pause while", 8, false, "0.0.0.0"},
    {"enable gathering", 7, false, "0.0.0.0"},
    {"corvane close", 9, false, "0.0.0.0"},
    {"corvane restore", 10, false, "0.0.0.0"},
    {"browse to", 11, false, "0.0.0.0"},
    {"dos", 12, false, "0.0.0.0"},
    {"runhidden", 60, false, "6.0.0.0"},
    {"waithidden", 61, false, "6.0.0.0"},
    {"rundetached", 43, false, "0.0.0.0"},
    {"waitdetached", 44, false, "0.0.0.0"},
    {"run", 13, false, "0.0.0.0"},
    {"wait", 14, false, "0.0.0.0"},
    {"override", 78, false, "8.2.531.0"},
    {"script", 15, false, "0.0.0.0"},
    {"open", 16, false, "0.0.0.0"},
    {"download now as", 50, false, "6.0.0.0"},
    {"download as", 49, false, "6.0.0.0"},
    {"download", 17, false, "0.0.0.0"},
    {"appendfile", 18, false, "0.0.0.0"},
    {"unsubscribe", 19, true, "0.0.0.0"},
    {"//", 26, true, "0.0.0.0"},
    {"site force evaluation", 20, false, "0.0.0.0"},
    {"site gather schedule publisher", 21, false, "0.0.0.0"},
    {"site gather schedule manual", 22, false, "0.0.0.0"},
    {"site gather schedule disable", 23, false, "0.0.0.0"},
    {"site gather schedule seconds", 24, false, "0.0.0.0"},
    {"continue if", 25, true, "0.0.0.0"},
    {"set clock", 27, true, "0.0.0.0"},
    {"restart", 28, false, "0.0.0.0"},
    {"shutdown", 29, false, "0.0.0.0"},
    {"action lock until", 32, true, "0.0.0.0"},
    {"action lock indefinite", 30, true, "0.0.0.0"},
    {"action log command", 79, true, "8.2.474.0"},
    {"action log all", 80, true, "8.2.474.0"},
    {"action unlock", 31, true, "0.0.0.0"},
    {"action requires restart", 33, true, "0.0.0.0"},
    {"action may require restart", 34, true, "0.0.0.0"},
    {"action requires login", 35, true, "0.0.0.0"},
    {"action parameter query", 36, true, "0.0.0.0"},
    {"setting delete", 38, true, "0.0.0.0"},
    {"setting", 37, true, "0.0.0.0"},
    {"administrator add", 39, true, "0.0.0.0"},
    {"administrator delete", 40, true, "0.0.0.0"},
    {"administrative rights enable", 41, true, "0.0.0.0"},
    {"administrative rights disable", 42, true, "0.0.0.0"},
    {"subscribe", 96, true, "0.0.0.0"},
    {"relay select", 45, true, "0.0.0.0"},
    {"archive now", 46, false, "0.0.0.0"},
    {"extract", 47, false, "0.0.0.0"},
    {"utility", 48, true, "6.0.0.0"},
    {"if", 51, true, "6.0.0.0"},
    {"elseif", 52, true, "6.0.0.0"},
    {"else", 53, true, "6.0.0.0"},
    {"endif", 54, true, "6.0.0.0"},
    {"parameter", 55, true, "6.0.0.0"},
    {"createfile until", 56, false, "6.0.0.0"},
    {"prefetch", 57, false, "6.0.0.0"},
    {"custom site subscribe", 58, true, "6.0.0.0"},
    {"custom site unsubscribe", 59, true, "6.0.0.0"},
    {"action uses wow64 redirection", 62, true, "6.0.0.0"},
    {"action launch preference low-priority", 66, false, "6.0.0.0"},
    {"action launch preference normal-priority", 67, false, "6.0.0.0"},
    {"action uses file encoding", 83, true, "9.5.5.0"},
    {"notify client", 68, true, "6.0.14.0"},
    {"client certificate refresh", 95, true, "10.0.7.0"},
    {"client restart", 82, true, "8.2.30000.0"},
    {"begin prefetch block", 69, true, "7.2.1.72"},
    {"add nohash prefetch item", 70, false, "7.2.1.72"},
    {"add prefetch item", 71, false, "7.2.1.72"},
    {"collect prefetch items", 73, false, "7.2.1.72"},
    {"execute prefetch plug-in", 74, false, "7.2.1.72"},
    {"end prefetch block", 72, true, "7.2.1.72"},
    {"exit", 75, true, "8.0.0.0"},
    {"quarantine", 84, true, "9.5.5.0"},
    {"reset a2a agent", 86, true, "9.5.5.0"},
    {"agent interface", 85, true, "9.5.5.0"},
    {"binary name delete", 87, false, "9.5.5.0"},
    {"binary name copy", 88, false, "9.5.5.0"},
    {"binary name move", 89, false, "9.5.5.0"},
    {"binary name folder create", 90, false, "9.5.5.0"},
    {"binary name folder delete", 91, false, "9.5.5.0"},
    {"plugin store", 94, true, "10.0.0.0"},
};

TEST(ActionShellParserTableTest, HoldsTheNinetyFiveRowsInTheirOrder) {
  // Stops the test if the sizes differ, because the loop uses the same index for both tables.
  ASSERT_EQ(Parser::NumCommands, std::size(kRows));
  for (std::size_t i = 0; i < std::size(kRows); ++i) {
    SCOPED_TRACE(kRows[i].keyword);
    Parser::CommandEntry const& row = Parser::commandTable[i];
    EXPECT_STREQ(row.keyword, kRows[i].keyword);
    EXPECT_EQ(row.type, kRows[i].type);
    EXPECT_EQ(row.enabled, 1);
    EXPECT_EQ(row.allowedWhileLocked != 0, kRows[i].allowedWhileLocked);
    EXPECT_EQ(row.MinimumVersion().AsString(), kRows[i].version);
    EXPECT_EQ(row.MinimumVersion().Count(), 4u);
    // Every keyword, in capitals too, reads as its own command.
    std::string upper = kRows[i].keyword;
    // The cast to unsigned char is needed because std::toupper is undefined for negative values,
    // which a plain char may have.
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // Fresh for each row, so a lookup that wrote nothing could not pass on the value of the row
    // before.
    Parser::CommandType type = Parser::CmdNone;
    ASSERT_TRUE(Parser::KeywordToCommandType(UTF8Ref(upper), type));
    EXPECT_EQ(type, kRows[i].type);
    Parser parser;
    std::string const line = upper + " x";
    UStringRef<UTF8> text = UTF8Ref(line);
    ASSERT_TRUE(parser.GetCommand(text));
    EXPECT_EQ(parser.commandType, kRows[i].type);
    // The name comes back as the table spells it, in small letters, although the line was written
    // in capitals.
    EXPECT_EQ(Str(parser.GetCommandName()), kRows[i].keyword);
  }
  Parser::CommandType type = Parser::CmdNone;
  // This lookup wants exactly one keyword: text after it fails as much as a shortened one does.
  // GetCommand, in contrast, takes whatever follows the keyword as arguments.
  EXPECT_FALSE(Parser::KeywordToCommandType(UTF8Ref("run x"), type));
  EXPECT_FALSE(Parser::KeywordToCommandType(UTF8Ref("ru"), type));
  EXPECT_EQ(type, Parser::CmdNone);
}

struct SnippetCase {
  char const* name;
  std::string script;
  // The expected entries in the form that Trace writes, the last one being the message when the
  // script ends in an error.
  std::vector<std::string> trace;
};

void PrintTo(SnippetCase const& c, std::ostream* out) { *out << c.name; }

class ActionShellParserSnippetTest : public ::testing::TestWithParam<SnippetCase> {};

TEST_P(ActionShellParserSnippetTest, ReadsTheCommandsOfTheScript) {
  EXPECT_EQ(Trace(GetParam().script), GetParam().trace);
}

SnippetCase const kSnippets[] = {
    {"Empty", "", {}},
    {"OnlyWhiteSpace", " \t\r\n\n  ", {}},
    {"SettingDelete", "setting delete x", {"38 setting delete [x] 1"}},
    {"SettingInCapitals", "SETTING x", {"37 setting [x] 1"}},
    {"DownloadNowAs", "download now as a http://h/a", {"50 download now as [a http://h/a] 1"}},
    {"DownloadAsIsAnItem", "download as a http://h/a", {"49 download as [a http://h/a] 1 item"}},
    {"KeywordRunsIntoLetters", "deletefoo", {"1 delete [foo] 1"}},
    {"OneSpaceDropped", "delete  x  ", {"1 delete [ x  ] 1"}},
    {"CommentWhateverFollows", "// if {x}\n//", {"26 // [if {x}] 1", "26 // [] 2"}},
    {"SlashesInsideAnotherCommand", "run a // b", {"13 run [a // b] 1"}},
    {"BlankLinesAndIndentationAreNotLines",
     "\n\n  run a\r\n\r\n\t wait b\n\n",
     {"13 run [a] 1", "14 wait [b] 2"}},
    {"LineEndsAtCROrLF", "run a\rwait b\n\rdos c", {"13 run [a] 1", "14 wait [b] 2", "12 dos [c] 3"}},
    {"UnknownLineIsPassed", "bogus line\r\n\n  run a", {"unknown [bogus line] 1", "13 run [a] 2"}},
    {"LongerKeywordsFirst",
     "regset64 a\nregset a\nscript64 a\nscript a\nrunhidden a\nrundetached a\nrun a",
     {"63 regset64 [a] 1", "4 regset [a] 2", "65 script64 [a] 3", "15 script [a] 4", "60 runhidden [a] 5",
      "43 rundetached [a] 6", "13 run [a] 7"}},
    {"CreateFileBodyIsTheCallers",
     "createfile until END\r\n  first\n\nEND\nrun a",
     // The caller reads the body; the parser reads its lines as commands when it does not.
     {"56 createfile until [END] 1", "unknown [first] 2", "unknown [END] 3", "13 run [a] 4"}},
    {"DownloadWithNowIsNoItem", "download now http://h/{x}", {"17 download [now http://h/{x}] 1"}},
    {"DownloadWithAnArgumentStartingWithN",
     "download nfs://h/a\ndownload http://h/a",
     {"17 download [nfs://h/a] 1", "17 download [http://h/a] 2 item"}},
    {"DownloadWithNowInQuotes",
     "download \"now\" http://h/a\ndownload http://h/a \"nfs\"",
     {"17 download [\"now\" http://h/a] 1", "17 download [http://h/a \"nfs\"] 2"}},
    {"DownloadItemWithRelevance", "download http://h/{x}", {"Relevance substitution not allowed. 1"}},
    {"DownloadAsWithRelevance", "download as a http://h/{x}", {"Relevance substitution not allowed. 1"}},
    {"DownloadUnclosedRelevance", "download http://h/{x", {"Relevance substitution missing trailing '}'. 1"}},
    {"PrefetchMayHoldRelevance",
     "prefetch a sha1:1 size:2 http://h/{x}",
     {"57 prefetch [a sha1:1 size:2 http://h/{x}] 1 item"}},
    {"PrefetchBlock",
     "// first\n\nbegin prefetch block\nadd prefetch item url=http://h/{x}\nadd prefetch item "
     "url=http://h/a\n"
     "add nohash prefetch item url=http://h/b\ncollect prefetch items\nexecute prefetch plug-in p\n"
     "parameter \"a\"=\"b\"\nend prefetch block\nrun a",
     {"26 // [first] 1", "69 begin prefetch block [] 2",
      "71 add prefetch item [url=http://h/{x}] 3 relevance-item",
      "71 add prefetch item [url=http://h/a] 4 item", "70 add nohash prefetch item [url=http://h/b] 5 item",
      "73 collect prefetch items [] 6", "74 execute prefetch plug-in [p] 7", "55 parameter [\"a\"=\"b\"] 8",
      "72 end prefetch block [] 9", "13 run [a] 10"}},
    {"PrefetchBlockAfterACommand",
     "if {x}\nbegin prefetch block",
     {"skip 51 1", "Only comments and blank lines are allowed before prefetch block. 2"}},
    {"SecondPrefetchBlock",
     "begin prefetch block\nend prefetch block\nbegin prefetch block",
     {"69 begin prefetch block [] 1", "72 end prefetch block [] 2",
      "Only a single begin prefetch block is allowed. 3"}},
    {"EndWithoutBegin", "end prefetch block", {"End prefetch block found before begin prefetch block. 1"}},
    {"RunInsidePrefetchBlock",
     "begin prefetch block\nrun a",
     {"69 begin prefetch block [] 1", "Command invalid inside prefetch block. 2"}},
    {"RestartInsidePrefetchBlock",
     "begin prefetch block\nrestart",
     {"69 begin prefetch block [] 1", "Command invalid inside prefetch block. 2"}},
    {"DownloadInsidePrefetchBlock",
     "begin prefetch block\ndownload now x",
     {"69 begin prefetch block [] 1", "Command invalid inside prefetch block. 2"}},
    {"PrefetchItemOutside", "add prefetch item url=x", {"Command invalid outside prefetch block. 1"}},
    {"NohashItemOutside", "add nohash prefetch item url=x", {"Command invalid outside prefetch block. 1"}},
    {"CollectOutside", "collect prefetch items", {"Command invalid outside prefetch block. 1"}},
    {"ExecuteOutside", "execute prefetch plug-in p", {"Command invalid outside prefetch block. 1"}},
    {"NohashItemWithRelevance",
     "begin prefetch block\nadd nohash prefetch item url={x}",
     {"69 begin prefetch block [] 1", "Relevance substitution not allowed. 2"}},
    {"DownloadItemWithPrefetchBlock",
     "begin prefetch block\nend prefetch block\ndownload http://h/a",
     {"69 begin prefetch block [] 1", "72 end prefetch block [] 2",
      "Command invalid outside prefetch block. 3"}},
    {"DownloadAsWithPrefetchBlock",
     "begin prefetch block\nend prefetch block\ndownload as a http://h/a",
     {"69 begin prefetch block [] 1", "72 end prefetch block [] 2",
      "Command invalid outside prefetch block. 3"}},
    {"PrefetchInsideBlock",
     "begin prefetch block\nprefetch a",
     {"69 begin prefetch block [] 1", "Command invalid inside prefetch block. 2"}},
    {"PrefetchAfterBlock",
     "begin prefetch block\nend prefetch block\nprefetch a",
     {"69 begin prefetch block [] 1", "72 end prefetch block [] 2",
      "Command invalid outside prefetch block. 3"}},
    {"DownloadNowWithRelevanceAfterBlock",
     "begin prefetch block\nend prefetch block\ndownload now {x}",
     {"69 begin prefetch block [] 1", "72 end prefetch block [] 2", "17 download [now {x}] 3"}},
    {"ElseifWithoutIf", "elseif {x}", {"ElseIf encountered without If. 1"}},
    {"ElseWithoutIf", "else", {"Else encountered without If. 1"}},
    {"EndifWithoutIf", "endif", {"Endif encountered without If. 1"}},
    {"ElseAfterElse", "if {x}\nelse\nelse", {"skip 51 1", "skip 53 2", "Else encountered after Else. 3"}},
    {"ElseifAfterElse",
     "if {x}\nelse\nelseif {y}",
     {"skip 51 1", "skip 53 2", "Elseif encountered after Else. 3"}},
    {"IfLeftOpen", "if {x}\nrun a", {"skip 51 1", "13 run [a] 2"}},
};

INSTANTIATE_TEST_SUITE_P(Scripts, ActionShellParserSnippetTest, ::testing::ValuesIn(kSnippets),
                         [](::testing::TestParamInfo<SnippetCase> const& info) {
                           return std::string(info.param.name);
                         });

TEST(ActionShellParserTest, AnUnknownCommandCarriesItsLineAndTheNextReadTakesTheNextLine) {
  Parser parser;
  UStringRef<UTF8> text = UTF8Ref("run a\nbogus  x \r\n\n wait b");
  ASSERT_TRUE(parser.GetCommand(text));
  try {
    parser.GetCommand(text);
    ADD_FAILURE() << "no error";
  } catch (UnknownCommand const& error) {
    EXPECT_STREQ(error.what(), "Unknown action command.");
    EXPECT_EQ(error.LineNumber(), 2);
  }
  // For an unknown command the arguments hold the whole line, inner and trailing blanks included;
  // just the line break, here "\r\n", is cut off.
  EXPECT_EQ(Str(parser.arguments.Ref()), "bogus  x ");
  EXPECT_EQ(parser.commandType, Parser::CmdNone);
  // The text has moved on before the exception leaves, past the blank line and the indentation
  // too. A caller that catches the error can therefore go on reading without skipping anything
  // itself.
  EXPECT_EQ(Str(text), "wait b");
  ASSERT_TRUE(parser.GetCommand(text));
  EXPECT_EQ(parser.commandType, Parser::CmdWait);
  EXPECT_FALSE(parser.GetCommand(text));
}

TEST(ActionShellParserTest, TheStringFormKeepsTheRestAlsoAfterAnError) {
  Parser parser;
  CopiedUString<UTF8> text(UTF8Ref("bogus\nrun a\nwait b"));
  EXPECT_THROW(parser.GetCommand(text), UnknownCommand);
  // This form has to store the rest in the caller's string even when it throws. Otherwise a loop
  // that passes over unknown commands would meet "bogus" again on every turn.
  EXPECT_EQ(Str(text.Ref()), "run a\nwait b");
  ASSERT_TRUE(parser.GetCommand(text));
  EXPECT_EQ(Str(text.Ref()), "wait b");
  std::uint16_t skipped = 0;
  bool item = false;
  bool relevance = false;
  EXPECT_FALSE(parser.ProcessBlockControl(text, skipped, item, relevance, false));
  // A command that runs has no body to skip, so the block control leaves the text alone.
  EXPECT_EQ(Str(text.Ref()), "wait b");
}

TEST(ActionShellParserTest, ACreateFileBodyKeepsItsBlankLinesAndIndentation) {
  // Behind this command exactly one line break is taken, because what follows is file content,
  // where blank lines and blanks count. "\r\n" is one break, but in "\n\r" the break is the "\n"
  // alone and the "\r" already belongs to the body. Other commands have the white space after them
  // removed, as the test above shows with "wait b".
  struct Case {
    char const* script;
    char const* rest;
  } const cases[] = {{"createfile until END\n\n  x\nEND", "\n  x\nEND"},
                     {"createfile until END\r\n\r\nx", "\r\nx"},
                     {"createfile until END\rbody", "body"},
                     {"createfile until END\n\rbody", "\rbody"},
                     {"createfile until END", ""}};
  for (Case const& c : cases) {
    Parser parser;
    UStringRef<UTF8> text = UTF8Ref(c.script);
    ASSERT_TRUE(parser.GetCommand(text));
    EXPECT_EQ(Str(parser.arguments.Ref()), "END");
    EXPECT_EQ(Str(text), c.rest) << c.script;
  }
}

TEST(ActionShellParserTest, SkippedBodiesCountTheirLinesAndBlankLinesDoNot) {
  // The single answer makes the condition false, so both bodies are skipped by the parser and not
  // left to the caller.
  CountingParser parser({false});
  std::string const script =
      "if {x}\n"
      "createfile until @end\n"
      "  one\n"
      "\n"
      "two @end three\n"
      "override wait\n"
      "completion=job\n"
      "\n"
      "  WAIT\tprogram\n"
      "run after\n"
      "endif\n"
      "\n\n"
      "run last";
  EXPECT_EQ(Trace(parser, script),
            (std::vector<std::string>{"skip 51 1", "skip 56 5 skipped 3", "skip 78 9 skipped 3", "skip 13 10",
                                      "skip 54 11", "13 run [last] 12"}));
  // The static count has to reach the same number without evaluating a condition, and it includes
  // the bodies as well.
  EXPECT_EQ(Parser::GetNumberOfActionLines(UTF8Ref(script)), 12);
}

TEST(ActionShellParserTest, AnOverrideEndsOnlyAtItsCommandFollowedByWhiteSpace) {
  CountingParser parser({false});
  EXPECT_EQ(Trace(parser, "if {a}\noverride wait\nhide true\nwaits x\nwait\n  Wait \"p\"\nendif"),
            (std::vector<std::string>{"skip 51 1", "skip 78 6 skipped 4", "skip 54 7"}));
}

// The commands of the script as the pre-pass reads them, at most `turns`: each command's name,
// "unknown" for an unknown line, an error's message (which ends the walk).
std::vector<std::string> WalkCommands(CountingParser& parser, UStringRef<UTF8> text, int turns) {
  // The result of ProcessBlockControl is ignored, so the names of commands in branches that do not
  // run are listed too.
  std::vector<std::string> commands;
  // The limit ends the walk even if a reading error kept the text from moving forward; without it
  // such an error would hang the test.
  for (int turn = 0; turn < turns; ++turn) {
    try {
      if (!parser.GetCommand(text)) break;
      std::uint16_t skipped = 0;
      bool item = false;
      bool relevance = false;
      parser.ProcessBlockControl(text, skipped, item, relevance, false);
      commands.push_back(Str(parser.GetCommandName()));
    } catch (UnknownCommand const&) {
      commands.push_back("unknown");
    } catch (ActionSyntaxError const& error) {
      commands.push_back(error.what());
      break;
    }
  }
  return commands;
}

// A script is read up to its end and never beyond: here nothing follows it in memory.
TEST(ActionShellParserTest, ReadsNothingPastTheEndOfTheScript) {
  for (std::string const& script :
       {std::string("run a \r\n\t"), std::string("bogus\n "), std::string("if {x}\noverride wait\nwait"),
        std::string("createfile until E\nx"), std::string(" \n")}) {
    // A vector holds the bytes of the script and nothing more, whereas a std::string keeps a zero
    // byte behind its text that would hide a read one past the end.
    std::vector<unsigned char> const bytes(script.begin(), script.end());
    CountingParser parser({false});
    std::vector<std::string> const commands =
        WalkCommands(parser, UStringRef<UTF8>(bytes.data(), bytes.data() + bytes.size()), 10);
    // The script of white space alone is the one that may yield no command.
    EXPECT_FALSE(commands.empty() && script != " \n") << script;
    try {
      Parser::GetNumberOfActionLines(UStringRef<UTF8>(bytes.data(), bytes.data() + bytes.size()));
    } catch (ActionSyntaxError const&) {
      // The bodies of the third and fourth scripts have no end.
    }
    // The same script is also the only one allowed while locked: the others hold a run, an unknown
    // line, an override or a createfile.
    EXPECT_EQ(
        Parser::ShellCommandsAllowedWhileLocked(UStringRef<UTF8>(bytes.data(), bytes.data() + bytes.size())),
        script == " \n")
        << script;
  }
}

struct BodyErrorCase {
  char const* name;
  std::string script;
  std::string error;
};

void PrintTo(BodyErrorCase const& c, std::ostream* out) { *out << c.name; }

class ActionShellParserBodyErrorTest : public ::testing::TestWithParam<BodyErrorCase> {};

TEST_P(ActionShellParserBodyErrorTest, SkippingABodyChecksItsDelimiter) {
  // What makes the branch false is this answer, not the word in the braces, which the parser hands
  // over as text.
  CountingParser parser({false});
  // In a branch that does not run the parser itself has to find the end of the body, and that is
  // where these errors arise. The added line also shifts the script, so its first line is number
  // 2.
  std::vector<std::string> const trace = Trace(parser, "if {false}\n" + GetParam().script);
  // The entry of the if and then the error, which ends the trace. The assertion protects the
  // access to the second entry.
  ASSERT_EQ(trace.size(), 2u);
  EXPECT_EQ(trace[1], GetParam().error);
}

BodyErrorCase const kBodyErrors[] = {
    {"CreateFileWithoutDelimiter", "createfile until   \nx",
     "Missing 'createfile until' end delimiter definition. 2"},
    {"CreateFileWithoutEnd", "createfile until END\na\nb",
     "Missing 'createfile until' end delimiter in action. 4"},
    {"OverrideWithoutCommand", "override\nx", "Missing 'override' end delimiter in definition. 2"},
    {"OverrideOfOpen", "override open\nopen x", "Overrides not available for this command. 2"},
    {"OverrideOfRunHidden", "override runhidden\nrunhidden x", "Overrides not available for this command. 2"},
    // The command is named with its quotes kept.
    {"OverrideOfAQuotedWait", "override \"wait\"\nwait x", "Overrides not available for this command. 2"},
    {"OverrideWithoutEnd", "override run\nhidden=true\nrun", "Missing 'override' end delimiter in action. 4"},
};

INSTANTIATE_TEST_SUITE_P(Bodies, ActionShellParserBodyErrorTest, ::testing::ValuesIn(kBodyErrors),
                         [](::testing::TestParamInfo<BodyErrorCase> const& info) {
                           return std::string(info.param.name);
                         });

TEST(ActionShellParserTest, ConditionsOfBranchesThatDoNotRunAreNeverAsked) {
  // One answer for each condition that should be asked. If a further one were asked in between,
  // the answers would shift and another branch would run.
  CountingParser parser({false, true, false});
  std::string const script =
      "if {a}\n"        // false: asked
      "  if {inner}\n"  // inside a false branch: not asked
      "    run x\n"
      "  elseif {inner2}\n"
      "  else\n"
      "    run y\n"
      "  endif\n"
      "elseif {b}\n"  // asked: true
      "  run b\n"
      "elseif {c}\n"  // a branch was taken: not asked
      "  run c\n"
      "else\n"
      "  run d\n"
      "endif\n"
      "if {e}\n"  // asked: false
      "else\n"
      "  run e\n"
      "endif";
  EXPECT_EQ(Trace(parser, script),
            (std::vector<std::string>{"skip 51 1", "skip 51 2", "skip 13 3", "skip 52 4", "skip 53 5",
                                      "skip 13 6", "skip 54 7", "skip 52 8", "13 run [b] 9", "skip 52 10",
                                      "skip 13 11", "skip 53 12", "skip 13 13", "skip 54 14", "skip 51 15",
                                      "skip 53 16", "13 run [e] 17", "skip 54 18"}));
  EXPECT_EQ(parser.asked, (std::vector<std::string>{"{a}", "{b}", "{e}"}));
  // Each endif has removed its own block, the nested one included.
  EXPECT_TRUE(parser.blocks.IsEmpty());
}

TEST(ActionShellParserTest, WithoutEvaluationEveryChainTakesItsFirstBranch) {
  // The answer would send the script into the else branch if the parser asked for it, so running
  // "run a" shows that it did not.
  CountingParser parser({false});
  EXPECT_EQ(Trace(parser, "if {a}\nrun a\nelse\nrun b\nendif", true),
            (std::vector<std::string>{"skip 51 1", "13 run [a] 2", "skip 53 3", "skip 13 4", "skip 54 5"}));
  EXPECT_TRUE(parser.asked.empty());
}

TEST(ActionShellParserTest, PrefetchRulesHoldInBranchesThatDoNotRun) {
  for (std::string const& line : {std::string("download http://h/{x}"), std::string("begin prefetch block"),
                                  std::string("add prefetch item a")}) {
    SCOPED_TRACE(line);
    CountingParser parser({false});
    // The branch is false, yet each of these lines has to end in an error: the rules on
    // substitution and on the place of a prefetch command are checked before the skipping. For the
    // second line the if itself is the command that may not come before the block.
    std::vector<std::string> const trace = Trace(parser, "if {a}\n" + line + "\nendif");
    ASSERT_EQ(trace.size(), 2u);
    // Messages end in a period and the entries for skipped commands contain none, so this tells an
    // error from a skip without naming the message.
    EXPECT_NE(trace[1].find('.'), std::string::npos) << trace[1];
  }
}

TEST(ActionShellParserTest, AnExceptionOfTheConditionPassesAndElseifHasPoppedItsChain) {
  class Throwing : public ActionShellParser {
   public:
    bool EvaluateCondition(CopiedUString<UTF8> const&) override {
      // The if is the first question and the elseif the second, so the exception comes while a
      // block is open.
      if (++calls == 2) throw std::runtime_error("condition");
      return false;
    }
    int calls = 0;
  } parser;
  UStringRef<UTF8> text = UTF8Ref("if {a}\nelseif {b}\n");
  std::uint16_t skipped = 0;
  bool item = false;
  bool relevance = false;
  ASSERT_TRUE(parser.GetCommand(text));
  parser.ProcessBlockControl(text, skipped, item, relevance, false);
  EXPECT_EQ(parser.blocks.Count(), 1u);
  ASSERT_TRUE(parser.GetCommand(text));
  EXPECT_THROW(parser.ProcessBlockControl(text, skipped, item, relevance, false), std::runtime_error);
  // The elseif takes its block off before it evaluates the condition and puts it back only
  // afterwards. After an exception the chain is gone, and an endif read next would find no if, so
  // such a parser should be reset before it is used again.
  EXPECT_TRUE(parser.blocks.IsEmpty());
}

TEST(ActionShellParserTest, FlagsAndVersionSurviveAReset) {
  CountingParser parser;
  // Restart, shutdown and unlock each set a flag of their own; the unlock is enough to set
  // sawActionLock.
  Trace(parser, "// x\nrestart\nshutdown\naction unlock\nnotify client x\nclient restart\nrun a\nif {x}");
  EXPECT_TRUE(parser.sawRestart && parser.sawShutdown && parser.sawActionLock && parser.sawCommand);
  // The highest minimum version among the commands read wins, here that of "client restart". The
  // run and the if behind it have lower ones and do not change it.
  EXPECT_EQ(parser.minimumVersion.AsString(), "8.2.30000.0");
  EXPECT_EQ(parser.lineNumber, 8);
  EXPECT_EQ(parser.blocks.Count(), 1u);
  // Set by hand, as no command of the script raises it and Reset needs something to clear.
  parser.downloadItemCount = 3;
  parser.Reset();
  // The name reported as long as no command has been read.
  EXPECT_EQ(Str(parser.GetCommandName()), "unknown");
  EXPECT_EQ(parser.commandType, Parser::CmdNone);
  EXPECT_EQ(parser.lineNumber, 0);
  EXPECT_EQ(parser.downloadItemCount, 0u);
  EXPECT_TRUE(parser.blocks.IsEmpty());
  EXPECT_FALSE(parser.sawCommand || parser.hasPrefetchBlock || parser.inPrefetchBlock);
  // Reset clears the position in the script and the block state, but these flags and the version
  // go on collecting over several scripts. The arguments of the last command stay as well, so they
  // mean nothing until the next GetCommand.
  EXPECT_TRUE(parser.sawRestart && parser.sawShutdown && parser.sawActionLock);
  EXPECT_EQ(parser.minimumVersion.AsString(), "8.2.30000.0");
  EXPECT_EQ(Str(parser.arguments.Ref()), "{x}");
  // A lower version later does not lower it.
  Trace(parser, "run a");
  EXPECT_EQ(parser.minimumVersion.AsString(), "8.2.30000.0");
}

struct RelevanceCase {
  char const* arguments;
  bool contains;
};

void PrintTo(RelevanceCase const& c, std::ostream* out) { *out << c.arguments; }

class ContainsRelevanceTest : public ::testing::TestWithParam<RelevanceCase> {};

TEST_P(ContainsRelevanceTest, FindsBracedExpressions) {
  Parser parser;
  // Set directly, without a script, because the function looks at nothing but the parser's current
  // arguments.
  parser.arguments = UTF8Ref(GetParam().arguments);
  EXPECT_EQ(parser.ContainsRelevance(), GetParam().contains);
}

// A doubled "{{" is a literal brace and opens nothing, so "a{{b{x}" has its expression at the
// second place. A single brace at the very end is no expression either. Braces inside quotes do
// not close one, which is why the text with "}}" in quotes still ends properly. No names are
// generated here: the texts hold characters that a test name may not have, so GoogleTest numbers
// the cases.
INSTANTIATE_TEST_SUITE_P(Texts, ContainsRelevanceTest,
                         ::testing::Values(RelevanceCase{"", false}, RelevanceCase{"{", false},
                                           RelevanceCase{"a {", false}, RelevanceCase{"{{", false},
                                           RelevanceCase{"{{x}} {{", false}, RelevanceCase{"}", false},
                                           RelevanceCase{"{x}", true}, RelevanceCase{"a{{b{x}", true},
                                           RelevanceCase{"{\"}}\"}", true}, RelevanceCase{"{}", true}));

TEST(ContainsRelevanceTest, AnUnclosedExpressionIsASyntaxError) {
  // Inside an expression "}}" is again a literal brace and not an end. In "{x}}" both closing
  // braces are used up as one character and the expression stays open; the same happens in "a {b
  // {c}} d".
  for (char const* text : {"{x", "{x}}", "a {b {c}} d", "{{ {x"}) {
    SCOPED_TRACE(text);
    Parser parser;
    parser.arguments = UTF8Ref(text);
    // The error takes its line from the parser, so a number set here has to come back in it.
    parser.lineNumber = 7;
    try {
      parser.ContainsRelevance();
      ADD_FAILURE() << "no error";
    } catch (RelevanceSubstitutionSyntaxError const& error) {
      EXPECT_STREQ(error.what(), "Relevance substitution missing trailing '}'.");
      EXPECT_EQ(error.LineNumber(), 7);
    }
  }
}

struct LockedCase {
  char const* name;
  std::string script;
  bool allowed;
};

void PrintTo(LockedCase const& c, std::ostream* out) { *out << c.name; }

class AllowedWhileLockedTest : public ::testing::TestWithParam<LockedCase> {};

TEST_P(AllowedWhileLockedTest, EveryLineOfEveryBranchMustBeAllowed) {
  // The function is static and evaluates no condition, which is why a run below "if {false}" makes
  // the whole script forbidden. An unknown line does so too, while a script without commands is
  // allowed. For createfile and override the command itself decides, not its body.
  EXPECT_EQ(Parser::ShellCommandsAllowedWhileLocked(UTF8Ref(GetParam().script)), GetParam().allowed);
}

INSTANTIATE_TEST_SUITE_P(
    Scripts, AllowedWhileLockedTest,
    ::testing::Values(LockedCase{"Empty", " \n\t", true},
                      LockedCase{
                          "SettingCommentIf",
                          "setting \"a\"=\"b\" on \"1\" for client\n// c\nif {x}\nelseif {y}\nelse\nendif\n"
                          "action unlock\nACTION LOCK UNTIL x",
                          true},
                      LockedCase{"RunUnderAFalseIf", "if {false}\n  run x\nendif", false},
                      LockedCase{"Wait", "setting a\nwait x", false},
                      LockedCase{"CreateFile", "createfile until END\nsetting x\nEND", false},
                      LockedCase{"Override", "override wait\nsetting=x\nwait x", false},
                      LockedCase{"Unknown", "// c\nbogus", false}),
    [](::testing::TestParamInfo<LockedCase> const& info) { return std::string(info.param.name); });

TEST(BuildCommandLineListTest, TrimsCommandLinesAndKeepsBodyLines) {
  std::vector<CopiedUString<UTF8>> lines;
  Parser::BuildCommandLineList(UTF8Ref("  run a  \n\n// x\ncreatefile until END\n  body\n\nEND\noverride "
                                       "wait\n hidden=1\n  wait x\nx-skip me\n"),
                               lines, UnknownCommandBehavior::IgnoreCommands({"x-"}));
  std::vector<std::string> texts;
  for (CopiedUString<UTF8> const& line : lines) texts.push_back(Str(line.Ref()));
  // Commands lose the blanks at both ends, and blank lines between them vanish. A createfile body
  // is kept unchanged, with its indentation and its blank line. In an override the setting line is
  // trimmed, but the line that ends it keeps its indentation. The ignored "x-skip me" is in the
  // list as well: ignoring an unknown command means not throwing, not leaving it out.
  EXPECT_EQ(texts, (std::vector<std::string>{"run a", "// x", "createfile until END", "  body", "", "END",
                                             "override wait", "hidden=1", "  wait x", "x-skip me"}));
  lines.clear();
  // The prefix is compared with its case, so "x-" does not cover "X-skip", although known keywords
  // are read in either case.
  EXPECT_THROW(Parser::BuildCommandLineList(UTF8Ref("run a\nX-skip"), lines,
                                            UnknownCommandBehavior::IgnoreCommands({"x-"})),
               UnknownCommand);
  EXPECT_THROW(
      Parser::BuildCommandLineList(UTF8Ref("bogus"), lines, UnknownCommandBehavior::ThrowOnUnknownCommands()),
      UnknownCommand);
  // The calls that threw may have left lines behind, and the size checked below has to be that of
  // the next call alone.
  lines.clear();
  Parser::BuildCommandLineList(UTF8Ref("bogus\n run a"), lines,
                               UnknownCommandBehavior::IgnoreUnknownCommands());
  EXPECT_EQ(lines.size(), 2u);
  // Ignoring unknown commands does not extend to a body without its end; that error is thrown
  // under this behavior too.
  EXPECT_THROW(Parser::BuildCommandLineList(UTF8Ref("createfile until END\nx"), lines,
                                            UnknownCommandBehavior::IgnoreUnknownCommands()),
               MissingCreateFileEndDelimiter);
}

TEST(UnknownCommandBehaviorTest, PrefixesMatchByteForByteAfterLeadingWhiteSpace) {
  EXPECT_TRUE(UnknownCommandBehavior::IgnoreUnknownCommands().CommandCanBeIgnored(UTF8Ref("anything")));
  EXPECT_FALSE(UnknownCommandBehavior::ThrowOnUnknownCommands().CommandCanBeIgnored(UTF8Ref("anything")));
  // The blank in "dos " is part of the prefix: "dos x" matches and "dosx" does not. White space is
  // skipped in the line only, not in the prefix.
  UnknownCommandBehavior const some = UnknownCommandBehavior::IgnoreCommands({"regset", "dos "});
  EXPECT_TRUE(some.CommandCanBeIgnored(UTF8Ref(" \r\n\tregset x")));
  EXPECT_TRUE(some.CommandCanBeIgnored(UTF8Ref("dos x")));
  EXPECT_FALSE(some.CommandCanBeIgnored(UTF8Ref("REGSET x")));
  EXPECT_FALSE(some.CommandCanBeIgnored(UTF8Ref("dosx")));
}

// Scripts made of the pieces where the reading turns (keywords, braces, line breaks of every
// kind, block bodies), each in a heap block of exactly its length, so that the sanitizer sees a
// read of one byte past the script's end, read by every entry point that walks a script.
TEST(ShellParserBounds, NoReadingPassesTheEndOfTheScript) {
  // Many pieces end in a blank or stop in the middle of a construct, so a script often breaks off
  // where the parser would want to look one character ahead.
  static char const* const pieces[] = {"if ",  "if {",   "elseif ", "else",      "endif",  "{",  "}",  "{{", "}}",
                                       "\r",   "\n",     "\r\n",    " ",         "\t",     "x",  "//", "run",
                                       "wait ", "download now ", "download ", "prefetch ", "createfile until ",
                                       "END",   "override ", "override run", "override wait", "setting",
                                       "setting delete ", "begin prefetch block", "end prefetch block",
                                       "add prefetch item ", "add nohash prefetch item ", "action lock", "folder create"};
  // A fixed seed makes each run build the same scripts, so a failure can be repeated.
  std::uint32_t seed = 228;
  auto next = [&seed] {
    // The arithmetic is unsigned and wraps at 32 bits, which is well defined. The result is taken
    // from the upper bits, 0 to 32767, because the low bits of such a generator repeat after short
    // periods.
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) & 0x7fff;
  };
  for (int round = 0; round < 4000; ++round) {
    std::string script;
    int const count = 1 + int(next() % 8);
    for (int i = 0; i < count; ++i) script += pieces[next() % std::size(pieces)];
    // Allocated at exactly the script's size, with no room for a terminator, and never empty,
    // since at least one piece was added and no piece is empty.
    std::unique_ptr<unsigned char[]> const block(new unsigned char[script.size()]);
    std::memcpy(block.get(), script.data(), script.size());
    UStringRef<UTF8> const exact(block.get(), block.get() + script.size());
    CountingParser parser;
    // Eight pieces with at most one line break each make no more than nine lines, so 64 turns are
    // enough to reach the end. With no answers given, all conditions hold.
    WalkCommands(parser, exact, 64);
    // Most of these scripts are malformed, so a syntax error is an expected outcome here; what
    // counts is that no read goes too far on the way to it.
    try {
      ActionShellParser::GetNumberOfActionLines(exact);
    } catch (ActionSyntaxError const&) {
    }
    std::vector<CopiedUString<UTF8>> lines;
    try {
      // Unknown commands are ignored so that the walk gets past them and on to the pieces behind.
      ActionShellParser::BuildCommandLineList(exact, lines, UnknownCommandBehavior::IgnoreUnknownCommands());
    } catch (ActionSyntaxError const&) {
    }
    // Called without a handler, so an exception from it would fail the test: on malformed scripts
    // too it has to answer and not throw.
    ActionShellParser::ShellCommandsAllowedWhileLocked(exact);
  }
}

}  // namespace

}  // namespace action_shell_parser_test
