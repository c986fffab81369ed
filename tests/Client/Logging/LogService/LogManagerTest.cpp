/*
 * Checks how LogManager carries messages to its writers. A message names its log, goes to the
 * writers whose IsWriting accepts that name, and is written at once by a synchronous writer or
 * queued for the others. The queue is emptied by FlushMessages, by removing the writer or by the
 * delivery thread. The manager is handed plain pointers to writers that live on the test's stack
 * and end before it does, so each test removes its writers first.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "Client/Logging/LogService/LogManager.h"
#include "Client/Logging/LogService/LogStreamHandler.h"
#include "tests/UStringText.h"

namespace {

using zln_test::Text;

// Keeps the formatted messages it is given. The sync flag decides whether they arrive during
// QueueMessage or later, and setting failing makes Write throw before anything is recorded.
class RecordingWriter : public LogWriter {
 public:
  RecordingWriter(std::string name, bool sync) : m_name(std::move(name)), m_sync(sync) {}
  bool IsWriting(UStringRef<UTF8> const& logName) const override { return Text(logName) == m_name; }
  AutoUString<UTF8> Format(UStringRef<UTF8> const& logName, UStringRef<UTF8> const& text) override {
    std::string line(1, '[');
    line += Text(logName);
    line += "] ";
    line += Text(text);
    // Release hands the caller a copy that it owns, because line ends with this function.
    return CopiedUString<UTF8>(UTF8Ref(line)).Release();
  }
  void Write(UStringRef<UTF8> const& message) override {
    if (failing) throw std::runtime_error("the medium is gone");
    written.push_back(Text(message));
  }
  bool Sync() const override { return m_sync; }

  std::vector<std::string> written;
  bool failing = false;

 private:
  std::string m_name;
  bool m_sync;
};

TEST(LogManagerTest, RoutesOnlyWhileStartedAndToWritersOfTheName) {
  LogManager manager;
  RecordingWriter critical("critical", true);
  manager.AddWriter(&critical);
  // A writer alone is not enough: until Start the manager reports no writer for any name asked
  // here.
  EXPECT_FALSE(manager.HasWriter(UTF8Ref("critical")));
  manager.Start();
  EXPECT_TRUE(manager.HasWriter(UTF8Ref("critical")));
  EXPECT_FALSE(manager.HasWriter(UTF8Ref("debug")));

  // Added after "debug" was asked about: found at once.
  RecordingWriter debug("debug", true);
  manager.AddWriter(&debug);
  EXPECT_TRUE(manager.HasWriter(UTF8Ref("debug")));

  manager.QueueMessage(UTF8Ref("critical"), UTF8Ref("disk full"), false);
  // No writer takes this name, so the message is dropped without an error.
  manager.QueueMessage(UTF8Ref("audit-ssl"), UTF8Ref("never asked about"), false);
  EXPECT_EQ(critical.written, std::vector<std::string>{"[critical] disk full"});
  EXPECT_TRUE(debug.written.empty());

  // A writer that fails costs the others nothing, whatever the order they are asked in.
  RecordingWriter failing("critical", true);
  failing.failing = true;
  // Both writers now take "critical", so one message is offered to the good one and to the
  // throwing one, and the exception must not leave QueueMessage.
  manager.AddWriter(&failing);
  EXPECT_NO_THROW(manager.QueueMessage(UTF8Ref("critical"), UTF8Ref("still here"), false));
  EXPECT_EQ(critical.written, (std::vector<std::string>{"[critical] disk full", "[critical] still here"}));
  manager.RemoveWriter(&failing);

  manager.Stop();
  // Stop ends the routing although the writers are still registered; they are removed afterwards,
  // and a null pointer is accepted too.
  EXPECT_FALSE(manager.HasWriter(UTF8Ref("critical")));
  manager.RemoveWriter(&debug);
  manager.RemoveWriter(&critical);
  manager.RemoveWriter(nullptr);
}

TEST(LogManagerTest, QueuedMessagesReachTheirWriterWhenItIsRemovedOrFlushed) {
  LogManager manager;
  manager.Start();
  RecordingWriter queued("debug", false);
  RecordingWriter failing("debug", false);
  failing.failing = true;
  manager.AddWriter(&queued);
  manager.AddWriter(&failing);
  ASSERT_TRUE(manager.HasWriter(UTF8Ref("debug")));
  manager.QueueMessage(UTF8Ref("debug"), UTF8Ref("one"), false);
  manager.FlushMessages();  // the failing writer loses its message, the other gets its own
  EXPECT_EQ(queued.written, std::vector<std::string>{"[debug] one"});
  manager.QueueMessage(UTF8Ref("debug"), UTF8Ref("two"), false);
  // There is no flush after "two": removing the writer is what delivers it, and that has to happen
  // while the writer still exists.
  manager.RemoveWriter(&failing);
  manager.RemoveWriter(&queued);
  EXPECT_EQ(queued.written, (std::vector<std::string>{"[debug] one", "[debug] two"}));
  // RecordingWriter's own Format hides the base overload with AuditFields, so the call names
  // LogWriter explicitly and gets the base's fixed text.
  EXPECT_EQ(Text(queued.LogWriter::Format(UTF8Ref("debug"), AuditFields(), UTF8Ref("x")).Ref()),
            "Not implemented ... ");
}

class FolderWriter : public FolderLogWriter {
 public:
  bool IsWriting(UStringRef<UTF8> const& logName) const override { return Text(logName) == "debug"; }
  AutoUString<UTF8> Format(UStringRef<UTF8> const&, UStringRef<UTF8> const& text) override {
    return CopiedUString<UTF8>(text).Release();
  }
  // Folder messages come as a batch of pairs, the folder first and the formatted text second:
  // "archived" queued for "uploads" is recorded as "uploads: archived".
  void Write(std::vector<FolderMessage> const& messages) override {
    for (FolderMessage const& message : messages)
      written.push_back(Text(message.first.Ref()) + ": " + Text(message.second.Ref()));
  }
  std::vector<std::string> written;
};

TEST(LogManagerTest, FolderMessagesWaitForDelivery) {
  LogManager manager;
  manager.Start();
  FolderWriter folders;
  manager.AddFolderWriter(&folders);
  ASSERT_TRUE(manager.HasWriter(UTF8Ref("debug")));
  // Unlike a synchronous writer's message, this one stays queued until the flush below.
  manager.QueueFolderMessage(UTF8Ref("debug"), UTF8Ref("archived"), UTF8Ref("uploads"));
  EXPECT_TRUE(folders.written.empty());
  manager.FlushMessages();
  EXPECT_EQ(folders.written, std::vector<std::string>{"uploads: archived"});
  manager.RemoveFolderWriter(&folders);
}

TEST(LogManagerTest, AMessageReachesItsWritersAlsoWhenNobodyAskedAboutItsLogFirst) {
  LogManager manager;
  manager.Start();
  RecordingWriter critical("critical", true);
  FolderWriter folders;
  manager.AddWriter(&critical);
  manager.AddFolderWriter(&folders);
  // Neither name was asked about with HasWriter before its message is sent.
  manager.QueueMessage(UTF8Ref("critical"), UTF8Ref("disk full"), false);
  manager.QueueFolderMessage(UTF8Ref("debug"), UTF8Ref("archived"), UTF8Ref("uploads"));
  // Only the folder message depends on this flush, as the critical writer is synchronous.
  manager.FlushMessages();
  EXPECT_EQ(critical.written, std::vector<std::string>{"[critical] disk full"});
  EXPECT_EQ(folders.written, std::vector<std::string>{"uploads: archived"});
  manager.RemoveFolderWriter(&folders);
  manager.RemoveWriter(&critical);
}

TEST(LogManagerTest, TheThreadDeliversWhatIsQueuedBeforeItEnds) {
  LogManager manager;
  RecordingWriter queued("debug", false);
  manager.AddWriter(&queued);
  // Start is not called here; that HasWriter succeeds next shows that making the thread starts the
  // routing as well.
  manager.CreateThread();
  ASSERT_TRUE(manager.HasWriter(UTF8Ref("debug")));
  manager.QueueMessage(UTF8Ref("debug"), UTF8Ref("late"), false);
  // Once the join returns the thread has ended, so written can be read here without a lock.
  manager.JoinThread();
  EXPECT_EQ(queued.written, std::vector<std::string>{"[debug] late"});
  manager.RemoveWriter(&queued);
}

TEST(LogManagerTest, ASecondThreadReplacesTheFirstInsteadOfWaitingForItForever) {
  LogManager manager;
  RecordingWriter queued("debug", false);
  manager.AddWriter(&queued);
  manager.CreateThread();
  // Made on a thread of its own, so that a start that never returns fails the test instead of
  // hanging it.
  std::promise<void> started;
  std::future<void> done = started.get_future();
  std::thread second([&] {
    manager.CreateThread();
    started.set_value();
  });
  // Ten seconds are the limit for a start that hangs; a normal one sets the promise long before.
  bool const returned = done.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  // Without the fix the first thread only ends once stopped; stopping it lets the start return.
  if (!returned) manager.Stop();
  // Joined before the assertion, because a failed ASSERT returns at once and destroying a thread
  // that is still joinable ends the process.
  second.join();
  ASSERT_TRUE(returned);
  // The new thread delivers.
  ASSERT_TRUE(manager.HasWriter(UTF8Ref("debug")));
  manager.QueueMessage(UTF8Ref("debug"), UTF8Ref("after"), false);
  manager.JoinThread();
  EXPECT_EQ(queued.written, std::vector<std::string>{"[debug] after"});
  manager.RemoveWriter(&queued);
}

TEST(LogManagerTest, StatementsIndentByDepthAndAFailingWriterNeverEndsTheCaller) {
  // IsLogging and LogStreamHandler take no manager, so this test uses the shared instance. It
  // outlives the local writer, which makes the removal at the end necessary.
  LogManager& manager = LogManager::The();
  RecordingWriter critical("critical", true);
  manager.AddWriter(&critical);
  manager.Start();
  ASSERT_TRUE(IsLogging(UTF8Ref("critical")));
  IncreaseLoggingDepth();
  // The handler is a temporary, so its message is written when the statement ends. In "[critical]
  // outer" one blank comes from Format and two from the depth of one.
  LogStreamHandler(UTF8Ref("critical"), UStringRef<UTF8>()) << "outer " << UTF8Ref("text") << ' ' << 42;
  LogStreamHandler(UTF8Ref("critical"), true) << "inner";
  DecreaseLoggingDepth();
  critical.failing = true;
  // The write happens while the handler is destroyed, where an exception that got out would end
  // the process.
  LogStreamHandler(UTF8Ref("critical"), UStringRef<UTF8>()) << "dropped";
  manager.Stop();
  manager.RemoveWriter(&critical);
  EXPECT_EQ(critical.written, (std::vector<std::string>{"[critical]   outer text 42", "[critical]   inner"}));
}

}  // namespace
