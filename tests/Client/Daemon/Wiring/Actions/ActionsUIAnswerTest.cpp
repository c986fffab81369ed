// A user's answer through the real IO manager to the agent's action manager: the request the
// manager queues for an action that asks its user goes to the IO manager and its channel, the
// channel's "ActionTaken" document comes back as the answer the next service pass reads, and the
// action starts and runs, its history naming the user who answered.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "Client/Actions/Records/ActionHistoryDetails.h"
#include "Client/Actions/Records/ActionHistoryIO.h"
#include "Client/Daemon/CommandListener/ITListener.h"
#include "Client/Downloads/ClientManager/ClientDownloadManager.h"
#include "Client/UIChannel/Answers/UIAnswers.h"
#include "Client/UIChannel/IOManager/IOMan.h"
#include "Client/UIChannel/UIActionItems.h"
#include "tests/Client/Daemon/Wiring/Actions/ActionsWiringScene.h"
#include "tests/Client/UIChannel/IOManager/IOManTestSupport.h"

namespace actions_wiring_test {

namespace {

using ioman_test_support::FakeNow;
using ioman_test_support::QueueSet;

class ActionsWiringUIAnswer : public ActionScene {
 protected:
  void SetUp() override {
    ActionScene::SetUp();
    UIMainArguments arguments;
    arguments.uiApplication = "/nonexistent/ui";
    arguments.uiFolder = m_root + "/UI";
    arguments.uiCacheFolder = m_root + "/UI/__UICache";
    arguments.userSettingsLocation = m_root + "/UI/UserSettings.db";
    arguments.uiEnableMode = "none";
    arguments.busyTracker = &m_busy;
    std::filesystem::create_directories(arguments.uiCacheFolder);
    IOManServices services;
    services.documents = &m_answers;
    services.clock = [] { return FakeNow(); };
    services.startThread = false;
    m_ioman = std::make_unique<IOMan>(m_queues.Refs(), arguments, services);
    m_listener = std::make_unique<ITListener>(*m_ioman);
    ioman_test_support::AddQuietChannel(*m_ioman, 5, "ann");
  }
  void TearDown() override {
    m_listener.reset();
    m_ioman.reset();
    ActionScene::TearDown();
  }

  // The IO manager's pass over what the main loop queued for it (the recording queue stands for
  // the main loop's end of the IO manager's queue).
  void IOManagerPass() {
    for (std::unique_ptr<UIData>& item : m_queue.items) m_queues.toIOMan.WriteMessage(item);
    m_queue.items.clear();
    m_ioman->Process_UIMain_To_IOMan(*m_listener, FakeNow());
  }
  // One document from the channel's UI, handled as the IO manager's pass handles it; what it
  // hands the main loop is what the next service pass reads.
  void FromUI(std::string const& document) {
    m_ioman->InboundQueue().WriteMessage(UIMessage{5, document});
    m_ioman->Process_IThread_To_IOMan(FakeNow());
    m_queues.toUIMain.ReadMessages(m_queue.answers);
  }

  QueueSet m_queues;
  ClientDownloadManager m_downloads;
  UIAnswers m_answers{m_downloads};
  std::unique_ptr<IOMan> m_ioman;
  std::unique_ptr<ITListener> m_listener;
};

TEST_F(ActionsWiringUIAnswer, TheUsersActionTakenStartsTheActionAndTheHistoryNamesTheUser) {
  Install();
  StartContextAndHistory();
  RelevantAction(kScript, {"action-ui-1: 0, 1, 1", "action-ui-name: Patch"});

  EXPECT_FALSE(PassUntilDone(3)) << "the action waits for its user";
  EXPECT_FALSE(std::filesystem::exists(SiteFolder() + "/" + kMadeFolder));
  IOManagerPass();
  ASSERT_EQ(m_ioman->PendingActions().size(), 1u) << "the request reached the IO manager";

  FromUI("<UIToClient><ActionTaken><IsCancel>false</IsCancel><IsOffer>false</IsOffer><ID>" +
         std::to_string(kActionId) + "</ID></ActionTaken></UIToClient>");
  EXPECT_TRUE(m_ioman->PendingActions().empty());
  ASSERT_TRUE(PassUntilDone(20)) << LogText();
  EXPECT_TRUE(std::filesystem::is_directory(SiteFolder() + "/" + kMadeFolder)) << LogText();

  ASSERT_NE(Manager().History(), nullptr);
  ActionHistoryDetails details;
  ASSERT_TRUE(Manager().History()->ReadActionHistoryDetails(kActionId, 1, details));
  EXPECT_EQ(std::string(AsStringView(details.UserName.Ref())), "ann");
  EXPECT_EQ(details.Response, kActionAccepted);
}

}  // namespace

}  // namespace actions_wiring_test
