#pragma once
// The UI session with its real child session, hosting the stand-in child program
// (tests/support/ChildUIStandIn). The session's writer is the agent's side: the test reads its
// frames off the other end of a socket pair. The child's script is a file beside a link to the
// stand-in, as the UI starts the program with its path alone; what the child received is read
// from its record file. The session's clock is the test's; ticks are called by the test.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ClientUI/ChildUI/ChildUISession.h"
#include "Formats/XML/XMLTreeParser.h"
#include "tests/ClientUI/SessionFixture.h"

namespace zln_test {

// The text of a document for the stand-in's "frame=": bytes that would end the script's line, and
// the escape itself, as %XX.
inline std::string ScriptText(std::string const& text) {
  std::string out;
  for (char const c : text) {
    if (c == '%' || c == '\n' || c == '\r') {
      char escaped[4];
      std::snprintf(escaped, sizeof escaped, "%%%02X", unsigned(static_cast<unsigned char>(c)));
      out += escaped;
    } else {
      out += c;
    }
  }
  return out;
}

// The names of the root's children, in order.
inline std::vector<std::string> ElementNames(XMLElement const& root) {
  std::vector<std::string> names;
  for (XMLElement const& child : root.Children()) names.emplace_back(AsStringView(child.Name()));
  return names;
}

inline XMLElement const* FirstChild(XMLElement const& root, char const* name) {
  for (XMLElement const& child : root.Children())
    if (AsStringView(child.Name()) == std::string_view(name)) return &child;
  return nullptr;
}

class ChildUISessionTest : public ClientUISessionTest {
 protected:
  ChildUISessionTest() {
    // A write to a child that ended fails instead of ending the test.
    ::signal(SIGPIPE, SIG_IGN);
    MakeChildSession();
  }
  ~ChildUISessionTest() override {
    // The child sees the end of its input and ends; one that does not is stopped.
    session.reset();
    for (pid_t const pid : started) Reap(pid, std::chrono::seconds(5));
  }

  // A new session in place of the last, its child session the real one.
  void MakeChildSession() {
    session.reset();
    ClientUISessionServices services;
    services.clock = clock.Clock();
    services.translate = MarkingTranslator();
    services.makeChildSession = [this](ClientUISession& owner) {
      ChildUIServices childServices;
      childServices.childStarted = [this](pid_t pid) { started.push_back(pid); };
      return MakeChildUISession(owner, std::move(childServices));
    };
    session = std::make_unique<ClientUISession>(NullOr<UIText>(UIText(UTF8Ref("German"))),
                                                NullOr<UIText>(UIText(UTF8Ref("English"))), writer,
                                                std::move(services));
  }

  // Waits for the child's end, at most the time given, then kills it; true when it ended itself.
  static bool Reap(pid_t pid, std::chrono::milliseconds limit) {
    auto const until = std::chrono::steady_clock::now() + limit;
    int status = 0;
    while (std::chrono::steady_clock::now() < until) {
      pid_t const got = ::waitpid(pid, &status, WNOHANG);
      if (got == pid || (got < 0 && errno == ECHILD)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    return false;
  }

  // The last child ended and the session saw its output end, so the next check starts another.
  bool LastChildEnded() {
    if (started.empty() || !Reap(started.back(), std::chrono::seconds(10))) return false;
    auto const until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!Child().ChildOutputEnded() && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return Child().ChildOutputEnded();
  }

  // A program path: a link to the stand-in with its script beside it, recording into `record`.
  std::string Program(std::vector<std::string> const& script, std::string const& name = "child") {
    std::string const path = folder.PathOf(name);
    record = path + ".record";
    ::unlink(path.c_str());
    EXPECT_EQ(::symlink(ZLN_CHILDUI_STANDIN, path.c_str()), 0);
    std::ofstream args(path + ".args", std::ios::trunc);
    args << "record=" << record << "\n";
    for (std::string const& word : script) args << word << "\n";
    return path;
  }

  InitializationInfo ChildInfo(std::string const& program, std::uint32_t mode, bool version3 = false) {
    InitializationInfo info = Info(folder.PathOf("base"));
    if (!program.empty()) info.settings.selfServiceApp = NullOr<UIText>(Text(program.c_str()));
    info.settings.ozkV2Mode = mode;
    info.settings.ozkV3Enable = version3;
    return info;
  }

  // The session started and its child session made; the child starts at the first tick.
  void Start(InitializationInfo const& info) {
    ApplyInitialization(info);
    session->InitializeChildUISession();
  }

  ChildUISession& Child() { return static_cast<ChildUISession&>(*session->ChildUISession()); }

  void Tick() { session->RefreshChildUISession(); }
  // Ticks until the condition holds, for at most ten seconds.
  bool TickUntil(std::function<bool()> const& condition) {
    auto const until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < until) {
      Tick();
      if (condition()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
  }
  // One start attempt to its outcome.
  void Attempt() {
    Tick();
    ASSERT_TRUE(TickUntil([this] { return !Child().ExchangePending(); })) << "the ready exchange did not end";
  }

  // The records of the child, once there are at least `count` (within ten seconds).
  std::vector<std::string> Records(std::size_t count) {
    auto const until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::vector<std::string> records;
    do {
      records = ReadRecords();
      if (records.size() >= count) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    } while (std::chrono::steady_clock::now() < until);
    return records;
  }
  std::vector<std::string> ReadRecords() const {
    std::ifstream file(record, std::ios::binary);
    std::stringstream all;
    all << file.rdbuf();
    std::string const bytes = all.str();
    std::vector<std::string> records;
    for (std::size_t at = 0; at + 4 <= bytes.size();) {
      std::uint32_t length = 0;
      std::memcpy(&length, bytes.data() + at, 4);
      if (at + 4 + length > bytes.size()) break;
      records.push_back(bytes.substr(at + 4, length));
      at += 4 + length;
    }
    return records;
  }
  // The documents the child received, parsed (descriptor records left out).
  std::vector<std::unique_ptr<XMLElement>> ChildDocuments(std::size_t count) {
    std::vector<std::unique_ptr<XMLElement>> documents;
    for (std::string const& text : Records(count)) {
      if (text.rfind("fds:", 0) == 0) continue;
      documents.push_back(SimpleXML::ParseXMLToTree(UTF8Ref(text)));
    }
    return documents;
  }
  // The kind of each document the child received: its elements' names joined by blanks.
  std::vector<std::string> ChildKinds(std::size_t count) {
    std::vector<std::string> kinds;
    for (auto const& document : ChildDocuments(count)) {
      std::string kind;
      for (std::string const& name : ElementNames(*document)) kind += (kind.empty() ? "" : " ") + name;
      kinds.push_back(kind);
    }
    return kinds;
  }

  // The next document to the agent, as its elements' names; empty when none came.
  std::unique_ptr<XMLElement const> AgentDocument() { return NextDocument(); }
  // The start report and the log line of one attempt, read off the agent's side.
  struct AttemptReport {
    bool reported = false;
    bool failed = false;
    std::string logLine;
  };
  AttemptReport NextReport(bool expectLogLine) {
    AttemptReport report;
    std::unique_ptr<XMLElement const> state = AgentDocument();
    if (!state) return report;
    EXPECT_EQ(ElementNames(*state), std::vector<std::string>{"ChildUIAppState"});
    XMLElement const* element = FirstChild(*state, "ChildUIAppState");
    if (element == nullptr) return report;
    report.reported = true;
    report.failed = LoadMessage<ChildUIAppState>(*element).failed;
    if (!expectLogLine) return report;
    std::unique_ptr<XMLElement const> line = AgentDocument();
    if (!line) return report;
    XMLElement const* log = FirstChild(*line, "UILogMessage");
    if (log == nullptr) return report;
    UILogMessage const message = LoadMessage<UILogMessage>(*log);
    EXPECT_FALSE(message.isDebug);
    EXPECT_TRUE(message.originator.IsNull());
    report.logLine = TextOf(message.message);
    return report;
  }

  std::vector<pid_t> started;
  std::string record;
};

}  // namespace zln_test
