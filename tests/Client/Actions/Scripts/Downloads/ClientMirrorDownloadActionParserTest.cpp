#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Client/Actions/Execution/ClientEvaluationContext.h"
#include "Client/Actions/Scripts/ActionParameterTable.h"
#include "Client/Actions/Scripts/Downloads/ClientMirrorDownloadActionParser.h"
#include "Client/Actions/Scripts/UnknownCommandBehavior.h"
#include "Client/Downloads/DownloadList/DownloadHashMismatchErrorInfo.h"
#include "Client/Downloads/DownloadList/DownloadList.h"
#include "Client/Settings/Options/OptionValues.h"
#include "Client/Settings/Storage/StoragePath.h"
#include "Core/Threadable.h"
#include "Crypto/Digests/OpenSSLHashValue.h"
#include "Processes/ToolRunner/OwnedChildren.h"
#include "tests/Client/Actions/Execution/ContextDoubles.h"
#include "tests/Client/Actions/Records/RecordsFolder.h"

namespace client_mirror_parser_test {

namespace {

// SHA-256 of "abc".
constexpr char kAbc[] = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
// Of "123" and "xyz".
constexpr char kOneTwoThree[] = "a665a45920422f9d417e4867efdc4fb8a04a1f3fff1fa07e998e86f7f7a27ae3";
constexpr char kXyz[] = "3608bca1e44ea6c4d268eb6db02260269892c0b42b86bbf1e77a6fa16c3c9282";

bool CopyToLocal(UStringRef<UTF8> const& text, AutoUString<IANANamedTextEncoding>& output, char const*) {
  output = AutoUString<IANANamedTextEncoding>(IANANamedTextEncoding(), text.begin(), text.end());
  return true;
}

// The agent's parser with the plug-in time-out a test chooses.
class TimedParser : public ClientMirrorDownloadActionParser {
 public:
  using ClientMirrorDownloadActionParser::ClientMirrorDownloadActionParser;
  std::uint32_t timeout = 2;

 protected:
  std::uint32_t PlugInTimeoutSeconds() const override { return timeout; }
};

class ClientParserTest : public zln_test::RecordsFolder, public context_doubles::ContextPorts {
 protected:
  void SetUp() override {
    zln_test::RecordsFolder::SetUp();
    RelevanceSubstitution::SetTranscodeFunctions(&CopyToLocal, nullptr, nullptr);
    downloads = m_root + "/downloads";
    std::filesystem::create_directories(downloads);
  }
  void TearDown() override {
    for (pid_t pid : leftovers) ::kill(pid, SIGKILL);
    RelevanceSubstitution::ClearTranscodeFunctions();
    zln_test::RecordsFolder::TearDown();
  }

  // Scans in the executing pass: the answer, or the error as "message@line".
  std::string Scan(std::string const& script, DownloadList& list, std::uint32_t timeout = 2) {
    TimedParser parser(parameters, FileLocation(UTF8Ref(downloads)), &context);
    parser.timeout = timeout;
    WinVersion version;
    bool saw = false;
    try {
      return parser.BuildMirrorDownloadList(UTF8Ref(script), list, version, saw, 42, false,
                                            UnknownCommandBehavior::ThrowOnUnknownCommands(), 0, true, "site")
                 ? "missing"
                 : "complete";
    } catch (ActionSyntaxError const& e) {
      return std::string(e.Message()) + "@" + std::to_string(e.LineNumber());
    }
  }
  std::string Scan(std::string const& script, std::uint32_t timeout = 2) {
    DownloadList list;
    return Scan(script, list, timeout);
  }
  std::string Program(std::string const& name, std::string const& body, mode_t mode) const {
    std::string const path = m_root + "/" + name;
    WriteFile(path, "#!/bin/sh\n" + body + "\n");
    ::chmod(path.c_str(), mode);
    return path;
  }
  // The pid a plug-in wrote, waited for up to five seconds.
  pid_t WaitForPid(std::string const& file) {
    for (int i = 0; i < 500; ++i) {
      std::string const text = ReadFile(file);
      if (!text.empty() && text.back() == '\n') {
        pid_t const pid = static_cast<pid_t>(std::stol(text));
        leftovers.push_back(pid);
        return pid;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ADD_FAILURE() << "no pid in " << file;
    return -1;
  }
  bool Logged(std::string const& line) const {
    for (std::string const& entry : log.lines)
      if (entry == "entry|" + line) return true;
    return false;
  }
  static std::string Block(std::string const& lines) {
    return "begin prefetch block\n" + lines + "\nend prefetch block\n";
  }

  std::string downloads;
  std::vector<pid_t> leftovers;
  ActionParameterTable parameters;
  ClientEvaluationContext context{{control, report, registration, scanner, manager, content}, log, nullptr};
};

struct ConditionCase {
  char const* name;
  std::string condition;
  std::string expected;  // "true", "false" or the error
};
void PrintTo(ConditionCase const& c, std::ostream* out) { *out << c.name; }

class ConditionTest : public ClientParserTest, public ::testing::WithParamInterface<ConditionCase> {};

TEST_P(ConditionTest, TakesOnlyTrueOrFalse) {
  TimedParser parser(parameters, FileLocation(UTF8Ref(downloads)), &context);
  std::string got;
  try {
    got = parser.EvaluateCondition(CopiedUString<UTF8>(UTF8Ref(GetParam().condition))) ? "true" : "false";
  } catch (ActionSyntaxError const& e) {
    got = e.Message();
  }
  EXPECT_EQ(got, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Conditions, ConditionTest,
                         ::testing::Values(ConditionCase{"CapitalsWithBlanks", "{\"TRUE \"}", "true"},
                                           ConditionCase{"False", " {\"fAlse\"}\t", "false"},
                                           ConditionCase{"Digit", "{1}", "If result is not 'true' or 'false'."},
                                           ConditionCase{"Empty", "", "If result is not 'true' or 'false'."},
                                           ConditionCase{"BadRelevance", "{1 +}", "Relevance substitution error."}));

TEST_F(ClientParserTest, ConditionsChooseTheBranchesWhoseDownloadsAreRequired) {
  DownloadList list;
  EXPECT_EQ(Scan("if {\"false\"}\ndownload as a http://h/a\nelse\ndownload as b http://h/b\nendif", list), "missing");
  ASSERT_EQ(list.GetCount(), 2u);
  EXPECT_FALSE(list.GetDownloadFileInfo(0).Required());
  EXPECT_TRUE(list.GetDownloadFileInfo(1).Required());
}

TEST_F(ClientParserTest, RelevanceResultsAreTrimmed) {
  TimedParser parser(parameters, FileLocation(UTF8Ref(downloads)), &context);
  CopiedUString<UTF8> result;
  parser.EvaluateRelevanceAsString(UTF8Ref("{\" a b \"}"), result);
  EXPECT_EQ(AsStringView(result.Ref()), "a b");
  EXPECT_THROW(parser.EvaluateRelevanceAsString(UTF8Ref("{(}"), result), SubstitutionError);
}

TEST_F(ClientParserTest, ParametersAreAddedOnceEach) {
  EXPECT_EQ(Scan("parameter \"a\"=\"{\"1\"}\"\nparameter \"b\"=\"2\""), "complete");
  std::vector<std::string> names;
  EXPECT_EQ(Scan("parameter \"c\"=\"1\"\nparameter \"c\"=\"2\""),
            "Parameter command error.  Parameter may not already be defined.@2");
  EXPECT_EQ(Scan("parameter c"), std::string(plug_in_texts::kParameterCommandSyntax) + "@1");
  EXPECT_EQ(Scan("parameter \"d\"={(}"), "Relevance substitution error.@1");
}

TEST_F(ClientParserTest, CollectWaitsForAMissingFileAndReadsNoFurther) {
  DownloadList list;
  EXPECT_EQ(Scan(Block("add prefetch item name=a size=3 sha256=" + std::string(kAbc) +
                       " url=http://h/a\ncollect prefetch items\nparameter \"after\"=\"1\""),
                 list),
            "missing");
  EXPECT_FALSE(list.complete);
  EXPECT_EQ(list.GetCount(), 1u);
  EXPECT_FALSE(list.GetDownloadFileInfo(0).satisfied);
  EXPECT_EQ(parameters.Count(), 0u);
}

TEST_F(ClientParserTest, ACollectedFileThatMatchesIsPutInPlace) {
  WriteFile(downloads + "/1", "abc");
  WriteFile(downloads + "/__dsha256_" + std::string(kXyz), "xyz");
  DownloadList list;
  // The second item comes from relevance: a hash item, named after its hash; the third has the
  // first one's content.
  EXPECT_EQ(Scan(Block("add prefetch item name=a size=3 sha256=" + std::string(kAbc) +
                       " url=http://h/a\ncollect prefetch items\nadd prefetch item {\"name=b size=3 sha256=" + kXyz +
                       " url=http://h/b\"}\nadd prefetch item name=c size=3 sha256=" + kAbc + " url=http://h/c"),
                 list),
            "complete");
  EXPECT_TRUE(list.complete);
  ASSERT_EQ(list.GetCount(), 3u);
  EXPECT_TRUE(list.GetDownloadFileInfo(0).satisfied);
  EXPECT_TRUE(list.GetDownloadFileInfo(1).satisfied);
  EXPECT_TRUE(list.GetDownloadFileInfo(1).hashVerified);
  EXPECT_EQ(ReadFile(downloads + "/named/a"), "abc");
  EXPECT_EQ(ReadFile(downloads + "/named/b"), "xyz");
  EXPECT_EQ(ReadFile(downloads + "/named/c"), "abc");
  EXPECT_FALSE(std::filesystem::exists(downloads + "/1")) << "the work file became the last name";
  // The next pass finds them in place through the records.
  DownloadList again;
  EXPECT_EQ(Scan(Block("add prefetch item name=a size=3 sha256=" + std::string(kAbc) + " url=http://h/a"), again),
            "complete");
  EXPECT_TRUE(again.GetDownloadFileInfo(0).satisfied);
}

TEST_F(ClientParserTest, ACollectedFileThatDiffersIsRemovedAndReported) {
  WriteFile(downloads + "/2", "abd");
  WriteFile(downloads + "/3", "abc");
  // The first file is missing, the second differs, the third matches.
  std::string const script = std::string("prefetch a 3 http://h/a sha256:") + kOneTwoThree +
                             "\nprefetch b 3 http://h/b sha256:" + kXyz + "\nprefetch c 3 http://h/c sha256:" + kAbc + "\n";
  TimedParser parser(parameters, FileLocation(UTF8Ref(downloads)), &context);
  DownloadList list;
  WinVersion version;
  bool saw = false;
  try {
    parser.BuildMirrorDownloadList(UTF8Ref(script), list, version, saw, 42, false,
                                   UnknownCommandBehavior::ThrowOnUnknownCommands(), 0, true, "site");
    ADD_FAILURE() << "no mismatch";
  } catch (DownloadHashMismatchErrorInfo const& e) {
    EXPECT_STREQ(e.Message(), "Download Hash Mismatch was encountered.");
    EXPECT_EQ(e.DownloadNumbers(), "2");
    EXPECT_EQ(e.CalculatedHashes().size(), 64u);
    EXPECT_NE(e.CalculatedHashes(), kAbc);
  }
  EXPECT_FALSE(std::filesystem::exists(downloads + "/2"));
  EXPECT_EQ(ReadFile(downloads + "/named/c"), "abc");
}

TEST_F(ClientParserTest, ACheckTheStopCutsShortNeitherDeletesNorReports) {
  WriteFile(downloads + "/1", "abd");
  std::string const script = std::string("prefetch a 3 http://h/a sha256:") + kAbc + "\n";
  TimedParser parser(parameters, FileLocation(UTF8Ref(downloads)), &context);
  DownloadList list;
  WinVersion version;
  bool saw = false;
  bool missing = false;
  ThreadKiller::m_kill = true;
  EXPECT_NO_THROW(missing = parser.BuildMirrorDownloadList(UTF8Ref(script), list, version, saw, 42, false,
                                                           UnknownCommandBehavior::ThrowOnUnknownCommands(), 0, true,
                                                           "site"));
  ThreadKiller::m_kill = false;
  EXPECT_TRUE(missing) << "the file is still to be had";
  EXPECT_EQ(ReadFile(downloads + "/1"), "abd") << "a file whose check did not end stays";
  ASSERT_EQ(list.GetCount(), 1u);
  EXPECT_FALSE(list.GetDownloadFileInfo(0).satisfied);
}

TEST_F(ClientParserTest, AHashThatIsNoFileNameIsRefused) {
  EXPECT_EQ(Scan(Block("add prefetch item {\"name=a size=3 sha256=../../x url=http://h/a\"}")),
            std::string(download_parse_texts::kDownloadName) + "@3");
}

TEST_F(ClientParserTest, APlugInExitingWith255FailsWithMinusOne) {
  std::string const plugIn = Program("fails.sh", "exit 255", 0755);
  std::uint32_t elapsed = 9;
  std::string program;
  std::int32_t exitCode = 0;
  EXPECT_TRUE(LaunchProgramWithTimeOut(3, UTF8Ref(plugIn), elapsed, program, exitCode, 2, [] { return false; }));
  EXPECT_EQ(exitCode, -1);
  EXPECT_LE(elapsed, 1u);
  EXPECT_EQ(program, plugIn);
  EXPECT_EQ(Scan(Block("execute prefetch plug-in " + plugIn)), "Execute prefetch plug-in returned non-zero exit code.@2");
  EXPECT_TRUE(Logged("Starting PrefetchPlugIn 'execute prefetch plug-in' " + plugIn + " (action 42)"));
  EXPECT_TRUE(Logged("Hard failure exit code 'execute prefetch plug-in' " + plugIn +
                     " (action 42) Exited with exit code of -1"));
}

TEST_F(ClientParserTest, APlugInWithoutExecuteBitsRunsAndKeepsItsMode) {
  std::string const plugIn = Program("plain.sh", "echo ran > \"$1\"", 0644);
  EXPECT_EQ(Scan(Block("execute prefetch plug-in " + plugIn + " {\"" + m_root + "/ran\"}")), "complete");
  EXPECT_EQ(ReadFile(m_root + "/ran"), "ran\n");
  struct stat status {};
  ASSERT_EQ(::stat(plugIn.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0644u);
  EXPECT_TRUE(Logged("execute prefetch plug-in command completed.  It took 0 seconds.") ||
              Logged("execute prefetch plug-in command completed.  It took 1 seconds."));
}

TEST_F(ClientParserTest, APlugInThatCannotBeStartedFails) {
  std::string const notAProgram = m_root + "/text";
  WriteFile(notAProgram, "no program here\n");
  ::chmod(notAProgram.c_str(), 0755);
  EXPECT_EQ(Scan(Block("execute prefetch plug-in " + notAProgram)),
            "Execute prefetch plug-in returned non-zero exit code.@2");
  std::vector<std::string> blackList;
  GetBlackListedPlugins(blackList);
  // With a black list the missing file's digest is asked for first, and that error is not one
  // of the plug-in's.
  EXPECT_EQ(Scan(Block("execute prefetch plug-in " + m_root + "/none")),
            blackList.empty() ? "Execute prefetch plug-in failed to launch process.@2" : "Non-specific syntax error.@2");
  EXPECT_EQ(Scan(Block("execute prefetch plug-in \"")), "Execute prefetch plug-in failed to launch process.@2");
  EXPECT_EQ(Scan(Block("execute prefetch plug-in {(}")), "Execute prefetch plug-in relevance substitution failure.@2");
  EXPECT_EQ(Scan(Block("execute prefetch plug-in {\"\"}")), "complete");
}

TEST_F(ClientParserTest, APlugInGetsNoDescriptorOfTheAgent) {
  int const open = ::open((m_root + "/held").c_str(), O_CREAT | O_WRONLY, 0600);
  ASSERT_GE(open, 3);
  std::string const plugIn = Program("fds.sh", "ls -l /proc/$$/fd > \"$1\"", 0755);
  EXPECT_EQ(Scan(Block("execute prefetch plug-in " + plugIn + " " + m_root + "/fds")), "complete");
  ::close(open);
  std::string const listed = ReadFile(m_root + "/fds");
  EXPECT_NE(listed.find("/fds"), std::string::npos) << listed;
  EXPECT_EQ(listed.find("held"), std::string::npos) << listed;
}

std::atomic<int> g_reaped{0};
void AgentReaper(int) {
  owned_children::ReapUnownedChildren();
  g_reaped.fetch_add(1);
}

TEST_F(ClientParserTest, TheAgentsReaperLeavesThePlugInsStatusToTheWait) {
  struct sigaction reaper {};
  reaper.sa_handler = &AgentReaper;
  sigemptyset(&reaper.sa_mask);
  reaper.sa_flags = SA_RESTART;
  struct sigaction previous {};
  ASSERT_EQ(::sigaction(SIGCHLD, &reaper, &previous), 0);
  std::string const plugIn = Program("three.sh", "sleep 1; exit 3", 0755);
  std::uint32_t elapsed = 0;
  std::string program;
  std::int32_t exitCode = 0;
  bool const ran = LaunchProgramWithTimeOut(2, UTF8Ref(plugIn), elapsed, program, exitCode, 5, [] { return false; });
  ::sigaction(SIGCHLD, &previous, nullptr);
  EXPECT_TRUE(ran);
  EXPECT_EQ(exitCode, 3);
  EXPECT_GE(g_reaped.load(), 1);
}

TEST_F(ClientParserTest, AnIgnoredSigchldDoesNotLoseThePlugInsStatus) {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  struct sigaction previous {};
  ASSERT_EQ(::sigaction(SIGCHLD, &ignore, &previous), 0);
  std::string const plugIn = Program("four.sh", "exit 4", 0755);
  std::uint32_t elapsed = 0;
  std::string program;
  std::int32_t exitCode = 0;
  bool ran = false;
  EXPECT_NO_THROW(ran = LaunchProgramWithTimeOut(2, UTF8Ref(plugIn), elapsed, program, exitCode, 5,
                                                 [] { return false; }));
  struct sigaction after {};
  ::sigaction(SIGCHLD, &previous, &after);
  EXPECT_TRUE(ran);
  EXPECT_EQ(exitCode, 4);
  EXPECT_EQ(after.sa_handler, SIG_IGN) << "the disposition is restored";
}

TEST_F(ClientParserTest, APlugInReapedElsewhereExitedEarly) {
  std::string const plugIn = Program("reaped.sh", "exit 0", 0755);
  std::uint32_t elapsed = 0;
  std::string program;
  std::int32_t exitCode = 0;
  // Whoever asks for the stop request first takes the plug-in's end away from the wait.
  auto const reapFirst = [] {
    ::waitpid(-1, nullptr, 0);
    return false;
  };
  EXPECT_THROW(LaunchProgramWithTimeOut(2, UTF8Ref(plugIn), elapsed, program, exitCode, 3, reapFirst),
               ExecutePrefetchPlugInEarlyExit);
  EXPECT_EQ(elapsed, 0u);
}

TEST_F(ClientParserTest, AStopRequestEndsTheWaitAtOnce) {
  std::string const plugIn = Program("stopped.sh", "echo $$ > \"$1\"; exec sleep 10", 0755);
  control.stopReason = 1;
  auto const start = std::chrono::steady_clock::now();
  EXPECT_EQ(Scan(Block("execute prefetch plug-in " + plugIn + " " + m_root + "/stopped.pid"), 30),
            "Execute prefetch plug-in failed to launch process.@2");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_TRUE(Logged("execute prefetch plug-in command interrupted because ZLNClient is stopping"));
  WaitForPid(m_root + "/stopped.pid");
}

TEST_F(ClientParserTest, AStopRequestMayAskForARetry) {
  ASSERT_TRUE(MacintoshPlatform::SetOptionValueBoolean(
      BooleanOptionId::ZLNClient_ActionManager_SpecialPrefetchPlugInInterruptedRetry, true));
  std::string const plugIn = Program("retried.sh", "echo $$ > \"$1\"; exec sleep 10", 0755);
  control.stopReason = 1;
  EXPECT_EQ(Scan(Block("execute prefetch plug-in " + plugIn + " " + m_root + "/retried.pid"), 30),
            "Execute prefetch plug-in interrupted by zlnclient stop.@2");
  WaitForPid(m_root + "/retried.pid");
}

TEST_F(ClientParserTest, ASlowPlugInIsBlackListedByNameAndDigest) {
  std::string const slow = Program("slow.sh", "echo $$ > \"$1\"; exec sleep 10", 0755);
  EXPECT_EQ(Scan(Block("execute prefetch plug-in " + slow + " " + m_root + "/slow.pid")),
            "Execute prefetch plug-in taking too long to execute.@2");
  pid_t const pid = WaitForPid(m_root + "/slow.pid");
  EXPECT_EQ(::kill(pid, 0), 0) << "the plug-in is left running";
  EXPECT_TRUE(Logged(std::string("'execute prefetch plug-in' didn't complete within 2 seconds. Black listing plug-ins "
                                 "matching the hash of '") +
                     DefaultNonSecurityHashName() + "' name of 'slow.sh' until agent is restarted."));
  std::vector<std::string> blackList;
  GetBlackListedPlugins(blackList);
  ASSERT_FALSE(blackList.empty());
  EXPECT_EQ(blackList.back().rfind(std::string("slow.sh ") + DefaultNonSecurityHashName() + ": ", 0), 0u);
  std::filesystem::copy_file(slow, m_root + "/renamed.sh");
  auto const start = std::chrono::steady_clock::now();
  EXPECT_EQ(Scan(Block("execute prefetch plug-in " + m_root + "/renamed.sh " + m_root + "/again.pid")),
            "Execute prefetch plug-in attempting to reuse plug-in which took too long earlier.@2");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
  EXPECT_FALSE(std::filesystem::exists(m_root + "/again.pid"));
}

TEST_F(ClientParserTest, APlugInTakingThreeSecondsIsLoggedAsAWarning) {
  std::string const plugIn = Program("three-seconds.sh", "sleep 3", 0755);
  EXPECT_EQ(Scan(Block("execute prefetch plug-in " + plugIn), 8), "complete");
  bool warned = false;
  for (std::string const& entry : log.lines)
    warned = warned || entry.rfind("entry|Warning: execute prefetch plug-in command taking more than 2 seconds to "
                                   "complete.  It took ", 0) == 0;
  EXPECT_TRUE(warned);
}

TEST_F(ClientParserTest, TemporaryDataFilesAreNumberedAndStartEmpty) {
  FileLocation const first = TemporaryClientDataFileLocation("b");
  std::string const firstName(AsStringView(first.Name().Ref()));
  ASSERT_EQ(firstName.rfind("__b", 0), 0u);
  std::uint32_t const n = static_cast<std::uint32_t>(std::stoul(firstName.substr(3)));
  std::string const data(AsStringView(StoragePath::GetDataLocation().Path()));
  EXPECT_EQ(std::string(AsStringView(first.Path())), data + "/__b" + std::to_string(n));
  std::string const leftover = data + "/__b" + std::to_string(n + 1);
  WriteFile(leftover, "old");
  FileLocation const second = TemporaryClientDataFileLocation("b");
  EXPECT_EQ(std::string(AsStringView(second.Path())), leftover);
  EXPECT_FALSE(std::filesystem::exists(leftover));
  WriteFile(leftover, "new");
  { FileRemover const remover(second); }
  EXPECT_FALSE(std::filesystem::exists(leftover));
  { FileRemover const remover(second); }
}

}  // namespace

}  // namespace client_mirror_parser_test
