// A lying relay costs one download, never the disk: the agent program under test fetches through
// the stand-in relay's mirror bodies longer than they should be (endless, longer than the size
// the action declares, behind a redirect), on the prefetch road and with "download now as". Each
// download fails at its bound with its reason, and nothing of the bodies stays on disk.

#include <signal.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/Client/Daemon/Faults/RoadScene.h"

namespace agent_life {
namespace {

namespace fs = std::filesystem;
using test_relay::ActionMessage;

std::size_t Count(std::string const& text, std::string const& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
  return count;
}

// The bytes the regular files under the folder hold, and the largest of them.
struct DiskUse {
  std::uint64_t total = 0;
  std::uint64_t largest = 0;
  std::string largestPath;
};
DiskUse DiskUseOf(std::string const& folder) {
  DiskUse use;
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(folder, error); !error && it != fs::recursive_directory_iterator();
       it.increment(error)) {
    std::error_code ignored;
    if (!it->is_regular_file(ignored)) continue;
    std::uint64_t const size = it->file_size(ignored);
    use.total += size;
    if (size > use.largest) {
      use.largest = size;
      use.largestPath = it->path().string();
    }
  }
  return use;
}

// What each endless body may send at most: far past every bound, and bounded itself.
constexpr std::uint64_t kEndlessBytes = std::uint64_t(48) << 20;

class LongBodies : public road_faults::RoadScene {
 protected:
  // The prefetch line of an action whose mirror file is answered with the fault; the declared
  // size is 30,000 bytes.
  std::string FaultyPrefetch(std::uint64_t actionId, test_relay::DownloadFault const& fault) {
    std::string const expected(30000, 'x');
    std::string const line = ServeDownload(actionId, "tool.bin", expected, expected);
    m_relay->Downloads().SetFault(MirrorPath(actionId, "1"), fault);
    return line;
  }
  static std::string MirrorPath(std::uint64_t actionId, std::string const& name) {
    return std::string(test_relay::RelayDownloads::kMirror) + "/" + std::to_string(actionId) + "/" + name;
  }
  static test_relay::DownloadFault Endless(char const* contentRange = nullptr) {
    test_relay::DownloadFault fault;
    fault.endless = true;
    fault.endlessBytes = kEndlessBytes;
    if (contentRange != nullptr) fault.contentRange = contentRange;
    return fault;
  }
  static test_relay::DownloadFault Redirect(std::string const& to) {
    test_relay::DownloadFault fault;
    fault.redirectTo = to;
    return fault;
  }
  // An endless file of the mirror under the action's folder, and a file that redirects to it.
  std::string EndlessFile(std::uint64_t actionId) {
    std::string const path = m_relay->Downloads().AddActionFile(actionId, "endless", "endless body ");
    m_relay->Downloads().SetFault(path, Endless());
    return path;
  }
  std::string RedirectingFile(std::uint64_t actionId, std::string const& to) {
    std::string const path = m_relay->Downloads().AddActionFile(actionId, "moved", "unused");
    m_relay->Downloads().SetFault(path, Redirect(to));
    return path;
  }
  std::string DownloadNow(std::string const& name, std::string const& path) const {
    return "download now as " + name + " " + m_relay->HttpBase() + path + "\r\n";
  }
  bool Asked(std::string const& path) const { return !m_relay->Downloads().Requests(path).empty(); }
};

TEST_F(LongBodies, FailTheirDownloadAtTheBoundOnBothRoadsAndLeaveNothingOnDisk) {
  // The prefetch road: an endless body, one whose range claims the declared size, a redirect to
  // an endless body. The run-time road: an endless body and a redirect to one.
  std::string const prefetchEndless = FaultyPrefetch(31, Endless());
  std::string const prefetchLonger = FaultyPrefetch(32, Endless("bytes 0-29999/30000"));
  std::string const prefetchRedirect = FaultyPrefetch(33, Redirect(EndlessFile(33)));
  std::string const nowEndless = DownloadNow("got34.bin", EndlessFile(34));
  std::string const nowRedirect = DownloadNow("got35.bin", RedirectingFile(35, EndlessFile(35)));
  auto const marker = [&](std::uint64_t id) {
    return "folder create \"" + SiteFolder() + "/ran-" + std::to_string(id) + "\"\r\n";
  };
  PublishActions({ActionMessage(31, SiteURL(), prefetchEndless + marker(31)),
                  ActionMessage(32, SiteURL(), prefetchLonger + marker(32)),
                  ActionMessage(33, SiteURL(), prefetchRedirect + marker(33)),
                  ActionMessage(34, SiteURL(), nowEndless + marker(34)),
                  ActionMessage(35, SiteURL(), nowRedirect + marker(35))});
  // A body without a declared size may take 1 MB; a failed download is not tried again.
  WriteSettings({{"_ZLNClient_Download_UnsizedLimitMB", "1"}, {"_ZLNClient_Download_RetryLimit", "0"}});
  pid_t const child = Launch({});

  for (std::uint64_t const id : {34u, 35u}) {
    ASSERT_TRUE(WaitForLog(child, "(action:" + std::to_string(id) + ") ending action", std::chrono::seconds(90)))
        << ClientLog();
  }
  for (std::uint64_t const id : {31u, 32u, 33u}) {
    ASSERT_TRUE(WaitForLog(child, "(action:" + std::to_string(id) + ") JobFailed", std::chrono::seconds(90)))
        << ClientLog();
  }
  ::kill(child, SIGTERM);
  EXPECT_EQ(Wait(child, std::chrono::seconds(10)), 0);
  std::string const log = ClientLog();

  // Every body was asked for.
  for (std::uint64_t const id : {31u, 32u, 33u}) EXPECT_TRUE(Asked(MirrorPath(id, "1"))) << id;
  for (std::uint64_t const id : {33u, 34u, 35u}) EXPECT_TRUE(Asked(MirrorPath(id, "endless"))) << id;
  // The run-time downloads failed with their reason; no action went on past its download.
  EXPECT_EQ(Count(log, "Command succeeded download now as"), 0u) << log;
  EXPECT_EQ(Count(log, "bytes the caller allows"), 2u) << log;
  for (std::uint64_t const id : {31u, 32u, 33u, 34u, 35u}) {
    EXPECT_FALSE(fs::exists(SiteFolder() + "/ran-" + std::to_string(id))) << id;
  }
  for (char const* name : {"got34.bin", "got35.bin"}) {
    EXPECT_FALSE(fs::exists(SiteFolder() + "/__Download/" + name)) << name;
  }
  // Nothing of the bodies stays: the agent's whole data folder is far smaller than one of them,
  // and no file in it is longer than the 30,000 bytes of a declared download.
  DiskUse const use = DiskUseOf(Data());
  EXPECT_LT(use.total, kEndlessBytes / 4) << use.largestPath;
  for (auto it = fs::recursive_directory_iterator(Data()); it != fs::recursive_directory_iterator(); ++it) {
    std::string const path = it->path().string();
    bool const download = path.find("__Download") != std::string::npos || path.find("_tmp") != std::string::npos;
    if (download && it->is_regular_file()) EXPECT_LE(it->file_size(), 30000u) << path;
  }
}

}  // namespace
}  // namespace agent_life
