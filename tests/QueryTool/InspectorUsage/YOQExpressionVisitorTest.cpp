#include "QueryTool/InspectorUsage/YOQExpressionVisitor.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <set>
#include <string>
#include <vector>

#include "Client/Evaluation/Questions/RawInspectorEvaluator.h"
#include "Inspectors/Portable/Engine/EngineContext.h"
#include "Inspectors/Portable/Engine/TypeRegistry.h"
#include "tests/TestRoot.h"

namespace yoq_expression_visitor_test {

namespace fs = std::filesystem;

std::string const kEmptyDump =
    "Types & Derived Types {<typename> [(derives from <basetypename>]}\n\n"
    "Creation techniques & properties of each type:\n\n"
    "Properties of World { key phrase, plural keyword, form, <result type>}:\n\n\n"
    "Keywords { singular, plural, <creates a>, <from a>, form}:\n\n\n";

std::string ReadAll(fs::path const& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::size_t Count(std::string const& text, std::string const& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// The part of the dump from the header line that begins with `header` to the next line that
// does not begin with a tab.
std::string Section(std::string const& dump, std::string const& header) {
  std::size_t const start = dump.find("\n" + header);
  if (start == std::string::npos) return std::string();
  std::size_t end = dump.find('\n', start + 1);
  while (end != std::string::npos && end + 1 < dump.size() && dump[end + 1] == '\t') end = dump.find('\n', end + 1);
  return dump.substr(start + 1, end == std::string::npos ? std::string::npos : end - start);
}

TypeRegistry& Registry() { return GetEngineContext().GetTypeRegistry(); }

class YOQExpressionVisitorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string patternPath = zln_test::TestRootPattern("yoqusageXXXXXX");
    char* const pattern = patternPath.data();
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    m_folder = pattern;
    m_dump = m_folder / "dump.txt";
    UseDumpPath(m_dump.string());
  }
  void TearDown() override {
    ::unsetenv("YOQDumpInspectorsFilePath");
    std::error_code ignored;
    fs::remove_all(m_folder, ignored);
  }

  static void UseDumpPath(std::string const& path) { ::setenv("YOQDumpInspectorsFilePath", path.c_str(), 1); }

  // As the question front end does: the text bound, coerced to string, then visited. A question
  // that does not parse is never visited.
  static void Ask(YOQExpressionVisitor& visitor, std::string const& question) {
    RawInspectorEvaluator evaluator(nullptr);
    try {
      evaluator.AddText(UTF8Ref(question));
      evaluator.EndText();
      evaluator.Coerce("string", "string");
    } catch (...) {
      return;
    }
    evaluator.VisitInspectorExpression(visitor);
  }

  std::string DumpOf(std::vector<std::string> const& questions) {
    YOQExpressionVisitor visitor;
    EXPECT_TRUE(visitor.SetDumpFile());
    for (std::string const& question : questions) Ask(visitor, question);
    visitor.WriteDump(Registry());
    return ReadAll(m_dump);
  }

  fs::path m_folder;
  fs::path m_dump;
};

TEST_F(YOQExpressionVisitorTest, WithoutTheVariableNothingIsMadeOrRecorded) {
  for (bool set : {false, true}) {
    if (set) {
      UseDumpPath("");
    } else {
      ::unsetenv("YOQDumpInspectorsFilePath");
    }
    YOQExpressionVisitor visitor;
    EXPECT_FALSE(visitor.SetDumpFile());
    EXPECT_FALSE(visitor.HasDumpFile());
    Ask(visitor, "1 + 2");
    EXPECT_TRUE(visitor.UsedTypes().empty());
    visitor.WriteDump(Registry());
  }
  EXPECT_TRUE(fs::is_empty(m_folder));
}

TEST_F(YOQExpressionVisitorTest, OnlyParseFailuresWriteTheHeadersAlone) {
  EXPECT_EQ(DumpOf({"1 +", "(((", "\"unended"}), kEmptyDump);
}

TEST_F(YOQExpressionVisitorTest, AnAdditionListsItsTypeAndTheOperatorOnceInEachPart) {
  std::string const dump = DumpOf({"1 + 2", "3 + 4"});
  EXPECT_NE(dump.find("Types & Derived Types {<typename> [(derives from <basetypename>]}\n\tinteger\n"),
            std::string::npos)
      << dump;
  std::string const creation = Section(dump, "\t  Creation of <integer>:");
  std::string const properties = Section(dump, "\t  Properties of <integer>:");
  EXPECT_EQ(Count(creation, "\t\t<integer> + <integer>, , BinaryOperator\n"), 1U) << dump;
  EXPECT_EQ(Count(properties, "\t\t<integer> + <integer>, , BinaryOperator, <integer>\n"), 1U) << dump;
  EXPECT_EQ(Count(dump, "<integer> + <integer>"), 2U) << dump;
  EXPECT_NE(dump.find("\n  Type <integer>\n"), std::string::npos) << dump;
  // The answer's conversion to text is used too; its result type is never an operand.
  EXPECT_NE(properties.find("\t\t<integer> as string, , Cast, <string>\n"), std::string::npos) << dump;
  EXPECT_NE(dump.find("      as string, , <string>, <integer>, Cast\n"), std::string::npos) << dump;
  EXPECT_EQ(dump.find("\tstring\n"), std::string::npos) << dump;
  EXPECT_EQ(dump.find("Type <string>"), std::string::npos) << dump;
}

TEST_F(YOQExpressionVisitorTest, TimeArithmeticListsBothOperandTypesAndTheWorldPhrases) {
  std::string const dump = DumpOf({"now + day"});
  EXPECT_NE(dump.find("\ttime interval\n"), std::string::npos) << dump;
  EXPECT_EQ(Count(Section(dump, "\t  Creation of <time>:"), "\t\t<time> + <time interval>, , BinaryOperator\n"), 1U)
      << dump;
  EXPECT_EQ(Count(Section(dump, "\t  Properties of <time>:"),
                  "\t\t<time> + <time interval>, , BinaryOperator, <time>\n"),
            1U)
      << dump;
  EXPECT_EQ(Count(dump, "<time> + <time interval>"), 2U) << dump;
  EXPECT_NE(Section(dump, "\t  Creation of <time interval>:").find("\t\tday, days, PlainGlobal\n"), std::string::npos)
      << dump;
  std::string const world = dump.substr(dump.find("\nProperties of World"));
  EXPECT_NE(world.find("\n  day, days, PlainGlobal, <time interval>\n"), std::string::npos) << dump;
  EXPECT_NE(world.find("\n  now, nows, PlainGlobal, <time>\n"), std::string::npos) << dump;
  EXPECT_NE(dump.find("\n      day, days, <time interval>, world , PlainGlobal\n"), std::string::npos) << dump;
}

TEST_F(YOQExpressionVisitorTest, AWorldPropertyUsedByItsPluralIsListed) {
  YOQExpressionVisitor visitor;
  ASSERT_TRUE(visitor.SetDumpFile());
  Ask(visitor, "integers to 3");
  EXPECT_EQ(visitor.UsedWorldPhrases(), std::set<std::string>{"integers to"});
  visitor.WriteDump(Registry());
  std::string const dump = ReadAll(m_dump);
  EXPECT_NE(dump.find("\n  integer to <integer>, integers to, NumberedGlobal, <integer>\n"), std::string::npos)
      << dump;
  EXPECT_NE(dump.find("\n      integer to, integers to, <integer>, world , NumberedGlobal\n"), std::string::npos)
      << dump;
}

TEST_F(YOQExpressionVisitorTest, EverySectionIsSortedBytewiseAndAPhraseIsListedOnce) {
  std::string const dump = DumpOf({"(now + day, 2 * 3, - 4, \"a\" & \"b\", integers to 3, length of \"abc\")",
                                   "length of \"xyz\"", "now - day"});
  std::vector<std::string> section;
  auto const check = [&] {
    for (std::size_t i = 1; i < section.size(); ++i) EXPECT_LT(section[i - 1], section[i]) << dump;
    section.clear();
  };
  std::istringstream lines(dump);
  for (std::string line; std::getline(lines, line);) {
    bool const header = line.empty() || line.find('{') != std::string::npos || line.rfind("  Type <", 0) == 0;
    if (header) {
      check();
    } else {
      section.push_back(line);
    }
  }
  check();
  EXPECT_EQ(Count(dump, "\t\tlength of <string>, lengths, Plain, <integer>\n"), 1U) << dump;
  EXPECT_NE(dump.find("\t\t- <integer>, , UnaryOperator, <integer>\n"), std::string::npos) << dump;
  EXPECT_NE(dump.find("\t\t- <integer>, , UnaryOperator\n"), std::string::npos) << dump;
}

// The path lies in a folder that others may write: only a file or a link is removed, the dump
// is made new there, and what a link pointed at is left as it was.
struct PathCase {
  char const* name;
  // Makes what stands at the path before the dump.
  void (*plant)(fs::path const& folder, fs::path const& path);
  bool accepted;
};

void PrintTo(PathCase const& c, std::ostream* os) { *os << c.name; }

class YOQDumpPathTest : public YOQExpressionVisitorTest, public ::testing::WithParamInterface<PathCase> {};

TEST_P(YOQDumpPathTest, OnlyAFileOrALinkIsReplaced) {
  PathCase const& c = GetParam();
  c.plant(m_folder, m_dump);
  YOQExpressionVisitor visitor;
  if (!c.accepted) {
    try {
      visitor.SetDumpFile();
      FAIL() << "accepted";
    } catch (InvalidInspectorsDumpFile const& error) {
      EXPECT_EQ(std::string(error.what()), "Invalid inspectors dump file path: '" + m_dump.string() + "'");
    }
    EXPECT_FALSE(visitor.HasDumpFile());
    return;
  }
  ASSERT_TRUE(visitor.SetDumpFile());
  EXPECT_TRUE(visitor.SetDumpFile());
  visitor.WriteDump(Registry());
  struct stat info {};
  ASSERT_EQ(::lstat(m_dump.c_str(), &info), 0);
  EXPECT_TRUE(S_ISREG(info.st_mode));
  EXPECT_EQ(ReadAll(m_dump), kEmptyDump);
  if (fs::exists(m_folder / "target")) {
    EXPECT_EQ(ReadAll(m_folder / "target"), "kept");
  }
}

void Nothing(fs::path const&, fs::path const&) {}
void AFile(fs::path const&, fs::path const& path) { std::ofstream(path) << "an earlier dump, longer than the new"; }
void ALinkToAFile(fs::path const& folder, fs::path const& path) {
  std::ofstream(folder / "target") << "kept";
  fs::create_symlink(folder / "target", path);
}
void ADanglingLink(fs::path const& folder, fs::path const& path) { fs::create_symlink(folder / "nowhere", path); }
void AnEmptyFolder(fs::path const&, fs::path const& path) { fs::create_directory(path); }
void AFolderWithAFile(fs::path const&, fs::path const& path) {
  fs::create_directory(path);
  std::ofstream(path / "inside") << "x";
}
void APipe(fs::path const&, fs::path const& path) { ::mkfifo(path.c_str(), 0600); }
void NoParentFolder(fs::path const& folder, fs::path const& path) {
  fs::remove_all(folder);
  (void)path;
}

INSTANTIATE_TEST_SUITE_P(Paths, YOQDumpPathTest,
                         ::testing::Values(PathCase{"Missing", &Nothing, true}, PathCase{"File", &AFile, true},
                                           PathCase{"LinkToFile", &ALinkToAFile, true},
                                           PathCase{"DanglingLink", &ADanglingLink, true},
                                           PathCase{"EmptyFolder", &AnEmptyFolder, false},
                                           PathCase{"FullFolder", &AFolderWithAFile, false},
                                           PathCase{"Pipe", &APipe, false},
                                           PathCase{"NoParent", &NoParentFolder, false}),
                         [](auto const& info) { return std::string(info.param.name); });

TEST_F(YOQExpressionVisitorTest, AFolderAtThePathIsKept) {
  fs::create_directory(m_dump);
  YOQExpressionVisitor visitor;
  EXPECT_THROW(visitor.SetDumpFile(), InvalidInspectorsDumpFile);
  EXPECT_TRUE(fs::is_directory(m_dump));
}

// A write that fails is said with the file and its cause, and the file is closed all the same.
TEST_F(YOQExpressionVisitorTest, AWriteThatFailsNamesTheFileAndTheCause) {
  YOQExpressionVisitor visitor;
  ASSERT_TRUE(visitor.SetDumpFile());
  Ask(visitor, "1 + 2");
  struct rlimit saved {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  struct sigaction ignore {}, previous {};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGXFSZ, &ignore, &previous);
  struct rlimit small = saved;
  small.rlim_cur = 64;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  std::string message;
  try {
    visitor.WriteDump(Registry());
  } catch (InspectorsDumpNotWritten const& error) {
    message = error.what();
  }
  ::setrlimit(RLIMIT_FSIZE, &saved);
  ::sigaction(SIGXFSZ, &previous, nullptr);
  EXPECT_EQ(message, "the inspectors dump file '" + m_dump.string() + "' could not be written: File too large");
  EXPECT_FALSE(visitor.HasDumpFile());
  EXPECT_NO_THROW(visitor.WriteDump(Registry()));
}

class Recorder : public InspectorExpressionVisitor {
 public:
  Recorder(std::vector<std::string>& log, char const* name) : m_log(log), m_name(name) {}
  using InspectorExpressionVisitor::Visit;
  void Visit(Expression const& node) override { m_log.push_back(m_name + ":" + node.GetExpressionName()); }

 private:
  std::vector<std::string>& m_log;
  std::string m_name;
};

TEST(ExpressionVisitorFanOutTest, PassesEachVisitOnInOrderLeavingOutNull) {
  std::vector<std::string> log;
  Recorder first(log, "first");
  Recorder second(log, "second");
  ExpressionVisitorFanOut fanOut;
  EXPECT_TRUE(fanOut.Empty());
  fanOut.Add(&first);
  fanOut.Add(nullptr);
  fanOut.Add(&second);
  EXPECT_FALSE(fanOut.Empty());
  RawInspectorEvaluator evaluator(nullptr);
  evaluator.AddText(UTF8Ref("1 + 2"));
  evaluator.EndText();
  evaluator.VisitInspectorExpression(fanOut);
  EXPECT_EQ(log, (std::vector<std::string>{"first:BinaryOperatorExpression", "second:BinaryOperatorExpression"}));
}

}  // namespace yoq_expression_visitor_test
