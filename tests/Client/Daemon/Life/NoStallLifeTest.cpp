// No stall holds the main thread: beside ten message files that the evaluation sets aside (their
// messages are never relevant) the action site holds an action that cannot run (an unknown
// command) before a good one. The broken action fails at once with its reason; the good one
// completes soon after it became relevant, and the agent ends on its stop request.

#include <signal.h>

#include <string>
#include <vector>

#include "tests/Client/Daemon/Faults/RoadScene.h"

namespace agent_life {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using test_relay::ActionMessage;
using test_relay::MessageFile;
using test_relay::Part;
using test_relay::SourceMessage;

// Generous: only a stall (ten seconds for each set-aside file, minutes for a broken action)
// passes it.
constexpr auto kCompletionBound = std::chrono::seconds(45);

class NoStall : public road_faults::RoadScene {
 protected:
  // The action file and ten files of never relevant messages, signed by the owner; `round`
  // changes their bytes.
  void Publish(std::string const& actions, int round = 1) {
    test_relay::SiteVersion version;
    version.version = m_actionSpec.versions.back().version + 1;
    version.files[road_faults::kActionsFile] = actions;
    for (int n = 1; n <= 10; ++n) {
      std::string const id = std::to_string(200 + n);
      version.files["quiet" + std::to_string(n) + ".vkf"] = SignedByOwner(
          MessageFile({Part({"Content-Type: text/plain", "X-Corvane-Id: " + id, "Subject: quiet message " + id,
                             "X-Relevant-When: false"},
                            "never relevant, round " + std::to_string(round))}));
    }
    m_actionSpec.versions.push_back(version);
    m_site = &m_relay->UpdateSite(m_actionSpec);
  }
  // Waits for the text in the client log; the time it was first seen.
  bool WaitFor(pid_t child, std::string const& text, std::chrono::seconds limit, Clock::time_point& seen) {
    if (!WaitForLog(child, text, limit)) return false;
    seen = Clock::now();
    return true;
  }
};

TEST_F(NoStall, ABrokenActionFailsAtOnceAndTheGoodOneCompletes) {
  std::string const good = "folder create made-by-good\r\n";
  Publish(SignedByOwner(MessageFile({SourceMessage(),
                                     ActionMessage(41, SiteURL(), "frobnicate the widget\r\n" + good),
                                     ActionMessage(42, SiteURL(), good,
                                                   "not exists folder \"" + SiteFolder() + "/made-by-good\"")})));
  WriteSettings();
  pid_t const child = Launch({});
  Clock::time_point relevant;
  Clock::time_point completed;
  ASSERT_TRUE(WaitFor(child, "Relevant - road action 42", std::chrono::seconds(90), relevant)) << ClientLog();
  ASSERT_TRUE(WaitFor(child, "Command succeeded folder create", kCompletionBound + std::chrono::seconds(5), completed))
      << ClientLog();
  EXPECT_LT(completed - relevant, kCompletionBound) << ClientLog();
  EXPECT_TRUE(fs::is_directory(SiteFolder() + "/made-by-good")) << ClientLog();

  // The set-aside files change with the next version, beside a new good action: taking them
  // back costs no waiting either.
  std::string const next = "folder create made-by-next\r\n";
  Publish(SignedByOwner(MessageFile({SourceMessage(),
                                     ActionMessage(43, SiteURL(), next,
                                                   "not exists folder \"" + SiteFolder() + "/made-by-next\"")})),
          2);
  NotifyNewContent();
  ASSERT_TRUE(WaitFor(child, "Relevant - road action 43", std::chrono::seconds(60), relevant)) << ClientLog();
  ASSERT_TRUE(WaitFor(child, "Command succeeded folder create made-by-next", kCompletionBound + std::chrono::seconds(5),
                      completed))
      << ClientLog();
  EXPECT_LT(completed - relevant, kCompletionBound) << ClientLog();
  ::kill(child, SIGTERM);
  EXPECT_EQ(Wait(child, std::chrono::seconds(30)), 0) << ClientLog();
  std::string const log = ClientLog();
  // The broken action failed on its own, with its reason, and ran none of its lines.
  std::size_t const failed = log.find("(action:41) Unknown action command.");
  ASSERT_NE(failed, std::string::npos) << log;
  EXPECT_LT(failed, log.find("(action:42) starting action")) << log;
  EXPECT_EQ(log.find("(action:41) starting action"), std::string::npos) << log;
  EXPECT_NE(log.find("side line file quiet1.vkf"), std::string::npos) << log;
  EXPECT_EQ(log.find("Relevant - quiet message"), std::string::npos) << log;
  EXPECT_EQ(log.find("failed for ForceMoveFile"), std::string::npos) << log;
}

}  // namespace
}  // namespace agent_life
