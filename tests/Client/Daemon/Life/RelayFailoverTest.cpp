// The running agent follows its relay: registered with the first of two relays (where it reports,
// fetches an on-demand query and begins an upload), it selects the second when the first stops in
// the middle of the upload, registers there, fetches a query, goes on with the upload where it
// stopped, gathers new content and reports its action's state there; a setting the
// site's action sends brings it back to the first, where the next query is fetched, and from then
// on nothing goes to the second. The reports of both relays together carry every sequence number
// once, in order: none was lost or sent twice on the way. Both relays carry the same stand-in
// relay's content, as two relays of one deployment do; which relay a request came through is its
// "Host" header.

#include <signal.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "tests/Client/Daemon/Faults/RoadScene.h"
#include "tests/Client/Daemon/Life/RelayFront.h"
#include "tests/support/Road/RoadRelay.h"

namespace agent_life {
namespace {

using test_relay::ActionMessage;
using test_relay::RecordedRequest;

constexpr std::uint32_t kRegisterCommand = 7;
constexpr std::uint32_t kQueryCommand = 23;
constexpr char kQueryPath[] = "/retrieve-query-content?query-id=";

class RelayFailover : public road_faults::RoadScene {
 protected:
  void SetUp() override {
    RoadScene::SetUp();
    m_relay->AnswerTLSOnHttpPort();
    m_first = std::make_unique<RelayFront>(m_relay->Address().httpPort);
    m_second = std::make_unique<RelayFront>(m_relay->Address().httpPort);
    // The relay holds every upload range after the first back while told to, as a relay that
    // went quiet in the middle of an upload.
    m_relay->Uploads().SetObserver([this](std::string const& name, std::uint64_t start) {
      std::unique_lock lock(m_uploadMutex);
      m_uploadName = name;
      if (start == 0) return;
      m_uploadHeld = m_holdUploads;
      m_uploadChanged.notify_all();
      m_uploadChanged.wait_for(lock, std::chrono::seconds(120), [this] { return !m_holdUploads; });
    });
  }
  void TearDown() override {
    ReleaseUploads();
    m_first.reset();
    m_second.reset();
    RoadScene::TearDown();
  }

  // Waits at most the limit, in 20 ms steps, for the condition; false when the agent ended.
  bool WaitFor(pid_t child, std::function<bool()> const& condition, std::chrono::seconds limit) {
    auto const deadline = road_faults::Clock::now() + limit;
    while (road_faults::Clock::now() < deadline) {
      if (condition()) return true;
      int status = 0;
      if (::waitpid(child, &status, WNOHANG) == child) {
        std::erase(m_children, child);
        ADD_FAILURE() << "the agent ended with status " << agent_run::ExitStatus(status)
                      << (WIFSIGNALED(status) ? " by signal " + std::to_string(WTERMSIG(status)) : std::string());
        return false;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }

  // The relay's requests from the index on that came through the front.
  std::vector<RecordedRequest> Through(RelayFront const& front, std::size_t from = 0) const {
    std::vector<RecordedRequest> const all = m_relay->Requests();
    std::vector<RecordedRequest> through;
    for (std::size_t i = from; i < all.size(); ++i)
      if (all[i].Header("host") == front.Host()) through.push_back(all[i]);
    return through;
  }
  // Paths compared as the relay matches them, in lower case.
  static std::string Lower(std::string text) {
    for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
  }
  static bool Has(std::vector<RecordedRequest> const& requests, std::string const& targetStart) {
    return std::any_of(requests.begin(), requests.end(),
                       [&](RecordedRequest const& r) { return Lower(r.target).rfind(Lower(targetStart), 0) == 0; });
  }
  bool ReachedThrough(RelayFront const& front, std::string const& targetStart, std::size_t from = 0) const {
    return Has(Through(front, from), targetStart);
  }
  // The relay's query command, repeated every two seconds as a relay repeats a notification the
  // agent may have missed (its worker paused while a selection ends), until the query is fetched
  // through the front or the limit passes.
  bool QueryFetchedThrough(pid_t child, RelayFront const& front, std::uint32_t id, std::size_t from,
                           std::chrono::seconds limit) {
    auto next = road_faults::Clock::now();
    return WaitFor(child, [&] {
      if (ReachedThrough(front, std::string(kQueryPath) + std::to_string(id), from)) return true;
      if (road_faults::Clock::now() >= next) {
        Notify(kQueryCommand, id);
        next = road_faults::Clock::now() + std::chrono::seconds(2);
      }
      return false;
    }, limit);
  }
  std::size_t RequestCount() const { return m_relay->Requests().size(); }
  // How often the client log holds the text.
  std::size_t LogCount(std::string const& text) const {
    std::string const log = ClientLog();
    std::size_t count = 0;
    for (std::size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++count;
    return count;
  }
  // How often a relay selection ended with a relay.
  std::size_t Selections() const { return LogCount("Relay selected:"); }
  // The relay's register command, repeated every two seconds until the agent begins a relay
  // selection: a command that arrives while a registration is under way is answered by that
  // registration's end, and a relay repeats its notifications.
  bool SelectionBegunOnRegisterCommand(pid_t child, std::chrono::seconds limit) {
    std::size_t const begun = LogCount("Beginning Relay Select");
    auto next = road_faults::Clock::now();
    return WaitFor(child, [&] {
      if (LogCount("Beginning Relay Select") > begun) return true;
      if (road_faults::Clock::now() >= next) {
        Notify(kRegisterCommand, 0);
        next = road_faults::Clock::now() + std::chrono::seconds(2);
      }
      return false;
    }, limit);
  }
  // Every request, where it came through, for a failure's message.
  std::string AllRequests() const {
    std::string all;
    for (RecordedRequest const& request : m_relay->Requests())
      all += request.method + " " + request.target.substr(0, 100) + " at " + request.Header("host") + "\n";
    return all;
  }
  // The reports that came through the front, as the relay reads them (the agent holds no client
  // certificate here, so they are not signed).
  std::vector<road::RoadReport> ReportsThrough(RelayFront const& front) const {
    std::vector<road::RoadReport> reports;
    for (RecordedRequest const& post : ReportPosts())
      if (post.Header("host") == front.Host()) reports.push_back(road::ReadReport(post.body, {}, nullptr, nullptr));
    return reports;
  }
  // The posts of reports, without those of query results, which share their program.
  std::vector<RecordedRequest> ReportPosts() const {
    std::vector<RecordedRequest> posts = m_reports->Posts();
    std::erase_if(posts, [](RecordedRequest const& post) {
      return Lower(post.Header("content-type")) != "application/x-zelnor-itclient-report";
    });
    return posts;
  }
  // The value of a report's head line "Name: value"; empty when the head has none.
  static std::string HeadValue(std::string const& text, std::string const& name) {
    std::size_t const head = std::min(text.find("\r\n\r\n"), text.size());
    for (std::size_t at = text.find(name + ": "); at < head; at = text.find(name + ": ", at + 1)) {
      if (at != 0 && text[at - 1] != '\n') continue;
      std::size_t const value = at + name.size() + 2;
      return text.substr(value, text.find("\r\n", value) - value);
    }
    return {};
  }
  // Where each report went, for a failure's message.
  std::string ReportHosts() const {
    std::string hosts;
    for (RecordedRequest const& post : m_reports->Posts()) hosts += post.target + " at " + post.Header("host") + "\n";
    return hosts;
  }

  void ReleaseUploads() {
    std::lock_guard const lock(m_uploadMutex);
    m_holdUploads = false;
    m_uploadChanged.notify_all();
  }
  bool UploadHeld() {
    std::lock_guard const lock(m_uploadMutex);
    return m_uploadHeld;
  }
  std::string UploadName() {
    std::lock_guard const lock(m_uploadMutex);
    return m_uploadName;
  }
  // The ranges ("{start},{end},{size}") of the upload posts that came through the front, from the
  // index on.
  std::vector<std::string> UploadRangesThrough(RelayFront const& front, std::size_t from) const {
    std::vector<std::string> ranges;
    for (RecordedRequest const& request : Through(front, from)) {
      if (request.method != "POST" || Lower(request.target).rfind(test_relay::RelayUploads::kProgram, 0) != 0) continue;
      for (auto const& [key, value] : test_relay::QueryPairs(request.target))
        if (key == "range") ranges.push_back(value);
    }
    return ranges;
  }
  // Whether the relay holds the whole upload, its last range having come through the front.
  bool UploadWholeThrough(RelayFront const& front, std::size_t from) {
    std::vector<std::string> const ranges = UploadRangesThrough(front, from);
    if (ranges.empty()) return false;
    std::string const size = ranges.back().substr(ranges.back().rfind(',') + 1);
    return std::to_string(m_relay->Uploads().Held(UploadName()).size()) == size;
  }

  std::unique_ptr<RelayFront> m_first;
  std::unique_ptr<RelayFront> m_second;
  std::mutex m_uploadMutex;
  std::condition_variable m_uploadChanged;
  bool m_holdUploads = true;
  bool m_uploadHeld = false;
  std::string m_uploadName;
};

TEST_F(RelayFailover, TheAgentMovesToTheSecondRelayAndBackAndEveryWorkerFollows) {
  // A file to archive, of random bytes so that the archive stays as large: five ranges.
  // The machine's paths are the machine's: the file set names it by its whole path.
  std::string const archived = m_root + "/srv/life/archived.bin";
  std::filesystem::create_directories(m_root + "/srv/life");
  {
    std::mt19937 random(227);
    std::string bytes(320 * 1024, '\0');
    for (char& byte : bytes) byte = char(random());
    std::ofstream(archived, std::ios::binary) << bytes;
  }
  WriteSettings({{"__RelayServer1", m_first->Url()},
                 {"__RelayServer2", m_second->Url()},
                 {"_ZLNClient_Report_MinimumInterval", "0"},
                 // An archive of the file as soon as the agent is registered, uploaded in ranges.
                 {"_ZLNClient_ArchiveManager_OperatingMode", "1"},
                 {"_ZLNClient_ArchiveManager_FileSet-life", archived},
                 {"_ZLNClient_UploadManager_ChunkSize", "65536"},
                 // Evaluation at full pace, so that new content is taken up within seconds.
                 {"_ZLNClient_Resource_WorkIdle", "100"},
                 {"_ZLNClient_Resource_SleepIdle", "10"},
                 // A failed registration is tried again within a second or two, not after the
                 // half minute to two minutes of the defaults (with their random spread).
                 {"_ZLNClient_Register_AttemptMinDelaySeconds", "1"},
                 {"_ZLNClient_Register_AttemptMaxDelaySeconds", "2"}});
  // Content to evaluate and report on from the start.
  PublishActions({ActionMessage(40, SiteURL(), "// first\r\n", "false")});
  pid_t const child = Launch({});
  auto const registered = [&](RelayFront const& front, std::size_t from) {
    return [&, from] { return ReachedThrough(front, test_relay::kRegistrationPath, from); };
  };
  auto const reported = [&](RelayFront const& front, std::size_t from) {
    return [&, from] { return ReachedThrough(front, test_relay::kReportPath, from); };
  };

  // On the first relay: registered, reported, and a query is fetched there.
  ASSERT_TRUE(WaitFor(child, registered(*m_first, 0), std::chrono::seconds(60))) << ClientLog();
  ASSERT_TRUE(WaitFor(child, reported(*m_first, 0), std::chrono::seconds(60))) << ReportHosts() << ClientLog();
  ASSERT_TRUE(QueryFetchedThrough(child, *m_first, 501, 0, std::chrono::seconds(60)))
      << AllRequests() << ClientLog();
  // The upload began there; the relay holds its second range back.
  ASSERT_TRUE(WaitFor(child, [&] { return UploadHeld(); }, std::chrono::seconds(60))) << AllRequests() << ClientLog();
  EXPECT_TRUE(Through(*m_second).empty()) << "nothing goes to the second relay yet";

  // The first relay stops, in the middle of the upload; told to register, the agent selects the
  // second.
  m_first->Stop();
  ReleaseUploads();
  std::size_t const left = RequestCount();
  std::size_t const before = Selections();
  ASSERT_TRUE(SelectionBegunOnRegisterCommand(child, std::chrono::seconds(60))) << ClientLog();
  // The selection tries the first relay again before it turns to the second.
  ASSERT_TRUE(WaitFor(child, registered(*m_second, left), std::chrono::seconds(90))) << ClientLog();
  ASSERT_TRUE(WaitFor(child, [&] { return Selections() > before; }, std::chrono::seconds(60))) << ClientLog();
  // The fast-query manager took the second relay's URLs: a query is fetched there.
  EXPECT_TRUE(QueryFetchedThrough(child, *m_second, 502, 0, std::chrono::seconds(60)))
      << AllRequests() << ClientLog();
  // The upload manager took the second relay's URL: the upload goes on there where it stopped,
  // and the relay holds the whole archive. A failed range starts the file again at 0, whose
  // answer names where the relay's bytes end: the ranges after it start past the two the first
  // relay took.
  EXPECT_TRUE(WaitFor(child, [&] { return UploadWholeThrough(*m_second, left); }, std::chrono::seconds(90)))
      << AllRequests() << ClientLog();
  std::vector<std::string> const resumed = UploadRangesThrough(*m_second, left);
  ASSERT_GE(resumed.size(), 2u) << AllRequests();
  for (std::size_t i = 1; i < resumed.size(); ++i)
    EXPECT_GE(std::stoull(resumed[i].substr(0, resumed[i].find(','))), 2u * 65536) << "sent again: " << resumed[i];
  // New content there: the agent gathers it through the second relay, runs its action (which
  // makes itself irrelevant) and reports its state to the second relay.
  std::string const second = ActionMessage(41, SiteURL(), "setting \"LifeSecond\"=\"ran\" on \"{now}\" for client\r\n",
                                           "not exists setting \"LifeSecond\" of client");
  PublishActions({ActionMessage(40, SiteURL(), "// first\r\n", "false"), second});
  NotifyNewContent();
  EXPECT_TRUE(WaitFor(child, [&] { return !road::ActionStatus(ReportsThrough(*m_second), 41).empty(); },
                      std::chrono::seconds(60)))
      << ReportHosts() << ClientLog();
  // It gathers there; the site's new action sets the relay setting, and the agent selects again:
  // the first relay, its primary, back by now.
  m_first->Restart();
  std::size_t const selections = Selections();
  PublishActions({ActionMessage(40, SiteURL(), "// first\r\n", "false"), second,
                  ActionMessage(42, SiteURL(),
                                "setting \"__RelayServer1\"=\"" + m_first->Url() + "\" on \"{now}\" for client\r\n")});
  std::size_t const gathering = RequestCount();
  NotifyNewContent();
  ASSERT_TRUE(WaitFor(child, [&] { return ReachedThrough(*m_second, "/cgi-bin/znenterprise/ZLNGatherMirror.exe", gathering); },
                      std::chrono::seconds(60)))
      << ClientLog();
  ASSERT_TRUE(WaitFor(child, registered(*m_first, gathering), std::chrono::seconds(90))) << ClientLog();
  // The selection is over once it names its relay; from then on the workers use the first relay.
  ASSERT_TRUE(WaitFor(child, [&] { return Selections() > selections; }, std::chrono::seconds(60))) << ClientLog();
  std::size_t const returned = RequestCount();
  ASSERT_TRUE(QueryFetchedThrough(child, *m_first, 503, returned, std::chrono::seconds(60)))
      << AllRequests() << ClientLog();

  // Nothing went to the second relay after the agent left it.
  std::vector<RecordedRequest> const late = Through(*m_second, returned);
  EXPECT_TRUE(late.empty()) << late.size() << " requests reached the second relay after the agent left it\n"
                            << AllRequests();
  ::kill(child, SIGTERM);
  EXPECT_EQ(Wait(child, std::chrono::seconds(20)), 0) << ClientLog();

  // Nothing was lost on the way: the reports of both relays, in the order posted, carry the
  // sequence numbers from 1 on without a gap or a repeat, each a full report or the differences
  // since the one before.
  std::vector<RecordedRequest> const posts = ReportPosts();
  ASSERT_FALSE(posts.empty()) << ReportHosts();
  for (std::size_t i = 0; i < posts.size(); ++i) {
    std::string const text = road::ReadReport(posts[i].body, {}, nullptr, nullptr).text;
    EXPECT_EQ(HeadValue(text, "ReportSequenceRangeEnd"), std::to_string(i + 1)) << ReportHosts();
    std::string const start = HeadValue(text, "ReportSequenceRangeStart");
    EXPECT_TRUE(start == "0" || start == std::to_string(i + 1)) << "report " << i + 1 << " starts at " << start;
  }
}

}  // namespace
}  // namespace agent_life
