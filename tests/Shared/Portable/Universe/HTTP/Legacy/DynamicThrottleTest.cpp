// The pool's dynamic throttle with the client's back channel: a client that writes arrival-time
// records with the client's own ArrivalTimeWriter while it receives. Reports of late arrival
// (bytes that came in at a slow pace) slow the sender; prompt reports let it run.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "Network/HTTP/Engine/ArrivalTimeWriter.h"
#include "Universe/HTTP/Legacy/WritingHTTPConnectionPool.h"
#include "tests/Shared/Portable/Universe/HTTP/Legacy/LegacyTestSupport.h"

namespace dynamic_throttle_test {

using legacy_test::Pair;

// Writes what it receives to the socket: the way back to the server.
class SocketSink : public DataReceiver {
 public:
  using DataReceiver::Receive;
  explicit SocketSink(int socket) : m_socket(socket) {}
  void Start() override {}
  void Receive(ConstData data) override {
    legacy_test::SendAll(m_socket, std::string(reinterpret_cast<char const*>(data.begin()), data.size()));
  }
  void ReceiveEnd() override {}

 private:
  int m_socket;
};

// The bytes a client received in the time, reporting each read when it happened or (with a
// slow pace, bytes per second) as if the bytes had come through a slow path, late.
std::uint64_t ReceivedWithReports(std::uint64_t slowPace, std::chrono::milliseconds time) {
  static legacy_test::TemporaryFolder const folder;
  std::string const path = folder.Path() + "/big.bin";
  if (!std::filesystem::exists(path)) std::ofstream(path, std::ios::binary) << std::string(16 * 1024 * 1024, 'd');
  zn::HTTPServerConfiguration configuration;
  configuration.UseKeepAlive = false;
  configuration.SendBackChannel = true;
  WritingHTTPConnectionPool pool(configuration);
  Pair pair;
  pool.SendFile(legacy_test::Request(pair, configuration, HTTPMethod::GET, {{"x-zln-dynamic-enabled", "1"}}),
                FileLocation(UTF8Ref(path)), false, false, false);

  std::atomic<bool> done{false};
  std::uint64_t received = 0;
  std::thread client([&] {
    SocketSink sink(pair.peer);
    ArrivalTimeWriter writer;
    writer(sink).Start();
    auto const start = std::chrono::steady_clock::now();
    std::uint64_t reported = 0;
    while (!done) {
      pollfd entry{pair.peer, POLLIN, 0};
      if (::poll(&entry, 1, 5) > 0) {
        char buffer[16384];
        ssize_t const got = ::recv(pair.peer, buffer, sizeof buffer, MSG_DONTWAIT);
        if (got <= 0) break;
        received += static_cast<std::uint64_t>(got);
      }
      std::int64_t const elapsed =
          std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count() + 1;
      // A slow path: bytes are reported as they would have arrived at its pace, late.
      std::uint64_t arrived = received;
      if (slowPace != 0) arrived = std::min<std::uint64_t>(received, static_cast<std::uint64_t>(elapsed) * slowPace / 1'000'000);
      if (arrived > reported) {
        writer.ReceiveArrivalTime(reported, arrived - reported, TimeInterval(elapsed));
        reported = arrived;
      }
    }
  });
  auto const end = std::chrono::steady_clock::now() + time;
  while (std::chrono::steady_clock::now() < end && pool.ConnectionCount() != 0) {
    SocketSet set;
    pool.AddSocketsForSelect(set);
    set.Select(TimeInterval(5'000));
    pool.PumpSockets(set, TimeMark::Now());
  }
  done = true;
  client.join();
  return received;
}

TEST(DynamicThrottle, ReportsOfLateArrivalSlowTheSender) {
  std::uint64_t const prompt = ReceivedWithReports(0, std::chrono::milliseconds(2500));
  std::uint64_t const late = ReceivedWithReports(50'000, std::chrono::milliseconds(2500));
  SCOPED_TRACE("prompt " + std::to_string(prompt) + " bytes, late " + std::to_string(late) + " bytes");
  EXPECT_GT(prompt, 1'000'000u) << "prompt reports let the sender run";
  EXPECT_LT(late, prompt / 4) << "late reports slow it";
  EXPECT_GT(late, 0u);
  EXPECT_LT(late, 300'000u) << "no faster than the pace the reports give, 50,000 bytes per second";
}

}  // namespace dynamic_throttle_test
