// The start-up handshake and the tick, against a scripted agent end: the agent's documents are
// written by the message library onto a socket and read by the real reader, and what the UI
// sends is read back the same way.

#include "ClientUI/App/SessionTick.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "Core/ExceptionPL.h"
#include "tests/ClientUI/App/WindowsDouble.h"
#include "tests/ClientUI/SessionFixture.h"

namespace {

using namespace zln_test;

ActionRequest Request(std::uint64_t id) {
  ActionRequest request;
  request.id = id;
  request.title = Text("Patch");
  return request;
}

class SessionTickTest : public ClientUISessionTest {
 protected:
  SessionTickTest() { session->SetExitHook(&exitHook); }

  // Sends one agent document whose elements the function writes.
  template <typename Write>
  void Send(Write const& write) {
    UISender sender(agentWriter);
    write(sender.Writer());
    sender.SendBatch();
  }
  // Waits until the reader holds a document, at most thirty seconds (a loaded machine can hold
  // the reader's thread back for seconds).
  bool Arrived() {
    auto const until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!uiReader.HasMessages() && !uiReader.ThreadFinished() && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return uiReader.HasMessages();
  }
  // The handshake whose passes wait for the next document instead of half a second.
  void Handshake() {
    InitializeSession(*session, uiReader, writer, windows, [this] {
      ++passes;
      if (!session->Initialized()) Arrived();
    });
  }
  void Started() {
    Send([&](XMLWriter& out) { Put(out, Info(folder.PathOf("base"))); });
    ASSERT_TRUE(Arrived());
    Handshake();
    windows.calls.clear();
    // What the handshake sent: "ReadyForData" and the history request.
    ASSERT_NE(NextDocument(), nullptr);
    ASSERT_NE(NextDocument(), nullptr);
  }
  void Tick() { UpdateSession(*session, uiReader, writer, windows); }

  ExitHookDouble exitHook;
  WindowsDouble windows;
  int passes = 0;
};

TEST_F(SessionTickTest, TheUIAnnouncesItselfWithItsVersionsAndPid) {
  Send([&](XMLWriter& out) { Put(out, Info(folder.PathOf("base"))); });
  ASSERT_TRUE(Arrived());
  Handshake();
  std::unique_ptr<XMLElement const> document = NextDocument();
  ASSERT_NE(document, nullptr);
  std::vector<ReadyForData> ready;
  XMLLoad(*document, ReadyForData::kElement, ready);
  ASSERT_EQ(ready.size(), 1u);
  EXPECT_EQ(ready[0].protocolVersionMin, 1u);
  EXPECT_EQ(ready[0].protocolVersionMax, 1u);
  EXPECT_EQ(ready[0].newProtocolVersionMin, 1u);
  EXPECT_EQ(ready[0].newProtocolVersionMax, 2u);
  EXPECT_EQ(ready[0].clientUIPid, std::int64_t(getpid()));
  // Then a day of history is asked for and the child session made.
  document = NextDocument();
  ASSERT_NE(document, nullptr);
  EXPECT_TRUE(document->HasChildElement(UTF8Ref("RequestHistoryRange")));
  EXPECT_NE(child, nullptr);
  EXPECT_TRUE(session->Initialized());
}

TEST_F(SessionTickTest, DocumentsBeforeTheStartUpDataTakeAPassEachAndAreIgnored) {
  Send([&](XMLWriter& out) { Put(out, Request(1)); });
  Send([&](XMLWriter& out) { Put(out, Request(2)); });
  Send([&](XMLWriter& out) { Put(out, Info(folder.PathOf("base"))); });
  ASSERT_TRUE(Arrived());
  Handshake();
  EXPECT_EQ(passes, 3);
  EXPECT_EQ(session->ActionRequests().Count(), 0u);
}

TEST_F(SessionTickTest, EachPassWaitsHalfASecond) {
  Send([&](XMLWriter& out) { Put(out, Request(1)); });
  Send([&](XMLWriter& out) { Put(out, Request(2)); });
  Send([&](XMLWriter& out) { Put(out, Info(folder.PathOf("base"))); });
  ASSERT_TRUE(Arrived());
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  auto const start = std::chrono::steady_clock::now();
  InitializeSession(*session, uiReader, writer, windows);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1'450));
}

TEST_F(SessionTickTest, StartUpDataAndARequestInOneDocumentApplyInOnePass) {
  Send([&](XMLWriter& out) {
    Put(out, Request(7));
    Put(out, Info(folder.PathOf("base")));
  });
  ASSERT_TRUE(Arrived());
  Handshake();
  EXPECT_EQ(passes, 1);
  EXPECT_TRUE(session->ActionRequests().HasAction(7));
}

TEST_F(SessionTickTest, TheAgentClosingFirstFailsTheHandshakeWithTheInputPipe) {
  agentWriter.Abort();
  try {
    Handshake();
    ADD_FAILURE() << "the handshake returned";
  } catch (ExceptionPL const& error) {
    EXPECT_STREQ(error.what(), "Unable to open input pipe.");
  }
  EXPECT_FALSE(session->Initialized());
}

TEST_F(SessionTickTest, AFinishedWriterIsNamedBeforeTheReader) {
  agentWriter.Abort();
  writer.Abort();
  auto const until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while ((!writer.ThreadFinished() || !uiReader.ThreadFinished()) && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  try {
    Handshake();
    ADD_FAILURE() << "the handshake returned";
  } catch (ExceptionPL const& error) {
    EXPECT_STREQ(error.what(), "Unable to open output pipe.");
  }
}

TEST_F(SessionTickTest, NewRequestsAskForTheDialogThroughTheStoresSignal) {
  Started();
  session->PostponeTo(clock.now + TimeInterval::FromSeconds(600));
  Send([&](XMLWriter& out) { Put(out, Request(3)); });
  ASSERT_TRUE(Arrived());
  Tick();
  EXPECT_EQ(windows.Count("ShowActionRequestDialog(100)"), 1);
  EXPECT_EQ(windows.Count("ShowActionRequestDialog(000)"), 0) << "snoozed: the tick asks for nothing";
  EXPECT_EQ(windows.Count("ClearSuppressed"), 1);
}

TEST_F(SessionTickTest, APassedRemindTimeAsksForTheDialogEveryTickWhileRequestsWait) {
  Started();
  Tick();
  EXPECT_EQ(windows.Count("ShowActionRequestDialog(000)"), 0) << "nothing pending";
  Send([&](XMLWriter& out) { Put(out, Request(3)); });
  ASSERT_TRUE(Arrived());
  Tick();
  Tick();
  EXPECT_EQ(windows.Count("ShowActionRequestDialog(000)"), 2);
  EXPECT_EQ(windows.Count("ClearSuppressed"), 0);
  windows.screenSaver = true;
  Tick();
  EXPECT_EQ(windows.Count("ShowActionRequestDialog(000)"), 2) << "not while the screen saver runs";
  EXPECT_EQ(windows.Count("TryPassiveReplay"), 4);
}

TEST_F(SessionTickTest, ATickInWhichTheAgentClosedAppliesNothingAndTheNextExits) {
  Started();
  Send([&](XMLWriter& out) { Put(out, Request(5)); });
  ASSERT_TRUE(Arrived());
  agentWriter.Abort();
  auto const until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!uiReader.ThreadFinished() && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_TRUE(uiReader.HasMessages()) << "the document is queued";
  Tick();
  EXPECT_TRUE(session->PipeClosed());
  EXPECT_FALSE(session->ActionRequests().HasAction(5));
  EXPECT_EQ(exitHook.exits, 0);
  EXPECT_TRUE(windows.calls.empty());
  Tick();
  EXPECT_EQ(exitHook.exits, 1);
  EXPECT_FALSE(session->ActionRequests().HasAction(5));
}

TEST_F(SessionTickTest, AnErrorInOneDocumentEndsThatTickOnly) {
  Started();
  Send([&](XMLWriter& out) { Put(out, Request(1)); });
  Send([&](XMLWriter& out) {
    out.BeginElement("TrayModeMessage");
    XMLSave(out, "Mode", std::string("4294967296"));
    out.EndElement();
  });
  Send([&](XMLWriter& out) { Put(out, Request(3)); });
  // All three are queued before the tick: three small frames take the reader far less than this.
  ASSERT_TRUE(Arrived());
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_ANY_THROW(Tick());
  EXPECT_TRUE(session->ActionRequests().HasAction(1));
  EXPECT_FALSE(session->ActionRequests().HasAction(3));
  EXPECT_EQ(windows.Count("TryPassiveReplay"), 0) << "the rest of that tick is skipped";
  Tick();
  EXPECT_TRUE(session->ActionRequests().HasAction(3));
  EXPECT_EQ(windows.Count("TryPassiveReplay"), 1);
}

TEST_F(SessionTickTest, TheFlagsOfTheDocumentsChooseTheUpdates) {
  Started();
  Send([&](XMLWriter& out) { Put(out, TrayModeMessage{1}); });
  ASSERT_TRUE(Arrived());
  Tick();
  EXPECT_EQ(windows.Count("UpdateTrayVisibility"), 1);
  EXPECT_EQ(windows.Count("UpdateMainDialogAvailability"), 0);
  EXPECT_EQ(windows.Count("UpdateBalloonState"), 0);
  Send([&](XMLWriter& out) {
    Put(out, MainDialogEnable{false});
    Put(out, BalloonModeMessage{1});
  });
  ASSERT_TRUE(Arrived());
  Tick();
  EXPECT_EQ(windows.Count("UpdateMainDialogAvailability"), 1);
  EXPECT_EQ(windows.Count("UpdateTrayVisibility"), 2);
  EXPECT_EQ(windows.Count("UpdateBalloonState"), 1);
  Tick();
  EXPECT_EQ(windows.Count("UpdateTrayVisibility"), 2) << "no document, no update";
}

TEST_F(SessionTickTest, TheTickRunsTheChildRelayAndTheExitCheckFirst) {
  Started();
  ASSERT_NE(child, nullptr);
  Tick();
  EXPECT_EQ(child->calls, (std::vector<std::string>{"Refresh", "Process"}));
  exitHook.requested = true;
  Tick();
  EXPECT_EQ(exitHook.exits, 1);
  EXPECT_EQ(child->calls.size(), 2u) << "an exiting tick does nothing else";
}

}  // namespace
