// The arrival-time reader (records, wraps, split records, other versions, a round trip through
// the client's writer) and the throttle log's penalty lines, summaries and end line.

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "Network/HTTP/Engine/ArrivalTimeWriter.h"
#include "Universe/HTTP/Throttle/ArrivalTimeMaker.h"
#include "Universe/HTTP/Throttle/DynamicThrottleLog.h"

namespace arrival_time_and_log_test {

using Record = std::tuple<std::uint64_t, std::uint64_t, std::int64_t>;

// Keeps each delivered record as offset, size and microseconds, and counts starts and ends so a
// test can see that they were passed on.
class Records : public ArrivalTimeReceiver {
 public:
  void Start() override { ++starts; }
  void ReceiveArrivalTime(std::uint64_t offset, std::uint64_t size, TimeInterval arrival) override {
    got.emplace_back(offset, size, arrival.Microseconds());
  }
  void ReceiveEnd() override { ++ends; }
  std::vector<Record> got;
  int starts = 0;
  int ends = 0;
};

// Joins the received pieces into one string, so tests compare the whole output however it was
// divided.
class Text : public DataReceiver {
 public:
  using DataReceiver::Receive;
  void Start() override { ++starts; }
  void Receive(ConstData data) override {
    text += MakeString(data);
    ++pieces;
  }
  void ReceiveEnd() override { ++ends; }
  std::string text;
  int starts = 0, ends = 0, pieces = 0;
};

// Builds a string byte by byte, which keeps zero bytes that would end a string literal. Taking
// ints lets values above 127 be listed without a narrowing error.
std::string Bytes(std::initializer_list<int> bytes) {
  std::string s;
  for (int b : bytes) s += char(b);
  return s;
}

TEST(ArrivalTimeMaker, ReadsARecord) {
  Records records;
  ArrivalTimeMaker maker(records);
  // The stream is a version byte 0 followed by 8-byte records: a 4-byte size and a 4-byte time,
  // both big-endian. Here 0x1000 is 4096 bytes and 0x2710 is 10000 microseconds. The offset isn't
  // sent; it is the sum of the sizes before the record.
  StartReceiveAndEnd(maker, ConstData(Bytes({0, 0, 0, 0x10, 0, 0, 0, 0x27, 0x10})));
  EXPECT_EQ(records.got, std::vector<Record>{Record(0, 4096, 10000)});
  EXPECT_EQ(records.starts, 1);
  EXPECT_EQ(records.ends, 1);
}

// Only the low 32 bits of a time are sent. When 200 follows 4294967000, the reader takes the step
// back as one wrap and adds 2^32, giving 4294967496.
TEST(ArrivalTimeMaker, TimesThatStepBackCountAWrap) {
  Records records;
  ArrivalTimeMaker maker(records);
  // 4294967000 = 0xFFFFFED8.
  StartReceiveAndEnd(maker, ConstData(Bytes({0, 0, 0, 0, 1, 0xFF, 0xFF, 0xFE, 0xD8, 0, 0, 0, 2, 0, 0, 0, 200})));
  EXPECT_EQ(records.got, (std::vector<Record>{Record(0, 1, 4294967000), Record(1, 2, (std::int64_t(1) << 32) + 200)}));
}

TEST(ArrivalTimeMaker, ARecordSplitOverTwoPiecesArrivesOnceWhenComplete) {
  Records records;
  ArrivalTimeMaker maker(records);
  maker.Start();
  std::string const stream = Bytes({0, 0, 0, 1, 0, 0, 0, 0, 5});
  // The first piece ends inside the size field, after the version and three bytes, so the reader
  // must hold these until the other five arrive.
  maker.Receive(ConstData(stream.substr(0, 4)));
  EXPECT_TRUE(records.got.empty());
  maker.Receive(ConstData(stream.substr(4)));
  EXPECT_EQ(records.got, std::vector<Record>{Record(0, 256, 5)});
  // Three bytes cannot complete a record, so the end of the stream drops them.
  maker.Receive(ConstData(Bytes({0, 0, 0})));
  maker.ReceiveEnd();
  EXPECT_EQ(records.got.size(), 1u);
}

TEST(ArrivalTimeMaker, AnotherVersionDeliversNothing) {
  Records records;
  ArrivalTimeMaker maker(records);
  maker.Start();
  // An empty piece must not be taken for the version; the byte 1 that follows is the first one
  // read.
  maker.Receive(ConstData());
  maker.Receive(ConstData(Bytes({1, 0, 0, 0, 1, 0, 0, 0, 5})));
  // The version is read once per stream, so the leading 0 here doesn't turn delivery back on.
  maker.Receive(ConstData(Bytes({0, 0, 0, 1, 0, 0, 0, 0, 5})));
  EXPECT_TRUE(records.got.empty());
  // A new stream reads its version again.
  maker.Start();
  maker.Receive(ConstData(Bytes({0, 0, 0, 0, 7, 0, 0, 0, 9})));
  EXPECT_EQ(records.got, std::vector<Record>{Record(0, 7, 9)});
}

// What the client's writer writes, the reader reads back, piece boundaries anywhere.
TEST(ArrivalTimeMaker, ReadsBackWhatTheWriterWrites) {
  Text wire;
  ArrivalTimeWriter writer;
  writer(wire);
  writer.Start();
  std::vector<Record> sent;
  std::uint64_t offset = 0;
  // Starts 7296 microseconds below 2^32, so with steps of 700 the twelfth record is the first to
  // pass it and the round trip covers a wrap.
  std::int64_t time = 4294960000;
  for (std::uint64_t i = 0; i < 40; ++i) {
    std::uint64_t const size = 1000 + i * 37;
    writer.ReceiveArrivalTime(offset, size, TimeInterval(time));
    sent.emplace_back(offset, size, time);
    offset += size;
    time += 700;
  }
  writer.ReceiveArrivalTime(1, 5, TimeInterval(1));  // not at the expected offset: not written
  // Pieces of 1 to 9 bytes split the version and the 8-byte records at different places; 9 holds
  // the version and one whole record. The reader is new for each size because it keeps state
  // between pieces.
  for (std::size_t piece = 1; piece <= 9; ++piece) {
    Records records;
    ArrivalTimeMaker maker(records);
    maker.Start();
    for (std::size_t at = 0; at < wire.text.size(); at += piece) maker.Receive(ConstData(wire.text.substr(at, piece)));
    ASSERT_EQ(records.got.size(), sent.size()) << piece;
    for (std::size_t i = 0; i < sent.size(); ++i) EXPECT_EQ(records.got[i], sent[i]) << i;
  }
}

// A debt in microseconds, and whether the log is expected to write a line for it.
struct PenaltyCase {
  std::int64_t fixed, decaying;
  bool line;
};

void PrintTo(PenaltyCase const& c, std::ostream* os) { *os << c.fixed << " " << c.decaying; }

class PenaltyLines : public ::testing::TestWithParam<PenaltyCase> {};

TEST_P(PenaltyLines, AreWrittenFromOneSecondOn) {
  Text out;
  DynamicThrottleLog log(&out);
  log.LogStart();
  // Remembers where the start line ends, so that only the penalty lines are compared.
  std::size_t const before = out.text.size();
  TimeDebt const debt{GetParam().fixed, GetParam().decaying};
  log.LogSendPenalty(debt, 10);
  log.LogUnsentPenalty(debt, 11);
  log.LogInTransitPenalty(debt, 12);
  log.LogLatenessPenalty(debt, 13, -5);
  log.LogStallingPenalty(debt);
  std::string const lines = out.text.substr(before);
  if (!GetParam().line) {
    EXPECT_EQ(lines, "");
    return;
  }
  // Copies the text into a string within this statement, while the temporary that holds it still
  // exists.
  std::string const d = std::string(TimeDebtToString(debt).Content().AsStringView());
  EXPECT_EQ(lines, "\t\t\t\t\tpenalty " + d + " for 10 sent\n" + "\t\t\t\t\tpenalty " + d + " for 11 left unsent\n" +
                       "\t\t\t\t\tpenalty " + d + " for 12 still in transit\n" + "\t\t\t\t\tpenalty " + d +
                       " for 13 late by -5\n" + "\t\t\t\t\tpenalty " + d + " for stalling\n");
}

// A line needs at least 1000000 in one part, with the sign ignored. The parts are judged
// separately: 999999 twice stays silent although the sum is nearly two seconds.
INSTANTIATE_TEST_SUITE_P(Debts, PenaltyLines,
                         ::testing::Values(PenaltyCase{999999, 999999, false}, PenaltyCase{1000000, 0, true},
                                           PenaltyCase{0, 1000000, true}, PenaltyCase{-1000000, 0, true},
                                           PenaltyCase{0, -999999, false}, PenaltyCase{0, -1000000, true}));

// The decaying part is written with an explicit plus or its own minus, and left out when zero.
// INT64_MIN is included because it has no positive counterpart in 64 bits.
TEST(TimeDebtText, WritesTheDecayingPartBySign) {
  EXPECT_EQ(TimeDebtToString({250000, 1200000}).Content().AsStringView(), "250000 +1200000");
  EXPECT_EQ(TimeDebtToString({5, -3}).Content().AsStringView(), "5 -3");
  EXPECT_EQ(TimeDebtToString({7, 0}).Content().AsStringView(), "7");
  EXPECT_EQ(TimeDebtToString({INT64_MIN, INT64_MIN}).Content().AsStringView(),
            "-9223372036854775808 -9223372036854775808");
  EXPECT_EQ(AccumulatedTimeDebtToString({1, 2, -3}).Content().AsStringView(), "1 +2 -3");
  EXPECT_EQ(AccumulatedTimeDebtToString({1, 2, 0}).Content().AsStringView(), "1 +2");
  // A zero middle part is still written when a third part follows, so that -3 can't be read as the
  // second part.
  EXPECT_EQ(AccumulatedTimeDebtToString({1, 0, -3}).Content().AsStringView(), "1 +0 -3");
  EXPECT_EQ(AccumulatedTimeDebtToString({1, 0, 0}).Content().AsStringView(), "1");
}

TEST(DynamicThrottleLog, EndsWithTheMegabytesSent) {
  Text out;
  DynamicThrottleLog log(&out);
  log.LogStart();
  EXPECT_EQ(out.text, "\n---Transfer started---\n");
  for (std::uint64_t i = 0; i < 5; ++i) log.LogSend(DataBurst{i * 1048576, 1048576, std::int64_t(i)});
  // Brings the total to one byte less than 6 * 1048576, which shows that the megabytes are rounded
  // down to 5.
  log.LogSend(DataBurst{5 * 1048576, 1048575, 6});
  log.LogEnd();
  std::string const end = "\n---Transfer ended.  5 megabytes sent.---\n";
  ASSERT_GE(out.text.size(), end.size());
  EXPECT_EQ(out.text.substr(out.text.size() - end.size()), end);
  EXPECT_EQ(out.starts, 1);
  EXPECT_EQ(out.ends, 1);
}

TEST(DynamicThrottleLog, WritesASummaryEveryFiveSeconds) {
  Text out;
  DynamicThrottleLog log(&out);
  log.LogStart();
  log.LogBandwidthChange(Bandwidth::FromBytesPerSecond(2000));
  log.LogCapacityChange(777);
  log.LogLatencyChange(1234);
  // Far too small for a penalty line of its own, yet it still appears in the summary as 3 +4.
  log.LogSendPenalty({3, 4}, 1);
  int summaries = 0;
  auto count = [&] {
    int n = 0;
    for (std::size_t at = out.text.find("Output rate"); at != std::string::npos; at = out.text.find("Output rate", at + 1)) ++n;
    return n;
  };
  // Sends 1000 bytes each second from 0 to 20 seconds. The send at 0 brings no summary; the ones
  // at 5, 10, 15 and 20 seconds do.
  for (std::int64_t t = 0; t <= 20'000'000; t += 1'000'000) {
    log.LogSend(DataBurst{std::uint64_t(t / 1000), 1000, t});
  }
  summaries = count();
  EXPECT_EQ(summaries, 4);  // at 5, 10, 15 and 20 seconds
  // 1000 Bps is 5000 bytes over five seconds, and 50% relates it to the bandwidth of 2000 logged
  // above.
  EXPECT_NE(out.text.find("5000000\n\tOutput rate: 1000 Bps (50%)"), std::string::npos) << out.text;
  EXPECT_NE(out.text.find("\n\tBandwidth estimate: 2000 Bps"), std::string::npos);
  EXPECT_NE(out.text.find("\n\tLatency estimate:   1234 microseconds"), std::string::npos);
  EXPECT_NE(out.text.find("\n\tCapacity estimate:  777 bytes"), std::string::npos);
  EXPECT_NE(out.text.find("\n\tPenalty for sending:     3 +4\n"), std::string::npos) << out.text;
  // A kind of penalty that was never logged is still listed, as 0.
  EXPECT_NE(out.text.find("\n\t            lateness:    0\n"), std::string::npos);
}

}  // namespace arrival_time_and_log_test
