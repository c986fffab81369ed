// The transfer-rate floor: the window-by-window judgement on its own, and the request engine
// cutting a trickling reply short as it cuts a stalled one.

#include <gtest/gtest.h>

#include <chrono>
#include <ostream>
#include <string>
#include <vector>

#include "Files/FileStrings.h"
#include "Files/TemporaryLocations.h"
#include "Network/HTTP/AuthenticationHandler.h"
#include "Network/HTTP/Engine/HttpRequestEngine.h"
#include "Network/HTTP/HeaderHandler.h"
#include "Network/HTTP/TransferRateFloor.h"
#include "ScriptedHttpServer.h"

namespace rate_floor_test {

TimeMark At(std::int64_t ms) { return TimeMark(ms * 1000); }

struct Reading {
  std::int64_t ms;
  std::uint64_t total;
  bool passes;
};

struct WatchCase {
  char const* name;
  TransferRateFloor floor;
  std::vector<Reading> readings;
};

void PrintTo(WatchCase const& c, std::ostream* out) { *out << c.name; }

class RateWatch : public ::testing::TestWithParam<WatchCase> {};

// Each reading is seen in turn; the expected answer is given beside it.
TEST_P(RateWatch, JudgesEachWholeWindow) {
  WatchCase const& c = GetParam();
  TransferRateWatch watch(c.floor);
  for (Reading const& r : c.readings) {
    EXPECT_EQ(watch.Observe(r.total, At(r.ms)), r.passes) << c.name << " at " << r.ms << " ms, " << r.total;
  }
}

TransferRateFloor Floor(std::uint64_t bytes, std::int64_t windowMs) {
  return TransferRateFloor{bytes, TimeInterval::FromMilliseconds(windowMs)};
}

INSTANTIATE_TEST_SUITE_P(
    TransferRateFloor, RateWatch,
    ::testing::Values(
        WatchCase{"NoFloorNeverFails", TransferRateFloor{}, {{0, 1, true}, {100'000, 1, true}, {900'000, 2, true}}},
        WatchCase{"AZeroWindowSetsNoFloor", Floor(100, 0), {{0, 1, true}, {10'000, 1, true}}},
        // Until the first byte nothing is judged: that wait is the read time-out's.
        WatchCase{"NothingYetIsNotJudged", Floor(100, 1000), {{0, 0, true}, {5000, 0, true}, {5500, 1, true},
                                                              {6400, 1, true}, {6500, 1, false}}},
        // The window's end is judged at or after its length, not before.
        WatchCase{"TooFewAtTheWindowsEnd", Floor(100, 1000), {{0, 10, true}, {999, 99, true}, {1000, 99, false}}},
        // Exactly the floor's bytes (counted from the window's start) pass, and the next window
        // starts where the last one was judged.
        WatchCase{"TheFloorItselfPasses", Floor(100, 1000), {{0, 10, true}, {1000, 110, true}, {1999, 150, true},
                                                             {2000, 209, false}}},
        WatchCase{"EachWindowCountsItsOwnBytes", Floor(100, 1000), {{0, 1, true}, {1000, 500, true},
                                                                    {2000, 599, false}}},
        WatchCase{"ASteadyTransferPasses", Floor(100, 1000), {{0, 1, true}, {1000, 200, true}, {2000, 400, true},
                                                              {3000, 600, true}, {3500, 601, true}}}),
    [](auto const& info) { return std::string(info.param.name); });

TEST(TransferRateFloor, TheFailureSaysHowFewBytesInHowLong) {
  EXPECT_EQ(TransferRateWatch(Floor(16384, 60'000)).FailureText(),
            "transfer too slow: fewer than 16384 bytes arrived in 60 seconds");
  EXPECT_EQ(TransferRateWatch(Floor(1000, 1000)).FailureText(),
            "transfer too slow: fewer than 1000 bytes arrived in 1 second");
  EXPECT_EQ(TransferRateWatch(Floor(50, 500)).FailureText(),
            "transfer too slow: fewer than 50 bytes arrived in 500 milliseconds");
}

using zln_test::ScriptedHttpServer;
using zln_test::ScriptedReply;

struct TrickleCase {
  char const* name;
  TransferRateFloor floor;
  HttpRequestResult result;
  char const* detail;
};

void PrintTo(TrickleCase const& c, std::ostream* out) { *out << c.name; }

class TrickledReply : public ::testing::TestWithParam<TrickleCase> {
 protected:
  void SetUp() override { SetHttpWatchdogGrace({TimeInterval::FromMilliseconds(500), TimeInterval::FromSeconds(2)}); }
  void TearDown() override { SetHttpWatchdogGrace({}); }
};

// The server sends one byte of its 100-byte body every 20 ms, about 50 bytes a second, each
// piece well within the read time-out.
TEST_P(TrickledReply, IsCutShortBelowTheFloorOnly) {
  TrickleCase const& c = GetParam();
  std::vector<std::string> pieces{"HTTP/1.0 200 OK\r\nContent-Length: 100\r\n\r\n"};
  for (int i = 0; i < 100; ++i) pieces.push_back(std::string(1, char('a' + i % 26)));
  ScriptedHttpServer server({{pieces, ScriptedReply::After::Close}});
  TemporaryFileLocation destination;
  HeaderHandler handler(nullptr, UTF8Ref("Test"));
  handler.rateFloor = c.floor;
  AuthenticationHandler auth(UTF8Ref(""), UTF8Ref(""), UTF8Ref(""), UTF8Ref(""), UTF8Ref(""), UTF8Ref(""), 0, false,
                             false, OnlyIPV4, UTF8Ref(""));
  GetStopAdapter stop;
  std::int32_t status = -1;
  CopiedUString<UTF8> detail;
  auto const started = std::chrono::steady_clock::now();
  HttpRequestResult const result = commonHttpRequestWithProgress(
      HttpMethodGET, URL(UTF8Ref("http://127.0.0.1:" + std::to_string(server.Port()) + "/file")), auth, FileLocation(),
      destination.Location(), handler, &status, TimeInterval::FromSeconds(1), nullptr, stop, nullptr, &detail);
  auto const took = std::chrono::steady_clock::now() - started;
  EXPECT_EQ(result, c.result);
  EXPECT_EQ(std::string(AsStringView(detail.Ref())), c.detail);
  if (c.result != 0) {
    // Cut within about one window, long before the 100 bytes would have come in.
    EXPECT_LT(took, std::chrono::milliseconds(1500));
    EXPECT_LT(ReadFileIntoRawString(destination.Location()).size(), 100u);
  } else {
    EXPECT_EQ(ReadFileIntoRawString(destination.Location()).size(), 100u);
  }
}

INSTANTIATE_TEST_SUITE_P(
    HttpRequestEngine, TrickledReply,
    ::testing::Values(TrickleCase{"UnderTheFloor", Floor(100, 500), -28,
                                  "transfer too slow: fewer than 100 bytes arrived in 500 milliseconds"},
                      TrickleCase{"AboveTheFloor", Floor(5, 500), 0, ""},
                      TrickleCase{"WithoutAFloor", TransferRateFloor{}, 0, ""}),
    [](auto const& info) { return std::string(info.param.name); });

}  // namespace rate_floor_test
