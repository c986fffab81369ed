// A flood of command datagrams at the running agent from a host that is not its relay: the
// agent's gathers stay a few, and the relay's own command after the flood is handled at once.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "tests/Client/Daemon/Faults/RoadScene.h"

namespace road_faults {
namespace {

constexpr char kGatherProgram[] = "/cgi-bin/znenterprise/ZLNGatherMirror.exe";

std::size_t Gathers(test_relay::TestRelay const& relay) {
  std::size_t count = 0;
  for (test_relay::RecordedRequest const& request : relay.Requests()) count += request.target.rfind(kGatherProgram, 0) == 0;
  return count;
}

std::string Datagram11(std::uint32_t sequence, std::uint32_t id, std::uint32_t argument, std::uint32_t argument2) {
  std::string bytes = "ZLN11";
  for (std::uint32_t value : {sequence, id, argument, argument2})
    for (int shift = 24; shift >= 0; shift -= 8) bytes += static_cast<char>((value >> shift) & 0xFF);
  return bytes + "DONE";
}

using FloodedListener = RoadScene;

TEST_F(FloodedListener, AHundredThousandDatagramsFromAnotherHostCostAFewGathersAndTheRelaysCommandIsHandled) {
  WriteSettings();
  pid_t const child = Launch({});
  ASSERT_TRUE(WaitForLog(child, "Successful Synchronization with site 'actionsite' (version 1)", std::chrono::seconds(90)))
      << ClientLog();
  ASSERT_TRUE(WaitForLog(child, "Entering Service Loop.", std::chrono::seconds(30))) << ClientLog();
  std::size_t const before = Gathers(*m_relay);

  int const flooder = ::socket(AF_INET, SOCK_DGRAM, 0);
  ASSERT_GE(flooder, 0);
  sockaddr_in from{};
  from.sin_family = AF_INET;
  ::inet_pton(AF_INET, "127.0.0.2", &from.sin_addr);
  if (::bind(flooder, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0) {
    ::close(flooder);
    GTEST_SKIP() << "no second loopback address to send from";
  }
  sockaddr_in const to = test_relay::LoopbackAddress(m_listenPort);
  // Refreshes and gathers by hash, every one with numbers of its own.
  for (std::uint32_t i = 0; i < 100'000; ++i) {
    std::string const datagram = Datagram11(1'000'000 + i, i % 2 == 0 ? 4 : 9, i, i * 7);
    ::sendto(flooder, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr const*>(&to), sizeof to);
  }
  ::close(flooder);

  // The relay's command, right after: handled within 5 s. The agent's socket may still be full of
  // the flood when the first copy comes (a datagram is then lost, as any may be), so the relay
  // repeats it, as relays do, every quarter of a second.
  // Alone it is handled within 5 s; the bound is wider for a run beside the whole suite under
  // the sanitizers, where the agent drains the flood from its socket many times slower.
  auto const deadline = Clock::now() + std::chrono::seconds(30);
  auto handled = [&] { return ClientLog().find("ResendReport command received") != std::string::npos; };
  while (!handled() && Clock::now() < deadline) {
    Notify(12, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
  }
  EXPECT_TRUE(handled()) << ClientLog();
  // What the flood got through was taken before it: its gathers are counted now.
  EXPECT_LE(Gathers(*m_relay) - before, 3u) << ClientLog();
  ::kill(child, SIGTERM);
  EXPECT_EQ(Wait(child, std::chrono::seconds(10)), 0);
}

}  // namespace
}  // namespace road_faults
