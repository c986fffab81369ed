/*
 * Drives ScopedTimer through a replaced log sink and checks the lines it writes on entry and exit.
 * Each test installs its own sink, lets timers go out of scope and then reads the recorded pairs
 * of log name and message. Where the exact duration matters, the timer gets a clock that reads a
 * global number the test moves.
 */
#include "ClientUI/ScopedTimer.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "Client/Logging/LogService/LogStreamHandler.h"

namespace {

// Records what reaches the logs it writes.
class TimingSink : public LogSink {
 public:
  explicit TimingSink(bool writesTiming) : m_writesTiming(writesTiming) {}
  // "debug" has a writer in both settings, so a test can turn the timing log off and still see the
  // indentation of ordinary lines.
  bool HasWriter(std::string_view logName) const override {
    return logName == "debug" || (m_writesTiming && logName == "timing");
  }
  void Write(std::string_view logName, std::string_view message) override {
    written.emplace_back(std::string(logName), std::string(message));
  }
  std::vector<std::pair<std::string, std::string>> written;

 private:
  bool m_writesTiming;
};

// Swaps the log sink for one scope and puts back the one SetLogSink returned. The sink isn't
// owned: declare it before this object, so that it is still alive when the old sink returns.
class SinkInstalled {
 public:
  explicit SinkInstalled(LogSink* sink) : m_before(SetLogSink(sink)) {}
  ~SinkInstalled() { SetLogSink(m_before); }

 private:
  LogSink* m_before;
};

// The clock is passed as a plain function and can't capture, so its time is global. Set it before
// the timer is made.
std::int64_t g_timerMicroseconds = 0;
TimeMark TimerClock() { return TimeMark(g_timerMicroseconds); }

TEST(ScopedTimerTest, TheElapsedTimeIsWholeMillisecondsRoundedDown) {
  TimingSink sink(true);
  SinkInstalled const installed(&sink);
  g_timerMicroseconds = 1'000'000;
  {
    ScopedTimer const timer(UTF8Ref("sort"), &TimerClock);
    // 2,900 microseconds are 2.9 ms; rounding to the nearest would log 3, rounding down logs 2.
    g_timerMicroseconds += 2'900;
  }
  ASSERT_EQ(sink.written.size(), 2u);
  EXPECT_EQ(sink.written[0], std::make_pair(std::string("timing"), std::string("Entering sort")));
  EXPECT_EQ(sink.written[1], std::make_pair(std::string("timing"), std::string("Exiting sort (2 ms)")));
}

TEST(ScopedTimerTest, NestedTimersAreIndented) {
  TimingSink sink(true);
  SinkInstalled const installed(&sink);
  {
    ScopedTimer const outer("outer");
    {
      std::string const name = "inner";
      ScopedTimer const inner{ConstData(std::string_view(name))};
      LogStreamHandler(UTF8Ref("debug"), true) << "work";
    }
  }
  std::vector<std::string> texts;
  for (auto const& entry : sink.written) texts.push_back(entry.second);
  ASSERT_EQ(texts.size(), 5u);
  EXPECT_EQ(texts[0], "Entering outer");
  EXPECT_EQ(texts[1], "  Entering inner");
  EXPECT_EQ(texts[2], "    work");
  // These timers get no test clock, so their milliseconds vary and just the start of the line is
  // compared.
  EXPECT_EQ(texts[3].rfind("  Exiting inner (", 0), 0u) << texts[3];
  EXPECT_EQ(texts[4].rfind("Exiting outer (", 0), 0u) << texts[4];
}

TEST(ScopedTimerTest, WithoutATimingWriterNothingIsWrittenAndTheDepthReturns) {
  TimingSink sink(false);
  SinkInstalled const installed(&sink);
  {
    ScopedTimer const timer("quiet");
    LogStreamHandler(UTF8Ref("debug"), true) << "inside";
  }
  LogStreamHandler(UTF8Ref("debug"), true) << "after";
  ASSERT_EQ(sink.written.size(), 2u);
  // The indentation grows by two spaces even though the timer wrote nothing, and is gone again
  // once it ends.
  EXPECT_EQ(sink.written[0].second, "  inside");
  EXPECT_EQ(sink.written[1].second, "after");
}

}  // namespace
