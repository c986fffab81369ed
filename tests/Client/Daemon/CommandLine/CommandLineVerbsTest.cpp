// The command-line verbs in this process: the dispatch, "-restart", "-setSettings" over real
// settings stores in a test root, "-encrypt"'s failures, the settings file's reader and the
// console prompts over a pipe.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <thread>
#include <string>
#include <vector>

#include "Client/Daemon/CommandLine/AgentProcessControl.h"
#include "Client/Daemon/CommandLine/CommandLineVerbs.h"
#include "Client/Daemon/CommandLine/SettingsFile/ClientSettingsFile.h"
#include "Client/Daemon/Startup/Prompts/Prompt.h"
#include "Client/Settings/Options/OptionCache.h"
#include "Client/Settings/Preferences/AgentSettingStores.h"
#include "Client/Settings/Preferences/CFPreferenceSetting.h"
#include "Client/Settings/Storage/StoragePath.h"
#include "Formats/JSON/JSONParser.h"
#include "tests/Client/Daemon/CommandLine/ProcessControlDouble.h"
#include "tests/Client/Daemon/CommandLine/VerbRun.h"
#include "tests/Client/Settings/Preferences/SettingStoreFolder.h"
#include "tests/Shared/Portable/Platform/FakeSettingStore.h"

namespace command_line_test {
namespace {

using MacintoshPlatform::AgentSettingStores;


// ---- The settings file

std::string Text(CopiedUString<UTF8> const& text) { return std::string(AsStringView(text.Ref())); }

// "key=value" for each entry, "key" alone for no value.
std::vector<std::string> Shown(std::vector<ClientSettingDataEntry> const& entries) {
  std::vector<std::string> shown;
  for (ClientSettingDataEntry const& entry : entries)
    shown.push_back(Text(entry.key) + (entry.value.IsNull() ? "" : "=" + Text(*entry.value)));
  return shown;
}

struct FileCase {
  char const* name;
  char const* text;
  std::vector<std::string> globals;
  std::vector<std::string> clients;
};
void PrintTo(FileCase const& c, std::ostream* out) { *out << c.name; }

class SettingsFileTable : public ::testing::TestWithParam<FileCase> {};

TEST_P(SettingsFileTable, ReadsBothListsKeepingWhatCameBeforeAFault) {
  ClientSettingDataEntries const entries = ParseClientSettingsText(GetParam().text);
  EXPECT_EQ(Shown(entries.globalSettings), GetParam().globals);
  EXPECT_EQ(Shown(entries.clientSettings), GetParam().clients);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SettingsFileTable,
    ::testing::Values(
        FileCase{"ClientOnly", R"({"client_settings":[{"key":"a","value":"1"}]})", {}, {"a=1"}},
        FileCase{"EmptyObject", "{}", {}, {}}, FileCase{"TopLevelArray", R"([{"key":"a"}])", {}, {}},
        FileCase{"TopLevelString", R"("text")", {}, {}},
        FileCase{"SecondWithoutKey",
                 R"({"client_settings":[{"key":"a","value":"1"},{"value":"2"},{"key":"c"}],
                     "global_settings":[{"key":"g","value":"x"}]})",
                 {"g=x"},
                 {"a=1"}},
        FileCase{"GlobalsAsObject", R"({"global_settings":{"key":"g"},"client_settings":[{"key":"a"}]})", {}, {"a"}},
        FileCase{"NumberNullAndMissing",
                 R"({"client_settings":[{"key":"n","value":5},{"key":"z","value":null},{"key":"m"},
                     {"key":"o","value":{"x":1}},{"key":"t","value":true}]})",
                 {},
                 {"n=", "z", "m", "o=", "t="}},
        FileCase{"KeyOfAnotherType", R"({"global_settings":[{"key":"a"},{"key":7},{"key":"b"}]})", {"a"}, {}},
        FileCase{"DuplicatesInOrder",
                 R"({"global_settings":[{"key":"d","value":"1"},{"key":"d","value":"2"}]})", {"d=1", "d=2"}, {}},
        FileCase{"ElementNotAnObject", R"({"client_settings":[{"key":"a"},"b",{"key":"c"}]})", {}, {"a"}}));

TEST(SettingsFile, TextThatIsNotJSONFails) {
  EXPECT_ANY_THROW(ParseClientSettingsText("{\"client_settings\": ["));
  EXPECT_ANY_THROW(ParseClientSettingsText("key=value"));
}

// ---- A test root with the agent's settings stores

std::string ReadAll(std::string const& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class Verbs : public zln_test::SettingStoreFolder<> {
 protected:
  void SetUp() override {
    zln_test::SettingStoreFolder<>::SetUp();
    m_stores = std::make_unique<AgentSettingStores>();
    MacintoshPlatform::OptionCache::The().MarkForReload();
    // As main records it before any verb runs.
    StoragePath::SetExecutableLocation(FileLocation(UTF8Ref(m_root + "/bin/ZLNAgent")));
    SetAgentProcessControl(&m_processes);
  }
  void TearDown() override {
    SetAgentProcessControl(nullptr);
    m_stores.reset();
    zln_test::SettingStoreFolder<>::TearDown();
  }

  bool Run(std::vector<std::string> const& words, int& exitCode) { return RunVerb(words, exitCode, m_output); }
  int Exit(std::vector<std::string> const& words) { return VerbExit(words, m_output); }

  std::string WriteFile(std::string const& name, std::string const& text) {
    std::string const path = m_root + "/" + name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  std::optional<std::string> Client(char const* name) {
    CFPreferenceSetting const* setting = m_stores->Settings().Find("Client", name);
    if (setting == nullptr || setting->deleted) return std::nullopt;
    return setting->value;
  }
  std::optional<std::string> Global(char const* name) {
    CFPreferenceSetting const* setting = m_stores->Options().Find("GlobalOptions", name);
    if (setting == nullptr || setting->deleted) return std::nullopt;
    return setting->value;
  }

  std::unique_ptr<AgentSettingStores> m_stores;
  ProcessControlDouble m_processes;
  std::string m_output;
};

TEST_F(Verbs, TheFirstVerbRunsAloneAndUnrelatedWordsLeaveTheDaemonToRun) {
  int code = 7;
  EXPECT_FALSE(Run({"ZLNAgent"}, code));
  EXPECT_EQ(code, 0);
  code = 7;
  EXPECT_FALSE(Run({"ZLNAgent", "foo", "-Restart", "-REGISTER", "restart"}, code));
  EXPECT_EQ(code, 0);
  EXPECT_EQ(m_processes.calls, std::vector<std::string>{});

  m_processes.running = true;
  EXPECT_TRUE(Run({"ZLNAgent", "foo", "-restart", "-register", "x"}, code));
  EXPECT_EQ(m_processes.calls, (std::vector<std::string>{"running?", "restart"}));
  EXPECT_EQ(m_output, "");
}

TEST_F(Verbs, RestartExitsWithMinusOneUnlessARunningAgentCouldBeRestarted) {
  struct Case {
    bool checkWorks;
    bool running;
    bool restartWorks;
    int exitCode;
    std::vector<std::string> calls;
  };
  for (Case const& c : {Case{true, false, true, -1, {"running?"}}, Case{false, true, true, -1, {"running?"}},
                        Case{true, true, false, -4, {"running?", "restart"}}}) {
    m_processes = ProcessControlDouble();
    m_processes.checkWorks = c.checkWorks;
    m_processes.running = c.running;
    m_processes.restartWorks = c.restartWorks;
    EXPECT_EQ(Exit({"ZLNAgent", "-restart"}), c.exitCode);
    EXPECT_EQ(m_processes.calls, c.calls);
    EXPECT_EQ(m_output, "");
  }
  SetAgentProcessControl(nullptr);
  EXPECT_EQ(Exit({"ZLNAgent", "-restart"}), -1);
}

TEST_F(Verbs, SetSettingsRefusesWhileTheAgentRunsOrTheCheckFailsWithoutReadingTheFile) {
  std::string const file = WriteFile("s.json", R"({"client_settings":[{"key":"a","value":"1"}]})");
  for (bool checkWorks : {true, false}) {
    m_processes.checkWorks = checkWorks;
    m_processes.running = true;
    EXPECT_EQ(Exit({"ZLNAgent", "-setSettings", file}), -1);
    EXPECT_EQ(m_output, "Aborting because the process is already running. Please stop it and try again.\n");
    EXPECT_EQ(Client("a"), std::nullopt);
  }
}

TEST_F(Verbs, SetSettingsTellsAMissingArgumentFileAndParseFromEachOther) {
  EXPECT_EQ(Exit({"ZLNAgent", "-setSettings"}), -2);
  EXPECT_EQ(m_output, "Aborting because JSON file was not supplied.\n");
  std::string const missing = m_root + "/none.json";
  EXPECT_EQ(Exit({"ZLNAgent", "-setSettings", missing}), -4);
  EXPECT_EQ(m_output, "Cannot find the specified JSON file \"" + missing + "\" \n");
  std::string const bad = WriteFile("bad.json", "{\"client_settings\": [");
  EXPECT_EQ(Exit({"ZLNAgent", "-setSettings", bad}), -3);
  EXPECT_EQ(m_output, "Cannot parse the specified JSON file \"" + bad + "\" \n");
  // Not a regular file: refused without being read.
  EXPECT_EQ(Exit({"ZLNAgent", "-setSettings", m_root}), -3);
  EXPECT_EQ(Exit({"ZLNAgent", "-setSettings", ""}), 0);
  EXPECT_EQ(m_output, "");
}

TEST_F(Verbs, SetSettingsRefusesAFileOverItsBound) {
  std::string big = R"({"client_settings":[{"key":"a","value":")";
  big.append(kMaxClientSettingsFileBytes, 'x');
  big += "\"}]}";
  std::string const file = WriteFile("big.json", big);
  EXPECT_EQ(Exit({"ZLNAgent", "-setSettings", file}), -3);
  EXPECT_EQ(Client("a"), std::nullopt);
}

TEST_F(Verbs, SetSettingsAppliesClientSettingsThenGlobalOptionsInFileOrder) {
  m_stores->Settings().Set(UTF8Ref("Client"), UTF8Ref("gone"), UTF8Ref("old"), Instant::Now());
  std::string const file = WriteFile(
      "s.json", R"({"global_settings":[{"key":"G1","value":"v"},{"key":"G2"},{"key":"G1","value":"w"}],
                   "client_settings":[{"key":"_ZLNClient_Log_Days","value":"20"},{"key":"gone"},
                                      {"key":"Custom Name","value":"x y"}]})");
  EXPECT_EQ(Exit({"ZLNAgent", "-setSettings", file}), 0);
  EXPECT_EQ(m_output, "");
  EXPECT_EQ(Client("_ZLNClient_Log_Days"), "20");
  EXPECT_EQ(Client("gone"), std::nullopt);
  EXPECT_EQ(Client("Custom Name"), "x y");
  EXPECT_EQ(Global("G1"), "w");
  EXPECT_EQ(Global("G2"), "");
}

TEST_F(Verbs, AnInvalidSecondClientSettingKeepsTheFirstAndAppliesNoGlobalOption) {
  std::string const file = WriteFile(
      "s.json", R"({"global_settings":[{"key":"G","value":"v"}],
                   "client_settings":[{"key":"A","value":"1"},{"key":"_ZLNClient_Log_Days","value":"367"},
                                      {"key":"C","value":"3"}]})");
  EXPECT_EQ(Exit({"ZLNAgent", "-setSettings", file}), -7);
  EXPECT_EQ(m_output, "Failed to update the Client Setting \"_ZLNClient_Log_Days\". Invalid setting value.\n");
  EXPECT_EQ(Client("A"), "1");
  EXPECT_EQ(Client("C"), std::nullopt);
  EXPECT_EQ(Global("G"), std::nullopt);

  std::string const global = WriteFile("g.json", R"({"global_settings":[{"key":"_ZLNClient_Log_Days","value":"x"}]})");
  EXPECT_EQ(Exit({"ZLNAgent", "-setSettings", global}), -7);
  EXPECT_EQ(m_output, "Failed to update the Global Setting \"_ZLNClient_Log_Days\". Invalid setting value.\n");
}

TEST_F(Verbs, AStoreThatRefusesEndsTheVerbWithItsCode) {
  std::string const client = WriteFile("c.json", R"({"client_settings":[{"key":"A","value":"1"}],
                                                     "global_settings":[{"key":"G","value":"v"}]})");
  std::string const cleared = WriteFile("x.json", R"({"client_settings":[{"key":"A"}]})");
  std::string const global = WriteFile("g.json", R"({"global_settings":[{"key":"G","value":"v"},{"key":"H"}]})");
  {
    zln_test::FakeSettingStore refusing;
    refusing.failure = zln_test::FakeSettingStore::Failure::Report;
    EXPECT_EQ(Exit({"ZLNAgent", "-setSettings", client}), -5);
    EXPECT_EQ(m_output, "Failed to update the Client Setting \"A\".\n");
    EXPECT_EQ(Exit({"ZLNAgent", "-setSettings", cleared}), -5);
    EXPECT_EQ(m_output, "Failed to update the Client Setting \"A\".\n");
    MacintoshPlatform::InstallZLNSettingStore(&m_stores->Settings());
    MacintoshPlatform::InstallZLNOptionStore(&refusing);
    EXPECT_EQ(Exit({"ZLNAgent", "-setSettings", global}), -6);
    EXPECT_EQ(m_output, "Failed to update the Global Setting \"G\".\n");
    MacintoshPlatform::InstallZLNOptionStore(&m_stores->Options());
  }
  MacintoshPlatform::InstallZLNSettingStore(&m_stores->Settings());
  EXPECT_EQ(Global("G"), std::nullopt);
  EXPECT_EQ(Global("H"), std::nullopt);
}

TEST_F(Verbs, EncryptWithoutAMastheadSaysWhyAndExitsWithMinusOne) {
  EXPECT_EQ(Exit({"ZLNAgent", "-encrypt", "secret-text", m_root + "/out.txt"}), -1);
  std::size_t const at = m_output.find("Error during encryption: FileNotFoundError");
  ASSERT_NE(at, std::string::npos) << m_output;
  EXPECT_TRUE(at == 0 || m_output[at - 1] == '\n') << m_output;
  EXPECT_EQ(m_output.find("secret-text"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(m_root + "/out.txt"));
}

// ---- Prompts over a pipe on standard input

class PipedInput : public ::testing::Test {
 protected:
  void SetUp() override {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    m_write = fds[1];
    m_savedInput = ::dup(STDIN_FILENO);
    ::dup2(fds[0], STDIN_FILENO);
    ::close(fds[0]);
    std::clearerr(stdin);
  }
  void TearDown() override {
    if (m_write >= 0) ::close(m_write);
    ::dup2(m_savedInput, STDIN_FILENO);
    ::close(m_savedInput);
    std::clearerr(stdin);
  }
  void Type(std::string const& text, bool end = false) {
    ASSERT_EQ(::write(m_write, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    if (end) {
      ::close(m_write);
      m_write = -1;
    }
  }
  static PromptOptions YesNo() {
    return {PromptOption{{CopiedUString<UTF8>(UTF8Ref("yes")), CopiedUString<UTF8>(UTF8Ref("y"))}},
            PromptOption{{CopiedUString<UTF8>(UTF8Ref("no")), CopiedUString<UTF8>(UTF8Ref("n"))}}};
  }

  int m_write = -1;
  int m_savedInput = -1;
};

TEST_F(PipedInput, TheOptionPromptShowsItsAnswersAndDefaultAndTakesInitialsInAnyCase) {
  Type("\nN\n");
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(Prompt(UTF8Ref("Continue"), YesNo(), false, 0), 0u);
  EXPECT_EQ(Prompt(UTF8Ref("Continue"), YesNo(), false, 0), 1u);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "Continue [yes/no] (default: yes): Continue [yes/no] (default: yes): ");
}

TEST_F(PipedInput, AnUnknownAnswerFailsWithCodeSixOrIsAskedAgain) {
  Type("maybe\nmaybe\nno\n");
  ::testing::internal::CaptureStderr();
  try {
    Prompt(UTF8Ref("Continue"), YesNo(), false, 0);
    ADD_FAILURE() << "no CLIError";
  } catch (CLIError const& error) {
    EXPECT_EQ(error.Code(), 6);
    EXPECT_STREQ(error.what(), "Invalid prompt response.");
  }
  EXPECT_EQ(Prompt(UTF8Ref("Continue"), YesNo(), true, 0), 1u);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "Continue [yes/no] (default: yes): Continue [yes/no] (default: yes): Continue [yes/no] (default: yes): ");
}

TEST_F(PipedInput, AnEndedInputIsAnEmptyAnswerAndEndsARepeatingPromptWithoutADefault) {
  Type("typed", true);
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(std::string(AsStringView(Prompt(UTF8Ref("Name"), UTF8Ref("dflt")).Ref())), "typed");
  EXPECT_EQ(std::string(AsStringView(Prompt(UTF8Ref("Name"), UTF8Ref("dflt")).Ref())), "");
  EXPECT_THROW(Prompt(UTF8Ref("Continue"), YesNo(), true, 5), CLIError);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Name: Name: Continue [yes/no]: ");
}

TEST_F(PipedInput, AnAnswerOverTheBoundIsRefused) {
  std::thread writer([this] { Type(std::string(kMaxPromptAnswerBytes + 1, 'a') + "\nnext\n"); });
  ::testing::internal::CaptureStderr();
  EXPECT_THROW(Prompt(UTF8Ref("Name"), UTF8Ref("")), CLIError);
  EXPECT_EQ(std::string(AsStringView(Prompt(UTF8Ref("Name"), UTF8Ref("")).Ref())), "next");
  writer.join();
  ::testing::internal::GetCapturedStderr();
}

TEST_F(PipedInput, EncryptAbortsWithZeroOnAnEmptyAnswer) {
  Type("\n");
  int code = 9;
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  std::vector<char const*> argv{"ZLNAgent", "-encrypt", nullptr};
  EXPECT_TRUE(ProcessClientCommands(2, argv.data(), code));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Enter the text to encrypt: \n");
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Aborting encryption because the text to encrypt was not supplied.\n");
  EXPECT_EQ(code, 0);
}

// Without arguments, or without the argument vector, no verb runs and nothing is read.
TEST(CommandLine, NoArgumentsOrNoArgumentVectorHandleNothing) {
  std::vector<char const*> const alone{"ZLNAgent", nullptr};
  struct Case {
    int argc;
    char const* const* argv;
  };
  for (Case const c : {Case{1, alone.data()}, Case{0, alone.data()}, Case{2, nullptr}, Case{3, nullptr}}) {
    int code = 7;
    EXPECT_FALSE(ProcessClientCommands(c.argc, c.argv, code)) << c.argc;
    EXPECT_EQ(code, 0) << c.argc;
  }
}

TEST(WipeText, ZeroesTheStorageAndEmptiesTheText) {
  std::string text = "secret";
  char const* const storage = text.data();
  WipeText(text);
  EXPECT_TRUE(text.empty());
  EXPECT_EQ(std::string(storage, storage + 6), std::string(6, '\0'));

  WipedText held(CopiedUString<UTF8>(UTF8Ref("typed")).Release());
  EXPECT_EQ(std::string(AsStringView(held.Ref())), "typed");
  WipedText moved(std::move(held));
  EXPECT_TRUE(held.empty());
  EXPECT_EQ(std::string(AsStringView(moved.Ref())), "typed");
}

TEST(FindOption, MatchesAnyTextIgnoringCaseAndGivesAllBitsForNone) {
  EXPECT_EQ(FindOption(PromptOptions(), UTF8Ref("yes")), static_cast<std::size_t>(-1));
  PromptOptions const options{PromptOption{{CopiedUString<UTF8>(UTF8Ref("Yes")), CopiedUString<UTF8>(UTF8Ref("y"))}}};
  EXPECT_EQ(FindOption(options, UTF8Ref("Y")), 0u);
  EXPECT_EQ(FindOption(options, UTF8Ref("yES")), 0u);
  EXPECT_EQ(FindOption(options, UTF8Ref("ye")), kNoPromptOption);
}

}  // namespace
}  // namespace command_line_test
