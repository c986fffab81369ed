#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>

#include "Client/UIChannel/Pipes/UIPipes.h"

namespace {

std::string PipeFrame(std::string const& text) {
  std::uint32_t const length = std::uint32_t(text.size());
  return std::string(reinterpret_cast<char const*>(&length), sizeof length) + text;
}

void PutBytes(int to, std::string const& bytes) { ASSERT_EQ(write(to, bytes.data(), bytes.size()), ssize_t(bytes.size())); }

template <typename Condition>
bool EventuallyWithin(std::chrono::milliseconds limit, Condition condition) {
  auto const end = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

std::string RootName(PipeReader& reader) {
  std::unique_ptr<XMLElement const> const root = reader.GetFirstMessage();
  return root ? std::string(AsStringView(root->Name())) : "(none)";
}

class PipesTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, m_pair), 0); }
  void TearDown() override {
    if (m_pair[0] >= 0) close(m_pair[0]);
  }
  // The reader owns m_pair[1] once launched; the test writes on m_pair[0].
  int m_pair[2] = {-1, -1};
};

TEST_F(PipesTest, FramesSplitOrJoinedBecomeOneElementEach) {
  PipeReader reader;
  reader.LaunchReadThread(m_pair[1]);
  std::string const one = PipeFrame("<ClientToUI><A></A></ClientToUI>");
  for (char byte : one) PutBytes(m_pair[0], std::string(1, byte));
  PutBytes(m_pair[0], PipeFrame("<B></B>") + PipeFrame("<C>text</C>"));
  std::string big = "<D>" + std::string(5000, 'y') + "</D>";  // read in 2048-byte pieces
  PutBytes(m_pair[0], PipeFrame(big));
  ASSERT_TRUE(EventuallyWithin(std::chrono::seconds(5), [&] { return !reader.ThreadFinished() && reader.HasMessages(); }));
  std::vector<std::string> names;
  ASSERT_TRUE(EventuallyWithin(std::chrono::seconds(5), [&] {
    while (reader.HasMessages()) names.push_back(RootName(reader));
    return names.size() >= 4;
  }));
  EXPECT_EQ(names, (std::vector<std::string>{"ClientToUI", "B", "C", "D"}));
  reader.Abort();
  EXPECT_TRUE(EventuallyWithin(std::chrono::seconds(2), [&] { return reader.ThreadFinished(); }));
}

TEST_F(PipesTest, AbortWakesAWaitingReaderAtOnce) {
  PipeReader reader;
  reader.LaunchReadThread(m_pair[1]);
  PutBytes(m_pair[0], PipeFrame("<A></A>"));
  ASSERT_TRUE(EventuallyWithin(std::chrono::seconds(5), [&] { return reader.HasMessages(); }));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(reader.ThreadFinished());
  auto const start = std::chrono::steady_clock::now();
  reader.Abort();
  EXPECT_TRUE(EventuallyWithin(std::chrono::milliseconds(100), [&] { return reader.ThreadFinished(); }))
      << std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_EQ(RootName(reader), "A");
}

struct EndRow {
  char const* name;
  std::string bytes;
};
void PrintTo(EndRow const& row, std::ostream* out) { *out << row.name; }

class PipeReaderEnds : public ::testing::TestWithParam<EndRow> {};

// Each input ends the reader thread, with nothing queued from the bad frame.
TEST_P(PipeReaderEnds, TheThreadFinishes) {
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
  PipeReader reader;
  reader.LaunchReadThread(pair[1]);
  PutBytes(pair[0], GetParam().bytes);
  shutdown(pair[0], SHUT_WR);
  EXPECT_TRUE(EventuallyWithin(std::chrono::seconds(5), [&] { return reader.ThreadFinished(); }));
  EXPECT_FALSE(reader.HasMessages());
  close(pair[0]);
}

std::string Length(std::uint32_t value) { return std::string(reinterpret_cast<char const*>(&value), 4); }

INSTANTIATE_TEST_SUITE_P(Inputs, PipeReaderEnds,
                         ::testing::Values(EndRow{"NoElement", PipeFrame("just text")},
                                           EndRow{"EndsInsideALength", std::string("\x05\x00", 2)},
                                           EndRow{"EndsInsideABody", Length(10) + "<A/>"},
                                           EndRow{"AboveSixtyFourMebibytes", Length(64u * 1024 * 1024 + 1)}),
                         [](auto const& info) { return std::string(info.param.name); });

// An input that fails to read (not merely ends) ends the reader too.
TEST(PipeReaderErrorTest, AReadErrorEndsTheThread) {
  int const folder = open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(folder, 0);
  PipeReader reader;
  reader.LaunchReadThread(folder);
  EXPECT_TRUE(EventuallyWithin(std::chrono::seconds(5), [&] { return reader.ThreadFinished(); }));
}

TEST_F(PipesTest, WriterSendsFramesAndAnAbortedOneDropsItsQueue) {
  PipeWriter writer;
  writer.LaunchWriteThread(m_pair[1]);
  SendToClient(writer, "<UIToClient><X></X></UIToClient>");
  UISender batch(writer);
  batch.Writer().BeginElement("Ping").EndElement();
  batch.SendBatch();
  std::string got;
  char buffer[4096];
  ASSERT_TRUE(EventuallyWithin(std::chrono::seconds(5), [&] {
    ssize_t const n = recv(m_pair[0], buffer, sizeof buffer, MSG_DONTWAIT);
    if (n > 0) got.append(buffer, std::size_t(n));
    return got.size() >= 36 + 4;
  }));
  EXPECT_EQ(got.substr(0, 36), PipeFrame("<UIToClient><X></X></UIToClient>"));
  std::string const second = got.substr(36);
  ASSERT_GE(second.size(), 4u);
  std::uint32_t length = 0;
  std::memcpy(&length, second.data(), 4);
  ASSERT_TRUE(EventuallyWithin(std::chrono::seconds(5), [&] {
    ssize_t const n = recv(m_pair[0], buffer, sizeof buffer, MSG_DONTWAIT);
    if (n > 0) got.append(buffer, std::size_t(n));
    return got.size() >= 40 + length;
  }));
  std::string const document = got.substr(40, length);
  EXPECT_EQ(document, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ClientToUI>\n\t<Ping></Ping>\n</ClientToUI>");

  writer.Abort();
  for (int i = 0; i < 5; ++i) SendToClient(writer, "<late/>");
  EXPECT_TRUE(EventuallyWithin(std::chrono::seconds(2), [&] { return writer.ThreadFinished(); }));
  ssize_t const after = recv(m_pair[0], buffer, sizeof buffer, MSG_DONTWAIT);
  EXPECT_LE(after, 0) << "an aborted writer wrote " << after << " bytes";
}

}  // namespace
