// The running action over a real site, advice list and notations, driven pass by pass as the
// action manager drives it.

#include "Client/Actions/Scripts/Running/ActiveAction.h"

#include <gtest/gtest.h>

#include "tests/Client/Actions/Scripts/Running/VerifiedForExecutionTestAccess.h"
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "Client/Actions/Execution/ActionShellCommand.h"
#include "Client/Actions/Execution/ClientEvaluationContext.h"
#include "Client/Actions/Scripts/ActionParameterTable.h"
#include "Client/Actions/Scripts/Messages/ActionFieldReceiver.h"
#include "Client/Evaluation/ContentStore/ActionState.h"
#include "Client/Evaluation/ContentStore/AdviceList.h"
#include "Client/Evaluation/ContentStore/MessageFlags.h"
#include "Client/Evaluation/ContentStore/Notation.h"
#include "Client/Evaluation/ContentStore/NotationReference.h"
#include "Client/Logging/DebugLog/EMsg.h"
#include "Client/Settings/Facade/OptionsManager.h"
#include "Client/UIChannel/Offers/Port/OfferChangesPort.h"
#include "Core/PortableThread.h"
#include "Files/SystemRoot.h"
#include "Formats/MIME/StructuredFields.h"
#include "Processes/ToolRunner/OwnedChildren.h"
#include "tests/Client/Actions/Execution/ContextDoubles.h"
#include "tests/Client/Actions/Scripts/Running/SigChldHandlers.h"
#include "tests/Client/Evaluation/ContentStore/AdviceListFixtures.h"

namespace active_action_test {

namespace {

using Options = MacintoshPlatform::OptionsManager;

class CountingOffers final : public OfferChangesPort {
 public:
  void SetOffersChanged() override { ++changes; }
  int changes = 0;
};

constexpr std::uint64_t kMessageId = 4242;

class RunningAction : public zln_test::AdviceListFolder {
 protected:
  void SetUp() override {
    AdviceListFolder::SetUp();
    ActiveAction::InstallServices({nullptr, &offers});
    m_file = SiteFile(m_actionSite, "actions", "unused");
    m_file->SetFileMissing(false);
    // The running action works on the agent's own list.
    AdviceList& list = AdviceList::TheAdviceList();
    list.RestoreAdvice(*m_file, 0, 0, 100, 0, 0, InspectionFingerprint::Empty(), 1, false, false);
    list.RestoreAdvice(*m_file, 1, 10, 90, 1, kMessageLeaf | kMessageBecameApplicable, InspectionFingerprint::Empty(),
                       kMessageId, false, false);
    m_index = list.EntryCount() - 1;
    {
      NotationReference notation(list.Entry(m_index));
      ActionState& action = notation.Mutable().Action();
      action.StateFlags = ActionState::kWaiting | ActionState::kExitCodeValid | ActionState::kRestartPending;
      action.ActiveCount = 0;
      action.FirstActiveCount = 4;
    }
    doubles.content.actionSite = &fakeSite;
    doubles.content.sites = {&fakeSite};
    context.SetAction(&parameters, &fakeSite);
    Options::SetActiveActionId(0, 0);
    Options::SetActiveActionFailedState(false);
  }
  void TearDown() override {
    EMsg::Configure(0, 0, FileLocation());
    ActiveAction::InstallServices({});
    m_list.reset();
    AdviceList::ReleaseAll();
    AdviceListFolder::TearDown();
  }

  std::unique_ptr<ActiveAction> Make(std::string const& script, std::uint32_t type = ActiveAction::ActionScriptType()) {
    return std::make_unique<ActiveAction>(VerifiedForExecutionTestAccess::Make(), 4, m_index, UTF8Ref(script), type, m_actionSite, 77, nullptr,
                                          DownloadConfiguration(), ActionShellParser::CmdNone, false, 0, false,
                                          DownloadList(), &context);
  }
  // Passes until the action is complete, for at most ten seconds.
  void RunToEnd(ActiveAction& action) {
    TimeInterval unused;
    auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!action.Complete() && std::chrono::steady_clock::now() < deadline) {
      action.DoWork(unused);
      if (!action.Complete()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(action.Complete()) << "the action did not end in time";
  }
  void Pass(ActiveAction& action) {
    TimeInterval unused;
    action.DoWork(unused);
  }
  ActionState State() {
    NotationReference notation(AdviceList::TheAdviceList().Entry(m_index));
    return notation->Action();
  }
  // The debug log written from here on.
  void CaptureDebugLog() {
    m_debugLog = Data("debug.log");
    EMsg::Configure(10000, 1 << 20, FileLocation(UTF8Ref(m_debugLog)));
  }
  std::string DebugLog() const {
    std::ifstream in(m_debugLog);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  std::string m_debugLog;
  std::string Log() const {
    std::string all;
    for (std::string const& line : log.lines) all += line + "\n";
    return all;
  }

  MessageFile* m_file = nullptr;
  std::uint32_t m_index = 0;
  CountingOffers offers;
  context_doubles::ContextOverDoubles doubles;
  context_doubles::RecordingLog& log = doubles.log;
  context_doubles::FakeControl& control = doubles.control;
  ClientEvaluationContext& context = doubles.context;
  context_doubles::FakeSite fakeSite{"actionsite", "http://relay.example/cgi-bin/actionsite", true};
  ActionParameterTable parameters;
};

TEST_F(RunningAction, StartingMarksTheNotationActiveAndTheMessageFailed) {
  std::filesystem::path const before = std::filesystem::current_path();
  {
    auto action = Make("// nothing\n");
    ActionState const state = State();
    EXPECT_EQ(state.StateFlags & ActionState::kWaiting, 0);
    EXPECT_EQ(state.StateFlags & ActionState::kExitCodeValid, 0);
    EXPECT_NE(state.StateFlags & ActionState::kStarted, 0);
    EXPECT_NE(state.StateFlags & ActionState::kRestartPending, 0) << "other bits stay";
    EXPECT_EQ(state.ActiveCount, 1);
    EXPECT_EQ(state.FirstActiveCount, 5);
    MessageLocation const& location = AdviceList::TheAdviceList().Entry(m_index);
    EXPECT_TRUE(location.Flag(kMessageFailed));
    EXPECT_TRUE(location.Flag(kMessageFailedValid));
    EXPECT_FALSE(location.Flag(kMessageBecameApplicable));
    EXPECT_EQ(Options::GetActiveActionId(), 4u);
    EXPECT_TRUE(Options::GetActiveActionFailedState());
    EXPECT_EQ(offers.changes, 1);
    EXPECT_EQ(std::filesystem::current_path(), std::filesystem::path(std::string(AsStringView(m_actionSite->SiteFolder().Path()))));
  }
  EXPECT_EQ(std::filesystem::current_path(), before);
}

// What the content store is told while a command runs, with the origin content id it then sees.
class OriginRecordingContent : public context_doubles::FakeContent {
 public:
  void ReevaluateSite(ActionSiteHandle& site) override {
    origins.push_back(OriginCorvaneID::m_originCorvaneID);
    FakeContent::ReevaluateSite(site);
  }
  std::vector<std::uint64_t> origins;
};

// While a command runs, the process-wide origin content id is the action's own (77 here); the
// one before is back once the command is done.
TEST_F(RunningAction, ACommandRunsWithTheActionsOriginAsTheProcesssOne) {
  OriginRecordingContent content;
  content.actionSite = &fakeSite;
  content.sites = {&fakeSite};
  ClientEvaluationContext recording{
      {doubles.control, doubles.report, doubles.registration, doubles.scanner, doubles.manager, content}, log, nullptr};
  recording.SetAction(&parameters, &fakeSite);
  OriginCorvaneID::m_originCorvaneID = 5;
  auto action = std::make_unique<ActiveAction>(VerifiedForExecutionTestAccess::Make(), 4, m_index,
                                               UTF8Ref("site force evaluation\n"), ActiveAction::ActionScriptType(),
                                               m_actionSite, 77, nullptr, DownloadConfiguration(),
                                               ActionShellParser::CmdNone, false, 0, false, DownloadList(), &recording);
  RunToEnd(*action);
  EXPECT_FALSE(action->Failed()) << Log();
  EXPECT_EQ(content.origins, std::vector<std::uint64_t>{77});
  EXPECT_EQ(OriginCorvaneID::m_originCorvaneID, 5u);
  OriginCorvaneID::m_originCorvaneID = 0;
}

TEST_F(RunningAction, TheExecutorWorksOnTheActionsDownloadConfigurationAndList) {
  auto action = Make("// one\n");
  ASSERT_NE(action->Executor(), nullptr);
  EXPECT_EQ(action->Executor()->downloadConfiguration, &action->GetDownloadConfiguration());
  EXPECT_EQ(action->Executor()->downloadList, &action->GetDownloadList());
  EXPECT_EQ(action->Executor()->sourceEncoding, 0u);
}

TEST_F(RunningAction, OnlyUnsubscribeGivesTheWorkingDirectoryBackBeforeItRuns) {
  std::filesystem::path const before = std::filesystem::current_path();
  std::filesystem::path const siteFolder(std::string(AsStringView(m_actionSite->SiteFolder().Path())));
  auto comments = Make("// one\n");
  Pass(*comments);
  EXPECT_EQ(std::filesystem::current_path(), siteFolder);
  comments.reset();
  auto unsubscribe = Make("unsubscribe\n");
  Pass(*unsubscribe);
  EXPECT_EQ(std::filesystem::current_path(), before) << "the command may remove the site folder";
}

TEST_F(RunningAction, CommentsOnlyEndInOnePassWithoutFailure) {
  CaptureDebugLog();
  auto action = Make("// one\n\n// two\n");
  Pass(*action);
  EXPECT_NE(DebugLog().find("bumping active action line"), std::string::npos) << DebugLog();
  EXPECT_EQ(DebugLog().find("if-else block"), std::string::npos);
  EXPECT_EQ(action->State(), ActiveAction::Ended);
  EXPECT_TRUE(action->Complete());
  EXPECT_FALSE(action->Failed());
  action.reset();
  ActionState const state = State();
  EXPECT_EQ(state.Status, 0);
  EXPECT_EQ(state.StateFlags & ActionState::kWaiting, 0);
  EXPECT_EQ(state.LastActiveLineNumber, static_cast<std::int16_t>(state.ActiveLineNumber));
  EXPECT_GT(state.ActiveLineNumber, 0);
}

TEST_F(RunningAction, AFailingCommandEndsThePassAndLeavesTheRestUnrun) {
  auto action = Make("parameter \"first\"=\"1\"\nregset x\nparameter \"third\"=\"3\"\n");
  Pass(*action);
  EXPECT_EQ(action->State(), ActiveAction::Ended);
  EXPECT_TRUE(action->Complete());
  EXPECT_TRUE(action->Failed());
  UStringRef<UTF8> value;
  bool secure = false;
  EXPECT_TRUE(parameters.Find(UTF8Ref("first"), value, secure));
  EXPECT_FALSE(parameters.Find(UTF8Ref("third"), value, secure));
  EXPECT_EQ(State().ActiveLineNumber, 2);
}

TEST_F(RunningAction, AStopRequestEndsThePassAndTheNextPassRunsTheNextLine) {
  auto action = Make("parameter \"first\"=\"1\"\nparameter \"second\"=\"2\"\n");
  control.stopReason = 3;
  Pass(*action);
  EXPECT_EQ(action->State(), ActiveAction::Running);
  EXPECT_FALSE(action->Complete());
  UStringRef<UTF8> value;
  bool secure = false;
  EXPECT_TRUE(parameters.Find(UTF8Ref("first"), value, secure));
  EXPECT_FALSE(parameters.Find(UTF8Ref("second"), value, secure));
  EXPECT_EQ(State().ActiveLineNumber, 1);
  Pass(*action);
  EXPECT_TRUE(parameters.Find(UTF8Ref("second"), value, secure));
  EXPECT_EQ(action->State(), ActiveAction::Running) << "the stop still holds after the second line";
  control.stopReason = 0;
  Pass(*action);
  EXPECT_EQ(action->State(), ActiveAction::Ended);
  EXPECT_FALSE(action->Failed());
}

TEST_F(RunningAction, ElseWithoutIfIsEchoedAsAFailedCommand) {
  auto action = Make("// first\nelse\n");
  Pass(*action);
  EXPECT_TRUE(action->Failed());
  EXPECT_EQ(action->State(), ActiveAction::Ended);
  EXPECT_NE(Log().find("failure|Else encountered without If.|"), std::string::npos) << Log();
}

TEST_F(RunningAction, AnOpenIfAtTheEndStillEndsNormally) {
  CaptureDebugLog();
  auto action = Make("if {true}\nparameter \"inside\"=\"1\"\n");
  Pass(*action);
  EXPECT_NE(DebugLog().find("Warning: The action is complete but contains an if-else block not properly closed"),
            std::string::npos)
      << DebugLog();
  EXPECT_EQ(action->State(), ActiveAction::Ended);
  EXPECT_FALSE(action->Failed());
  ASSERT_NE(action->Executor(), nullptr);
  EXPECT_FALSE(action->Executor()->blocks.IsEmpty());
}

TEST_F(RunningAction, AnUnsupportedTypeEndsAtStartWithItsStatus) {
  auto action = Make("text", MIMEType::textPlain);
  Pass(*action);
  EXPECT_EQ(action->State(), ActiveAction::EndedAtStart);
  EXPECT_TRUE(action->Failed());
  Pass(*action);
  EXPECT_TRUE(action->Complete());
  action.reset();
  ActionState const state = State();
  EXPECT_EQ(state.Status, ActiveAction::kUnsupportedScript);
  EXPECT_NE(state.StateFlags & ActionState::kWaiting, 0);
}

TEST_F(RunningAction, AnUnsupportedTypeMarksTheMessageFailedAgain) {
  auto action = Make("text", MIMEType::textPlain);
  AdviceList::TheAdviceList().Entry(m_index).SetFailed(false);
  Pass(*action);
  EXPECT_TRUE(AdviceList::TheAdviceList().Entry(m_index).Flag(kMessageFailed));
}

TEST_F(RunningAction, AGroupLeadersFailedStartTakesTheGroupsLineAndLeavesItsStatus) {
  MessageLocation& location = AdviceList::TheAdviceList().Entry(m_index);
  location.PatchFlags(location.Flags() | kMessageMultiActionGroup);
  {
    NotationReference notation(location);
    notation.Mutable().Action().ActiveLineNumber = 12;
    notation.Mutable().Action().Status = 5;
  }
  auto action = std::make_unique<ActiveAction>(9, m_index, std::uint16_t(6), std::uint8_t(230));
  EXPECT_EQ(action->CurrentLine(), 12);
  Pass(*action);
  action.reset();
  ActionState const state = State();
  EXPECT_EQ(state.Status, 0) << "the group's run writes its own status";
  EXPECT_EQ(state.StateFlags & ActionState::kWaiting, 0);
}

TEST_F(RunningAction, AFailedStartIsCompleteAtOnceWithItsCodeAndLine) {
  auto action = std::make_unique<ActiveAction>(9, m_index, std::uint16_t(6), std::uint8_t(230));
  EXPECT_EQ(Options::GetActiveActionId(), 9u);
  EXPECT_EQ(Options::GetActiveActionFailureReason(), 230);
  EXPECT_EQ(State().ActiveLineNumber, 6);
  EXPECT_FALSE(action->ActionIsComplete());
  Pass(*action);
  EXPECT_TRUE(action->Complete());
  // The manager asks this: an action that could not start must not hold the others back.
  EXPECT_TRUE(action->ActionIsComplete());
  action.reset();
  ActionState const state = State();
  EXPECT_EQ(state.Status, 230);
  EXPECT_NE(state.StateFlags & ActionState::kWaiting, 0);
  EXPECT_EQ(state.LastActiveLineNumber, 6);
}

TEST_F(RunningAction, TheClientRestartActionTouchesNoNotationAndEndsFailed) {
  {
    NotationReference notation(AdviceList::TheAdviceList().Entry(m_index));
    notation.Mutable().Action().Status = 17;
  }
  auto action = ActiveAction::CreateClientRestartAction(&context, m_actionSite);
  EXPECT_TRUE(action->IsClientRestartAction());
  EXPECT_EQ(action->AdviceIndex(), ActiveAction::kClientRestartIndex);
  EXPECT_FALSE(action->RemoveAdviceIndices(0, 5));
  action.reset();
  EXPECT_EQ(State().Status, 17);
}

TEST_F(RunningAction, RemovedEntriesBeforeTheActionMoveItsIndex) {
  auto action = Make("// x\n");
  EXPECT_FALSE(action->RemoveAdviceIndices(m_index + 1, m_index + 3));
  EXPECT_EQ(action->AdviceIndex(), m_index);
  EXPECT_TRUE(action->RemoveAdviceIndices(m_index, m_index + 1));
  EXPECT_FALSE(action->RemoveAdviceIndices(0, 1));
  EXPECT_EQ(action->AdviceIndex(), m_index - 1);
  EXPECT_EQ(action->Executor()->adviceIndex, m_index - 1);
}

TEST_F(RunningAction, AShellScriptIsWrittenWithLineFeedsRunAndItsExitCodeLogged) {
  auto action = Make("#!/bin/sh\r\necho ran\r\nexit 3", ActiveAction::ShellScriptType());
  Pass(*action);
  ASSERT_EQ(action->State(), ActiveAction::Waiting);
  std::string const path(AsStringView(action->TempScriptFile().Path()));
  EXPECT_NE(path.find("/__zln"), std::string::npos) << path;
  EXPECT_EQ(action->LineCount(), 3);
  struct stat status {};
  ASSERT_EQ(::stat(path.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0700u);
  {
    std::ifstream in(path, std::ios::binary);
    std::string const text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "#!/bin/sh\necho ran\nexit 3");
  }
  RunToEnd(*action);
  EXPECT_FALSE(action->Failed());
  EXPECT_TRUE(action->ExitCodeValid());
  EXPECT_EQ(action->ExitCode(), 3);
  EXPECT_EQ(State().ActiveLineNumber, 4);
  EXPECT_NE(Log().find("entry|Script ended (exit code = 3) (corvane 4242)"), std::string::npos) << Log();
  ActiveAction::SetAbortedCommandLine("never reported");
  action.reset();
  ActiveAction::SetAbortedCommandLine("");
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_EQ(Log().find("never reported"), std::string::npos) << "an action that ended was not aborted";
}

TEST_F(RunningAction, ShellScriptOutcomes) {
  struct Case {
    char const* script;
    char const* logged;
    bool failed;
  };
  for (Case const& c : {Case{"#!/bin/sh\nexit 255\n", "Script ended (exit code = -1) (corvane 4242)", false},
                        Case{"#!/bin/sh\nkill -9 $$\n", "Script ended no valid exit code (corvane 4242)", false},
                        Case{"exit 0\n", ": child exec() failed (errno is 8: Exec format error", true}}) {
    log.lines.clear();
    auto action = Make(c.script, ActiveAction::OctetStreamType());
    RunToEnd(*action);
    EXPECT_EQ(action->Failed(), c.failed) << c.script;
    EXPECT_NE(Log().find(c.logged), std::string::npos) << c.script << "\n" << Log();
    if (c.failed) {
      std::string const path(AsStringView(action->TempScriptFile().Path()));
      EXPECT_NE(Log().find("entry|Error executing script " + path + ": "), std::string::npos) << Log();
    }
  }
}

TEST_F(RunningAction, AnAppleScriptRunsTheInterpreterUnderTheSystemRoot) {
  auto missing = Make("display dialog \"x\"", ActiveAction::AppleScriptType());
  RunToEnd(*missing);
  EXPECT_TRUE(missing->Failed());
  std::string const path(AsStringView(missing->TempScriptFile().Path()));
  EXPECT_NE(Log().find("entry|Error executing script " + path +
                       ": child exec() failed (errno is 2: No such file or directory"),
            std::string::npos)
      << Log();
  missing.reset();
  std::string const interpreter = SystemRoot::Resolve("/usr/bin/osascript");
  std::filesystem::create_directories(std::filesystem::path(interpreter).parent_path());
  {
    std::ofstream out(interpreter);
    out << "#!/bin/sh\ntest -f \"$1\" && exit 5\nexit 1\n";
  }
  ::chmod(interpreter.c_str(), 0755);
  log.lines.clear();
  auto standIn = Make("display dialog \"x\"", ActiveAction::AppleScriptType());
  RunToEnd(*standIn);
  EXPECT_FALSE(standIn->Failed());
  EXPECT_EQ(standIn->ExitCode(), 5);
}

TEST_F(RunningAction, DeletingTheActionWhileItsScriptRunsRemovesTheFileAndLeavesTheScriptRunning) {
  ActiveAction::SetAbortedCommandLine("run the script");
  std::string const done = Data("script-done");
  auto action = Make("#!/bin/sh\nsleep 1\necho > '" + done + "'\n", ActiveAction::ShellScriptType());
  Pass(*action);
  ASSERT_EQ(action->State(), ActiveAction::Waiting);
  std::string const path(AsStringView(action->TempScriptFile().Path()));
  // The shell has the script open once it runs; give it a moment.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  auto const started = std::chrono::steady_clock::now();
  action.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(700)) << "the script was waited for";
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_FALSE(std::filesystem::exists(done));
  EXPECT_NE(Log().find("entry|Command failed (Action aborted before completion) run the script  (corvane 4242)"),
            std::string::npos)
      << Log();
  ActiveAction::SetAbortedCommandLine("");
  auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!std::filesystem::exists(done) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_TRUE(std::filesystem::exists(done)) << "the script was stopped";
  // Its abandoned wait ends on its own.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
}

TEST_F(RunningAction, AnActionScriptIsCompleteWhenNoCommandIsLeft) {
  auto action = Make("parameter \"first\"=\"1\"\n\n  \n");
  control.stopReason = 1;
  Pass(*action);
  ASSERT_EQ(action->State(), ActiveAction::Running);
  std::uint16_t const line = State().ActiveLineNumber;
  EXPECT_TRUE(action->ActionIsComplete());
  EXPECT_EQ(State().ActiveLineNumber, line + 1);
  int round = 0;
  for (char const* rest : {"parameter \"b\"=\"2\"\n", "no such command here\n"}) {
    // A name of its own each round: a parameter is defined once.
    auto more = Make("parameter \"a" + std::to_string(++round) + "\"=\"1\"\n" + rest);
    Pass(*more);
    ASSERT_EQ(more->State(), ActiveAction::Running) << "the stop request ended the pass after one line";
    EXPECT_FALSE(more->ActionIsComplete()) << rest;
  }
}

// The file commands of a script, with the lines a "createfile until" writes, in its passes.
struct FileScriptCase {
  char const* name;
  std::string script;
  bool failed;
  std::vector<std::pair<std::string, std::string>> files;  // name in the site folder, bytes ("-": none)
};

void PrintTo(FileScriptCase const& c, std::ostream* out) { *out << c.name; }

class FileScriptTest : public RunningAction, public ::testing::WithParamInterface<FileScriptCase> {};

TEST_P(FileScriptTest, WritesTheSiteFolderAndNeverRunsTheCreatedFilesLines) {
  FileScriptCase const& c = GetParam();
  std::string const folder(AsStringView(m_actionSite->SiteFolder().Path()));
  std::filesystem::create_directories(folder);
  std::ofstream(folder + "/keep") << "kept";
  auto action = Make(c.script);
  RunToEnd(*action);
  EXPECT_EQ(action->Failed(), c.failed) << Log();
  for (auto const& [name, bytes] : c.files) {
    std::string const path = folder + "/" + name;
    if (bytes == "-") {
      EXPECT_FALSE(std::filesystem::exists(path)) << path;
      continue;
    }
    std::ifstream in(path, std::ios::binary);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()), bytes) << path;
  }
}

FileScriptCase const kFileScripts[] = {
    {"CreatedLinesThenMoreCommands",
     "createfile until END\nfirst\ndelete keep\nEND\nappendfile done\ncopy __createfile copied\n"
     "folder create made\nmove copied made/moved\n",
     false,
     {{"keep", "kept"}, {"__createfile", "first\ndelete keep\n"}, {"__appendfile", "done\n"},
      {"made/moved", "first\ndelete keep\n"}, {"copied", "-"}}},
    {"ALineThatFailsSubstitutionEndsTheAction", "createfile until END\n{1 +}\ndelete keep\nEND\nappendfile after\n",
     true, {{"keep", "kept"}, {"__appendfile", "-"}}},
    {"ADelimiterThatNeverComes", "createfile until END\ndelete keep\n", true, {{"keep", "kept"}}},
};

INSTANTIATE_TEST_SUITE_P(Scripts, FileScriptTest, ::testing::ValuesIn(kFileScripts),
                         [](auto const& info) { return std::string(info.param.name); });

void ReapStrays(int) { owned_children::ReapUnownedChildren(); }

TEST_F(RunningAction, TheAgentsReaperComesBackWhenTheActionEnds) {
  running_action_test::InstalledSigChldHandler const reaper(&ReapStrays);
  {
    auto action = Make("#!/bin/sh\nexit 6\n", ActiveAction::ShellScriptType());
    EXPECT_NE(running_action_test::InstalledSigChldHandler::Current(), &ReapStrays);
    RunToEnd(*action);
    EXPECT_EQ(action->ExitCode(), 6) << "the wait kept its child's status";
  }
  EXPECT_EQ(running_action_test::InstalledSigChldHandler::Current(), &ReapStrays);
}

}  // namespace

}  // namespace active_action_test
