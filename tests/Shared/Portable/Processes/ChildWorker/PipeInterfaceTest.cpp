#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/ioctl.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>

#include "Processes/ChildWorker/PipeInterface.h"
#include "tests/Shared/Portable/Processes/ChildWorker/PipePair.h"

namespace pipe_interface_test {

namespace {

using ChildWorker::PipeInterface;
using MsgHeader = PipeInterface::MsgHeader;
using ChildWorkerTest::PipePair;

// A header whose whole text is `length` bytes: "<a v=\"...\"/>".
MsgHeader HeaderOfLength(std::size_t length) {
  MsgHeader header("a");
  header.addAttribute("v", std::string(length - std::string("<a v=\"\"/>").size(), 'x'));
  return header;
}

template <typename ErrorType, typename Call>
ErrorType CaughtFrom(Call call) {
  try {
    call();
  } catch (ErrorType const& error) {
    return error;
  }
  ADD_FAILURE() << "nothing was raised";
  throw std::logic_error("nothing was raised");
}

TEST(PipeInterface, AHeaderOf256BytesTravelsAndOneOf257IsRefused) {
  PipePair pipes;
  MsgHeader const header = HeaderOfLength(256);
  pipes.parent.write(header);
  MsgHeader read;
  pipes.child.read(read, 0);
  EXPECT_EQ(read, header);
  auto const error = CaughtFrom<ChildWorker::ProtocolError>([&] { pipes.parent.write(HeaderOfLength(257)); });
  EXPECT_TRUE(error.RaisedInParent());
}

TEST(PipeInterface, AReceivedHeaderLongerThan256BytesIsRefused) {
  PipePair pipes;
  pipes.ChildSends("<a v=\"" + std::string(257 - 9, 'x') + "\"/>");
  MsgHeader read;
  EXPECT_THROW(pipes.parent.read(read, 0), ChildWorker::ProtocolError);
}

TEST(PipeInterface, AttributesKeepTheirValuesAndOrder) {
  PipePair pipes;
  MsgHeader header("error");
  header.addAttribute("type", "ProtocolError");
  header.addAttribute("debugInfo", "a b=c /d \"quoted\" > end");
  header.addAttribute("type", "again");
  pipes.child.write(header);
  MsgHeader read;
  pipes.parent.read(read, 1000);
  EXPECT_EQ(read, header);
}

TEST(PipeInterface, SlashAndCloseMayArriveInSeparateReads) {
  PipePair pipes;
  std::thread sender([&] {
    pipes.ChildSends("<gotChunk/");
    // The second byte goes only once the reader has taken the first part.
    int waiting = 1;
    while (waiting > 0 && ioctl(pipes.childWriteFd, FIONREAD, &waiting) == 0) std::this_thread::yield();
    pipes.ChildSends(">");
  });
  MsgHeader read;
  pipes.parent.read(read, 0);
  sender.join();
  EXPECT_EQ(read.Name(), "gotChunk");
}

TEST(PipeInterface, TextWithoutAHeaderIsAProtocolErrorCarryingIt) {
  PipePair pipes;
  pipes.ChildSends("hello from the child\n");
  MsgHeader read;
  auto const error = CaughtFrom<ChildWorker::ProtocolError>([&] { pipes.parent.read(read, 1000); });
  EXPECT_EQ(error.DebugInfo(), "hello from the child\n");
}

TEST(PipeInterface, HeadersThatAreNotClosedProperlyAreRefused) {
  for (std::string const text : {"<a>", "<a/x>", "<a", "<a x=\"1\"/"}) {
    PipePair pipes;
    pipes.ChildSends(text);
    pipes.child.close();  // end of file after the text
    MsgHeader read;
    EXPECT_THROW(pipes.parent.read(read, 1000), ChildWorker::ProtocolError) << text;
  }
}

TEST(PipeInterface, EndOfFileBeforeAHeaderIsNoMoreData) {
  PipePair pipes;
  pipes.child.close();
  MsgHeader read;
  EXPECT_THROW(pipes.parent.read(read, 1000), ChildWorker::NoMoreData);
}

TEST(PipeInterface, AWaitWithATimeoutEndsAfterIt) {
  PipePair pipes;
  MsgHeader read;
  auto const start = std::chrono::steady_clock::now();
  EXPECT_THROW(pipes.parent.read(read, 500), ChildWorker::Timeout);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
}

TEST(PipeInterface, ARequestedStopWakesAWaitingRead) {
  PipePair pipes;
  std::thread stopper([&] { pipes.parent.StopNotifier().RequestStop(); });
  MsgHeader read;
  // Whether the stop comes before the wait begins or during it, the read fails at once rather
  // than after its minute.
  EXPECT_THROW(pipes.parent.read(read, 60000), ChildWorker::SelectSyscallFailed);
  stopper.join();
  // A stop stays requested until it is reset.
  EXPECT_THROW(pipes.parent.read(read, 60000), ChildWorker::SelectSyscallFailed);
  pipes.parent.StopNotifier().reset();
  pipes.child.write(MsgHeader("gotConfig"));
  pipes.parent.read(read, 60000);
  EXPECT_EQ(read.Name(), "gotConfig");
}

TEST(PipeInterface, ANonBlockingReadTakesWhatIsThere) {
  PipePair pipes;
  unsigned char bytes[8] = {};
  EXPECT_EQ(pipes.parent.doRead(8, bytes, PipeInterface::kDontBlock, 0), 0u);
  pipes.ChildSends("abc");
  EXPECT_EQ(pipes.parent.doRead(8, bytes, PipeInterface::kDontBlock, 0), 3u);
  EXPECT_EQ(std::string(bytes, bytes + 3), "abc");
}

TEST(PipeInterface, RawDataFollowsAHeaderInTheSameRead) {
  PipePair pipes;
  std::string const data(2000, 'd');
  pipes.ChildSends("<responseReady size=\"2000\" last=\"true\"/>" + data + "<bye/>");
  MsgHeader read;
  pipes.parent.read(read, 1000);
  EXPECT_EQ(read.Name(), "responseReady");
  std::string got(2000, '\0');
  EXPECT_EQ(
      pipes.parent.doRead(2000, reinterpret_cast<unsigned char*>(got.data()), PipeInterface::kBlock, 1000),
      2000u);
  EXPECT_EQ(got, data);
  pipes.parent.read(read, 1000);
  EXPECT_EQ(read.Name(), "bye");
}

// A wait for an answer due soon looks without sleeping before it waits as before: by either
// kind of wait (with a time-out, or the read's own), the answer is read alike whether it was
// there before, comes while the wait spins, or only after the spin has given up.
TEST(PipeInterface, AnAnswerDueSoonIsReadAlikeByEitherWait) {
  struct Case {
    char const* name;
    unsigned long timeoutMs;
    int sendAfterMs;  // -1: before the wait
  } const cases[] = {
      {"there before, time-out", 60000, -1}, {"there before, no time-out", 0, -1},
      {"during the spin, time-out", 60000, 0}, {"during the spin, no time-out", 0, 0},
      {"after the spin, time-out", 60000, 200}, {"after the spin, no time-out", 0, 200},
  };
  for (Case const& c : cases) {
    PipePair pipes;
    if (c.sendAfterMs < 0) pipes.child.write(MsgHeader("responseReady"));
    std::thread sender([&] {
      if (c.sendAfterMs < 0) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(c.sendAfterMs));
      pipes.child.write(MsgHeader("responseReady"));
    });
    pipes.parent.ExpectAnswerSoon();
    MsgHeader read;
    pipes.parent.read(read, c.timeoutMs);
    sender.join();
    EXPECT_EQ(read.Name(), "responseReady") << c.name;
  }
}

// A spin that finds nothing makes the next waits due soon sleep at once, twice as many after
// each further miss; each one that finds its answer halves the back-off. A wait not due soon never
// spins, nor does one whose answer was already read with the header before it.
TEST(PipeInterface, SpinsThatFindNothingBackOff) {
  PipePair pipes;
  pipes.parent.SetSpinBeforeSleep(1'000'000);
  MsgHeader read;
  auto const missDueSoon = [&] {
    pipes.parent.ExpectAnswerSoon();
    EXPECT_THROW(pipes.parent.read(read, 20), ChildWorker::Timeout);
  };
  struct Step {
    char const* name;
    std::function<void()> run;
    std::uint32_t skipsAfter;
  } const steps[] = {
      {"not due soon", [&] { EXPECT_THROW(pipes.parent.read(read, 20), ChildWorker::Timeout); }, 0},
      {"first miss", missDueSoon, 1},
      {"skipped", missDueSoon, 0},
      {"second miss", missDueSoon, 2},
      {"skipped once", missDueSoon, 1},
      {"skipped twice", missDueSoon, 0},
      {"third miss", missDueSoon, 4},
      {"skipped, answered", [&] {
         for (int i = 0; i < 4; ++i) {
           pipes.child.write(MsgHeader("a"));
           pipes.parent.ExpectAnswerSoon();
           pipes.parent.read(read, 1000);
         }
       }, 0},
      // Each find halves the back-off (4 to 2 to 1): the next miss skips twice as many.
      {"found twice", [&] {
         for (int i = 0; i < 2; ++i) {
           pipes.child.write(MsgHeader("a"));
           pipes.parent.ExpectAnswerSoon();
           pipes.parent.read(read, 1000);
         }
       }, 0},
      {"a miss after the finds", missDueSoon, 2},
      {"skipped again", missDueSoon, 1},
      {"skipped once more", missDueSoon, 0},
      {"read from what came with the header before", [&] {
         pipes.ChildSends("<a/><b/>");
         pipes.parent.read(read, 1000);
         pipes.parent.ExpectAnswerSoon();
         pipes.parent.read(read, 1000);
         EXPECT_EQ(read.Name(), "b");
         // Not due soon: no spin, so no miss.
         EXPECT_THROW(pipes.parent.read(read, 20), ChildWorker::Timeout);
       }, 0},
  };
  for (Step const& step : steps) {
    step.run();
    EXPECT_EQ(pipes.parent.SpinSkips(), step.skipsAfter) << step.name;
  }
}

// A stop requested while a wait due soon spins ends it at once, as it ends a sleeping wait.
TEST(PipeInterface, ARequestedStopEndsASpinningWait) {
  PipePair pipes;
  pipes.parent.SetSpinBeforeSleep(60'000'000'000);
  std::thread stopper([&] { pipes.parent.StopNotifier().RequestStop(); });
  pipes.parent.ExpectAnswerSoon();
  MsgHeader read;
  EXPECT_THROW(pipes.parent.read(read, 60000), ChildWorker::SelectSyscallFailed);
  stopper.join();
}

std::atomic<int> brokenPipeSignals{0};

TEST(PipeInterface, WritingToAClosedPeerIsPipeClosedWithoutASignal) {
  struct sigaction counting {};
  counting.sa_handler = [](int) { ++brokenPipeSignals; };
  struct sigaction previous {};
  ASSERT_EQ(sigaction(SIGPIPE, &counting, &previous), 0);
  PipePair pipes;
  pipes.child.close();
  EXPECT_THROW(pipes.parent.write(MsgHeader("die")), ChildWorker::PipeClosed);
  unsigned char const data[3] = {1, 2, 3};
  EXPECT_THROW(pipes.parent.write(3, data), ChildWorker::PipeClosed);
  EXPECT_EQ(brokenPipeSignals.load(), 0);
  sigaction(SIGPIPE, &previous, nullptr);
}

bool PipeSignalPending() {
  sigset_t pending;
  sigpending(&pending);
  return sigismember(&pending, SIGPIPE) == 1;
}

// A thread that blocks the signal itself keeps it blocked; the signal a failed write raised is
// taken back, one that was already waiting is left for the thread to take.
TEST(PipeInterface, WritingToAClosedPeerLeavesABlockingThreadsSignalsAsTheyWere) {
  sigset_t pipeOnly;
  sigemptyset(&pipeOnly);
  sigaddset(&pipeOnly, SIGPIPE);
  sigset_t previous;
  ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &pipeOnly, &previous), 0);
  PipePair pipes;
  pipes.child.close();
  EXPECT_THROW(pipes.parent.write(MsgHeader("die")), ChildWorker::PipeClosed);
  EXPECT_FALSE(PipeSignalPending());

  ASSERT_EQ(pthread_kill(pthread_self(), SIGPIPE), 0);
  ASSERT_TRUE(PipeSignalPending());
  unsigned char const data[3] = {1, 2, 3};
  EXPECT_THROW(pipes.parent.write(3, data), ChildWorker::PipeClosed);
  EXPECT_TRUE(PipeSignalPending());
  sigset_t mask;
  pthread_sigmask(SIG_BLOCK, nullptr, &mask);
  EXPECT_EQ(sigismember(&mask, SIGPIPE), 1);

  timespec const noWait{0, 0};
  EXPECT_EQ(sigtimedwait(&pipeOnly, nullptr, &noWait), SIGPIPE);
  EXPECT_FALSE(PipeSignalPending());
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

TEST(ErrorWithDebugInfo, NamesItsOriginTypeFileLineAndInfo) {
  ChildWorker::ProtocolError const fromChild(ChildWorker::kChild, "Worker.cpp", 42, "expected: config");
  EXPECT_EQ(fromChild.toString(),
            "from: CHILD type: ProtocolError file: Worker.cpp line: 42 debugInfo: expected: config");
  std::uint32_t const raisedOn = __LINE__ + 1;
  ChildWorker::WriteSyscallFailed const failed(ChildWorker::kParent, EPIPE, "die");
  EXPECT_EQ(failed.DebugInfo(), "errno " + std::to_string(EPIPE) + " (Broken pipe) data [die]");
  EXPECT_EQ(failed.TypeName(), "WriteSyscallFailed");
  EXPECT_EQ(failed.File(), "PipeInterfaceTest.cpp");
  EXPECT_EQ(failed.Line(), raisedOn);
  std::string const many(300, 'z');
  EXPECT_EQ(ChildWorker::ShortWriteInfo(300, 10, reinterpret_cast<unsigned char const*>(many.data())),
            "bytes attempted 300 bytes actual 10 data [" + std::string(128, 'z') + "]");
}

}  // namespace

}  // namespace pipe_interface_test
