#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "Processes/ChildWorker/Worker.h"
#include "tests/Shared/Portable/Processes/ChildWorker/PipePair.h"

namespace worker_test {

namespace {

using ChildWorker::PipeInterface;
using MsgHeader = PipeInterface::MsgHeader;

// Answers nothing: the cases here end before a request reaches it, or send an empty request.
class EmptyHandler : public ChildWorker::RequestHandler {
 public:
  void acceptRequestData(unsigned char const*, unsigned long, bool) override {}
  bool fetchResponseData() override { return true; }
  std::vector<unsigned char> const& peekResponseData() const override { return m_empty; }
  void aboutToExit() override { ++exits; }
  int exits = 0;

 private:
  std::vector<unsigned char> m_empty;
};

MsgHeader Header(char const* name, std::vector<std::pair<char const*, char const*>> const& attributes) {
  MsgHeader header(name);
  for (auto const& [key, value] : attributes) header.addAttribute(key, value);
  return header;
}

// A worker in a thread of its own, driven through the parent's end of its pipes.
class WorkerSession {
 public:
  WorkerSession() {
    ChildWorkerTest::PipeEnds ends;
    m_parent.init(ends.parentRead, ends.parentWrite);
    m_childRead.Swap(ends.childRead);
    m_childWrite.Swap(ends.childWrite);
    m_thread = std::thread([this] {
      try {
        m_worker.init(m_childRead, m_childWrite);
        m_worker.work();
        m_outcome = "ended";
      } catch (ChildWorker::ErrorWithDebugInfo const& error) {
        m_outcome = error.TypeName();
      }
    });
  }
  ~WorkerSession() {
    m_parent.close();
    m_thread.join();
  }

  MsgHeader Next() {
    MsgHeader header;
    m_parent.read(header, 20000);
    return header;
  }
  void Send(MsgHeader const& header) { m_parent.write(header); }
  // Waits for the worker to end; what ended it.
  std::string Outcome() {
    m_parent.close();
    m_thread.join();
    m_thread = std::thread([] {});
    return m_outcome;
  }
  EmptyHandler& Handler() { return m_handler; }
  ChildWorker::Worker& TheWorker() { return m_worker; }

 private:
  EmptyHandler m_handler;
  ChildWorker::Worker m_worker{m_handler};
  PipeInterface m_parent{ChildWorker::kParent};
  FileDescriptor m_childRead;
  FileDescriptor m_childWrite;
  std::string m_outcome;
  std::thread m_thread;
};

struct ScriptCase {
  char const* label;
  // After a good configuration: each step sends its header and reads an answer; a step
  // without a name only reads.
  std::vector<MsgHeader> script;
  char const* errorType;
  char const* debugInfo;
};

void PrintTo(ScriptCase const& c, std::ostream* os) { *os << c.label; }

class WorkerErrors : public testing::TestWithParam<ScriptCase> {};

TEST_P(WorkerErrors, AreAnsweredAndRaised) {
  WorkerSession session;
  EXPECT_EQ(session.Next().Name(), "initSuccess");
  session.Send(Header("config", {{"wasIdle", "false"}, {"idleTimeout", "0"}}));
  EXPECT_EQ(session.Next().Name(), "gotConfig");
  MsgHeader answer;
  for (MsgHeader const& header : GetParam().script) {
    if (!header.Name().empty()) session.Send(header);
    answer = session.Next();
  }
  EXPECT_EQ(answer.Name(), "error");
  ASSERT_NE(answer.Find("type"), nullptr);
  EXPECT_EQ(*answer.Find("type"), GetParam().errorType);
  ASSERT_NE(answer.Find("debugInfo"), nullptr);
  EXPECT_EQ(*answer.Find("debugInfo"), GetParam().debugInfo);
  EXPECT_EQ(*answer.Find("file"), "Worker.cpp");
  EXPECT_EQ(session.Outcome(), GetParam().errorType);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WorkerErrors,
    testing::Values(ScriptCase{"SettingWithoutValue",
                               {Header("set", {{"name", "idleTimeout"}})},
                               "ProtocolError",
                               "gotName: true gotValue: false"},
                    ScriptCase{"UnknownSetting",
                               {Header("set", {{"name", "colour"}, {"value", "1"}})},
                               "BadChildSettingName",
                               "colour"},
                    ScriptCase{"SettingNotANumber",
                               {Header("set", {{"name", "idleTimeout"}, {"value", "-1"}})},
                               "BadChildSettingValue",
                               "-1"},
                    ScriptCase{"ChunkTooLarge",
                               {Header("requestMsgChunk", {{"size", "65537"}, {"last", "true"}})},
                               "ProtocolError",
                               "bad chunk size: 65537"},
                    ScriptCase{"ChunkLastNotATruth",
                               {Header("requestMsgChunk", {{"size", "0"}, {"last", "yes"}})},
                               "ProtocolError",
                               "last is not a truth value: yes"},
                    ScriptCase{"UnknownRequest",
                               {Header("hello", {})},
                               "ProtocolError",
                               "expected: requestMsgChunk actual: hello"},
                    ScriptCase{"FetchExpected",
                               {Header("requestMsgChunk", {{"size", "0"}, {"last", "true"}}), MsgHeader(),
                                Header("set", {{"name", "idleTimeout"}, {"value", "1"}})},
                               "ProtocolError",
                               "expected: fetchResponse actual: set"}),
    [](testing::TestParamInfo<ScriptCase> const& info) { return std::string(info.param.label); });

TEST(Worker, AConfigurationMissingAValueIsAnsweredWithWhatCame) {
  WorkerSession session;
  EXPECT_EQ(session.Next().Name(), "initSuccess");
  session.Send(Header("config", {{"wasIdle", "true"}}));
  MsgHeader const answer = session.Next();
  EXPECT_EQ(answer.Name(), "error");
  EXPECT_EQ(*answer.Find("debugInfo"), "gotWasIdle: true gotIdleTimeout: false");
  EXPECT_EQ(session.Outcome(), "ProtocolError");
}

TEST(Worker, SaysGoodbyeWhenToldToEnd) {
  WorkerSession session;
  EXPECT_EQ(session.Next().Name(), "initSuccess");
  session.Send(Header("config", {{"wasIdle", "true"}, {"idleTimeout", "1"}}));
  EXPECT_EQ(session.Next().Name(), "gotConfig");
  // Started after an idle child, it waits for its first request beyond its idle time-out.
  session.Send(Header("set", {{"name", "idleTimeout"}, {"value", "0"}}));
  EXPECT_EQ(session.Next().Name(), "setOK");
  session.Send(MsgHeader("die"));
  EXPECT_EQ(session.Next().Name(), "bye");
  EXPECT_EQ(session.Outcome(), "ended");
  EXPECT_EQ(session.Handler().exits, 1);
  EXPECT_TRUE(session.TheWorker().StartedBecauseIdle());
}

TEST(Worker, EndOfFileEndsTheWorkWithNoMoreData) {
  WorkerSession session;
  EXPECT_EQ(session.Next().Name(), "initSuccess");
  session.Send(Header("config", {{"wasIdle", "false"}, {"idleTimeout", "0"}}));
  EXPECT_EQ(session.Next().Name(), "gotConfig");
  EXPECT_EQ(session.Outcome(), "NoMoreData");
}

}  // namespace

}  // namespace worker_test
