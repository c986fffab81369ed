#pragma once
// The UI session with doubles around it, for the session's tests. Its writer sends on one end of
// a socket pair and a reader takes the frames off the other; the agent's documents reach the
// session the same way, written by the message library's writers and read by the real reader.

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "Client/UIChannel/Messages/UIToClientMessages.h"
#include "Client/UIChannel/Pipes/UIPipes.h"
#include "ClientUI/ClientUISession.h"
#include "ClientUI/ProcessUIMessage.h"
#include "Files/SystemRoot.h"
#include "tests/ClientUI/SessionDoubles.h"
#include "tests/Shared/Portable/Platform/TemporaryFolder.h"

namespace zln_test {

inline std::string PathText(FileLocation const& location) { return std::string(AsStringView(location.Path())); }

inline FileTransfer Support(std::string const& name, std::string const& folder, std::string const& bytes) {
  return FileTransfer(bytes, UIText(UTF8Ref(name)), UIText(UTF8Ref(folder)));
}

// Writes one message element, under its own name unless another is given.
template <typename Message>
void Put(XMLWriter& out, Message const& message, char const* name = Message::kElement) {
  out.BeginElement(name);
  XMLSave(out, message);
  out.EndElement();
}

class ClientUISessionTest : public ::testing::Test {
 protected:
  ClientUISessionTest() {
    previousRoot = SystemRoot::Path();
    SystemRoot::Reset(folder.PathOf("root"));
    int pair[2] = {-1, -1};
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    writer.LaunchWriteThread(pair[0]);
    reader.LaunchReadThread(pair[1]);
    int agentPair[2] = {-1, -1};
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, agentPair), 0);
    agentWriter.LaunchWriteThread(agentPair[0]);
    uiReader.LaunchReadThread(agentPair[1]);
    MakeSession();
  }
  ~ClientUISessionTest() override {
    session.reset();
    writer.Abort();
    reader.Abort();
    agentWriter.Abort();
    uiReader.Abort();
    SystemRoot::Reset(previousRoot.empty() ? "/" : previousRoot);
  }

  void MakeSession() {
    ClientUISessionServices services;
    services.clock = clock.Clock();
    services.translate = MarkingTranslator();
    services.makeChildSession = [this](ClientUISession&) {
      auto made = std::make_unique<ChildDouble>();
      child = made.get();
      return made;
    };
    session = std::make_unique<ClientUISession>(NullOr<UIText>(UIText(UTF8Ref("German"))),
                                                NullOr<UIText>(UIText(UTF8Ref("English"))), writer,
                                                std::move(services));
  }

  InitializationInfo Info(std::string const& base) {
    InitializationInfo info;
    info.baseDirectory = base.empty() ? FileLocation() : FileLocation(UTF8Ref(base));
    info.settings.hasMainDialog = true;
    return info;
  }

  // The next document the session sent, within five seconds; null when none came.
  std::unique_ptr<XMLElement const> NextDocument() { return NextFrom(reader); }
  static std::unique_ptr<XMLElement const> NextFrom(PipeReader& from) {
    auto const until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < until) {
      if (from.HasMessages()) return from.GetFirstMessage();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return nullptr;
  }

  // Sends the agent's document whose elements the function writes under "ClientToUI", reads it
  // back off the channel and applies it to the session.
  template <typename Write>
  void Apply(Write const& write) {
    UISender sender(agentWriter);
    write(sender.Writer());
    sender.SendBatch();
    std::unique_ptr<XMLElement const> document = NextFrom(uiReader);
    ASSERT_NE(document, nullptr) << "the agent's document did not arrive";
    ProcessUIMessage(std::move(document), *session, mainDialogChanged, trayChanged, balloonChanged);
  }
  // Starts the session with a document of its start-up data.
  void ApplyInitialization(InitializationInfo const& info) {
    Apply([&](XMLWriter& out) { Put(out, info); });
  }
  // Whether a document arrives within a short while.
  bool NothingSent() {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return !reader.HasMessages();
  }

  TemporaryFolder folder;
  std::string previousRoot;
  ManualClock clock;
  PipeWriter writer;
  PipeReader reader;
  PipeWriter agentWriter;
  PipeReader uiReader;
  bool mainDialogChanged = false;
  bool trayChanged = false;
  bool balloonChanged = false;
  ChildDouble* child = nullptr;
  std::unique_ptr<ClientUISession> session;
};

}  // namespace zln_test
