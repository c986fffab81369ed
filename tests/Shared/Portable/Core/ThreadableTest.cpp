/*
 * Checks Threadable, an object whose Main runs on a thread, and ThreadableRef, which counts
 * references to it and deletes it with the last one. Job counts its runs and destructions, so the
 * tests can see how often Main ran and when the object went.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>

#include "Core/Interruption.h"
#include "Core/Threadable.h"

namespace threadable_test {

namespace {

std::atomic<int> g_destroyed{0};

class Job : public Threadable {
 public:
  explicit Job(bool throws) : m_throws(throws) {}
  ~Job() override { ++g_destroyed; }
  void Main() override {
    ++runs;
    if (m_throws) throw std::runtime_error("job failed");
  }
  std::atomic<int> runs{0};

 private:
  bool m_throws;
};

void WaitUntilFinished(ThreadableRef const& job) {
  while (!job.GetFinished()) MilliSecondSleep(1);
}

struct Ending {
  char const* name;
  bool throws;
};
void PrintTo(Ending const& e, std::ostream* out) { *out << e.name; }

class ThreadableEnding : public ::testing::TestWithParam<Ending> {};

TEST_P(ThreadableEnding, SetsFinishedAndRecordsAnEscapedException) {
  // The counter is shared between tests, so a test that reads it first sets it to zero.
  g_destroyed = 0;
  {
    ThreadableRef job(new Job(GetParam().throws));
    job.Run();
    // A second Run must not start Main again; the run count of 1 below shows this.
    job.Run();
    WaitUntilFinished(job);
    EXPECT_EQ(job->GetUnhandledException(), GetParam().throws);
    EXPECT_FALSE(job->GetTimeoutAbort());
    EXPECT_EQ(static_cast<Job*>(job.GetThreadable())->runs.load(), 1);
  }
  // Whichever of the test and the thread lets go last deletes the job.
  while (g_destroyed.load() == 0) MilliSecondSleep(1);
  EXPECT_EQ(g_destroyed.load(), 1);
}

INSTANTIATE_TEST_SUITE_P(Main, ThreadableEnding,
                         ::testing::Values(Ending{"Returns", false}, Ending{"Throws", true}),
                         [](auto const& info) { return std::string(info.param.name); });

TEST(ThreadableRef, NullReferenceCountsAsFinishedAndTimedOut) {
  ThreadableRef const none(nullptr);
  EXPECT_TRUE(none.GetFinished());
  EXPECT_TRUE(none.GetTimeoutAbort());
}

TEST(Threadable, ReferenceCountNeverGoesBelowZero) {
  // The job lives on the stack, so RemoveReference must only report 0 and not delete it. Deletion
  // is left to ThreadableRef.
  Job job(false);
  EXPECT_EQ(job.RemoveReference(), 0);
  EXPECT_EQ(job.AddReference(), 1);
  EXPECT_EQ(job.RemoveReference(), 0);
  EXPECT_EQ(job.RemoveReference(), 0);
}

TEST(ThreadableRef, LastCopyDeletesTheObject) {
  g_destroyed = 0;
  {
    ThreadableRef first(new Job(false));
    ThreadableRef second(first);
    first = ThreadableRef(nullptr);
    EXPECT_EQ(g_destroyed.load(), 0);
  }
  EXPECT_EQ(g_destroyed.load(), 1);
}

}  // namespace

}  // namespace threadable_test
