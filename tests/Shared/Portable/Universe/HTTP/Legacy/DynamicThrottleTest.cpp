// A pool connection's dynamic throttle with the client's back channel: a client that writes
// arrival-time records with the client's own ArrivalTimeWriter while it receives, over a real
// socket pair, on a clock the test moves (10 s in steps of 1 ms, 5 ms each way), so that no scheduling of a busy
// machine changes the outcome. Reports of late arrival (the bytes coming in at a slow path's
// pace) slow the sender; prompt reports let it run at its maximum.

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <utility>

#include "Network/HTTP/Engine/ArrivalTimeWriter.h"
#include "Universe/HTTP/Legacy/WritingHTTPConnectionPool.h"
#include "tests/Shared/Portable/Universe/HTTP/Legacy/LegacyTestSupport.h"
#include "tests/Shared/Portable/Universe/HTTP/Throttle/ThrottleTestClock.h"

namespace dynamic_throttle_test {

using legacy_test::Pair;

// The way back to the server: what the client writes reaches the socket a latency later.
class DelayedWire : public DataReceiver {
 public:
  using DataReceiver::Receive;
  DelayedWire(int socket, throttle_test::ManualClock& clock) : m_socket(socket), m_clock(&clock) {}
  void Start() override {}
  void Receive(ConstData data) override {
    m_pending.emplace_back(m_clock->now + kLatency, std::string(reinterpret_cast<char const*>(data.begin()), data.size()));
  }
  void ReceiveEnd() override {}
  // Puts on the socket what is due.
  void Deliver() {
    while (!m_pending.empty() && m_pending.front().first <= m_clock->now) {
      legacy_test::SendAll(m_socket, m_pending.front().second);
      m_pending.pop_front();
    }
  }
  static constexpr TimeInterval kLatency = TimeInterval(5'000);

 private:
  int m_socket;
  throttle_test::ManualClock* m_clock;
  std::deque<std::pair<TimeMark, std::string>> m_pending;
};

bool Readable(int socket) {
  pollfd entry{socket, POLLIN, 0};
  return ::poll(&entry, 1, 0) > 0;
}

struct Outcome {
  std::uint64_t sent = 0;
  std::uint64_t received = 0;
  int milliseconds = 0;  // until the response was sent, or the whole run
  bool finished = false;
};

// What the connection sent in ten seconds to a client that reports every byte when it reads
// it, or (a slow pace in bytes per second) only as fast as a path of that pace would deliver.
Outcome Transfer(std::uint64_t slowPace) {
  constexpr std::uint64_t kMaximum = 2'000'000;  // bytes per second
  zn::HTTPServerConfiguration configuration;
  configuration.UseKeepAlive = false;
  configuration.SendBackChannel = true;
  throttle_test::ManualClock clock;
  Pair pair;
  auto request = legacy_test::Request(pair, configuration, HTTPMethod::GET, {{"x-zln-dynamic-enabled", "1"}});
  auto reader = std::make_unique<AsyncHTTPResponseReader>(
      HTTPResponse(200, UTF8Ref(std::string(12 * 1024 * 1024, 'd'))), ConstData());
  WritingHTTPConnection connection(request, std::move(reader), configuration, LoadThrottleSettings(request->headers, request->clientAddress),
                                   false, clock);
  connection.UpdateBandwidthThrottling(kMaximum, 0, 0, 0, {});

  DelayedWire wire(pair.peer, clock);
  ArrivalTimeWriter writer;
  writer(wire).Start();
  Outcome outcome;
  // The bytes read from the socket, each run with the time it arrives at the client: a latency
  // after it was sent, and with a slow pace no sooner than that pace delivers it.
  std::deque<std::pair<TimeMark, std::uint64_t>> inFlight;
  std::uint64_t reported = 0;
  TimeMark const start = clock.now;
  for (int tick = 0; tick < 10000 && !connection.IsClosed(); ++tick) {
    clock.Advance(1000);
    if (connection.WantsWrite(clock.now)) connection.Write(clock.now);
    char buffer[65536];
    ssize_t got = 0;
    while ((got = ::recv(pair.peer, buffer, sizeof buffer, MSG_DONTWAIT)) > 0) {
      outcome.received += static_cast<std::uint64_t>(got);
      TimeMark arrives = clock.now + DelayedWire::kLatency;
      if (slowPace != 0) {
        TimeMark const paced = start + TimeInterval(static_cast<std::int64_t>(outcome.received * 1'000'000 / slowPace));
        arrives = std::max(arrives, paced);
      }
      inFlight.emplace_back(arrives, outcome.received);
    }
    std::uint64_t arrived = reported;
    while (!inFlight.empty() && inFlight.front().first <= clock.now) {
      arrived = inFlight.front().second;
      inFlight.pop_front();
    }
    if (arrived > reported) {
      writer.ReceiveArrivalTime(reported, arrived - reported, clock.now - start);
      reported = arrived;
    }
    wire.Deliver();
    if (Readable(request->connection.Descriptor())) connection.Read(clock.now);
    outcome.milliseconds = tick + 1;
  }
  outcome.finished = connection.IsClosed();
  outcome.sent = connection.BytesWritten();
  return outcome;
}

TEST(DynamicThrottle, ReportsOfLateArrivalSlowTheSender) {
  std::uint64_t const whole = 12 * 1024 * 1024;
  Outcome const prompt = Transfer(0);
  Outcome const late = Transfer(50'000);
  SCOPED_TRACE("prompt: " + std::to_string(prompt.sent) + " bytes in " + std::to_string(prompt.milliseconds) +
               " ms, late: " + std::to_string(late.sent) + " bytes in " + std::to_string(late.milliseconds) + " ms");
  EXPECT_TRUE(prompt.finished) << "prompt reports let the whole response go, and the client's reports end it";
  EXPECT_GT(prompt.sent, whole);
  EXPECT_EQ(prompt.received, prompt.sent);
  EXPECT_GE(prompt.milliseconds, 6000) << "never beyond the maximum of 2,000,000 bytes a second";
  EXPECT_FALSE(late.finished);
  EXPECT_GT(late.sent, 250'000u) << "a slow client is slowed, not starved";
  EXPECT_LT(late.sent, 1'000'000u) << "held near the pace the reports give, 50,000 bytes a second";
}

}  // namespace dynamic_throttle_test
