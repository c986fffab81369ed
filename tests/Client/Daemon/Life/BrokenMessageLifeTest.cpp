// One bad file costs one file: a site whose signed list vouches for twelve message files, one of
// which does not read as a message. The agent under test sets that file aside with a log line
// naming it and its cause, evaluates and reports the messages of the eleven others, and keeps
// its site and its service.

#include <signal.h>

#include <string>
#include <vector>

#include "tests/Client/Daemon/Faults/RoadScene.h"
#include "tests/support/Road/RoadRelay.h"

namespace agent_life {
namespace {

namespace fs = std::filesystem;
using test_relay::MessageFile;
using test_relay::Part;
using Clock = std::chrono::steady_clock;

constexpr int kFiles = 12;
constexpr int kBroken = 7;

std::string FileName(int n) { return "m" + std::string(n < 10 ? "0" : "") + std::to_string(n) + ".vkf"; }
std::uint64_t MessageId(int n) { return 100 + std::uint64_t(n); }

class BrokenMessage : public road_faults::RoadScene {
 protected:
  // A new version of the action site with the twelve files, the broken one as it stands.
  void PublishTwelve(std::string const& broken) {
    test_relay::SiteVersion version;
    version.version = m_actionSpec.versions.back().version + 1;
    for (int n = 1; n <= kFiles; ++n) {
      std::string const id = std::to_string(MessageId(n));
      std::string const bytes =
          n == kBroken ? broken
                       : SignedByOwner(MessageFile({Part({"Content-Type: text/plain", "X-Corvane-Id: " + id,
                                                          "Subject: message " + id, "X-Relevant-When: true"},
                                                         "message " + id)}));
      version.files[FileName(n)] = bytes;
    }
    m_actionSpec.versions.push_back(version);
    m_site = &m_relay->UpdateSite(m_actionSpec);
  }
  // The report texts the relay received; a signed one is read without its signature checked.
  std::vector<std::string> ReportTexts() const {
    std::vector<std::string> texts;
    for (test_relay::RecordedRequest const& post : m_reports->Posts())
      texts.push_back(road::ReadReport(post.body, {}, nullptr, nullptr).text);
    return texts;
  }
  // Whether a report lists the message among the relevant ones of its site ("+{id}" alone on
  // its line).
  bool Reported(std::uint64_t id) const {
    std::string const line = "+" + std::to_string(id);
    for (std::string const& text : ReportTexts()) {
      for (std::size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) {
        std::size_t const after = at + line.size();
        if ((at == 0 || text[at - 1] == '\n') && (after == text.size() || text[after] == '\r' || text[after] == '\n'))
          return true;
      }
    }
    return false;
  }
};

TEST_F(BrokenMessage, IsSetAsideAndTheElevenOthersAreEvaluatedAndReported) {
  // The owner signed it, but the file's content type breaks the MIME grammar: a control
  // character after its boundary.
  std::string content = MessageFile({Part({"Content-Type: text/plain", "X-Corvane-Id: 107", "Subject: message 107",
                                           "X-Relevant-When: true"},
                                          "message 107")});
  std::size_t const end = content.find("\r\n");
  ASSERT_NE(end, std::string::npos);
  content.insert(end, "\x01");
  PublishTwelve(SignedByOwner(content));
  WriteSettings();
  pid_t const child = Launch({});
  for (int n = 1; n <= kFiles; ++n) {
    if (n == kBroken) continue;
    ASSERT_TRUE(WaitForLog(child, "Relevant - message " + std::to_string(MessageId(n)), std::chrono::seconds(90)))
        << ClientLog();
  }
  ASSERT_TRUE(WaitForLog(child, "set aside the message file '" + FileName(kBroken) + "'", std::chrono::seconds(10)))
      << ClientLog();
  // The eleven reach the relay in a report.
  auto const deadline = Clock::now() + std::chrono::seconds(90);
  auto const allReported = [&] {
    for (int n = 1; n <= kFiles; ++n)
      if (n != kBroken && !Reported(MessageId(n))) return false;
    return true;
  };
  while (Clock::now() < deadline && !allReported()) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_TRUE(allReported()) << (ReportTexts().empty() ? std::string("no report") : ReportTexts().back());
  EXPECT_FALSE(Reported(MessageId(kBroken)));
  std::string const log = ClientLog();
  EXPECT_EQ(log.find("Relevant - message " + std::to_string(MessageId(kBroken))), std::string::npos) << log;
  // Setting the file aside cost no waiting on a file that is not there.
  EXPECT_EQ(log.find("failed for ForceMoveFile"), std::string::npos) << log;
  // The site and its service stay: the agent still runs and ends on its stop request alone.
  EXPECT_EQ(log.find("site deleted"), std::string::npos) << log;
  EXPECT_TRUE(fs::exists(SiteFolder() + "/" + FileName(1)));
  ::kill(child, SIGTERM);
  EXPECT_EQ(Wait(child, std::chrono::seconds(10)), 0) << ClientLog();
  EXPECT_NE(ClientLog().find("Client shutdown (Service manager stop request)"), std::string::npos) << ClientLog();
}

}  // namespace
}  // namespace agent_life
