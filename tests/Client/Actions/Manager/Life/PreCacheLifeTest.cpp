// The pre-cache stage in the whole agent, against the stand-in relay: an action held by its
// constraints has its download fetched ahead of them, and a group whose members fetch their
// shared file under a small pre-cache disk limit removes one member's pre-cached copy to make
// room, logs it, and fetches it again when that member's turn comes. What is
// read is what an operator sees: the client log, the relay's mirror requests, the folders.

#include <signal.h>

#include <string>
#include <vector>

#include "tests/Client/Daemon/Faults/RoadScene.h"

namespace pre_cache_life {
namespace {

using road_faults::RoadScene;
using test_relay::ActionMessage;
using test_relay::GroupMessage;
namespace fs = std::filesystem;

class PreCacheLife : public RoadScene {
 protected:
  // The relay's GETs of the action's ordinal file 1 from its mirror.
  std::size_t MirrorGets(std::uint64_t actionId) const {
    std::string const path = std::string(test_relay::RelayDownloads::kMirror) + "/" + std::to_string(actionId) + "/1";
    return m_relay->Downloads().Requests(path).size();
  }
  std::string Downloads(std::uint64_t actionId) const {
    return Data("/__ZLNData/__Global/__Download/actionsite/" + std::to_string(actionId));
  }
  std::string Tree() const {
    std::string text;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(Data("/__ZLNData/__Global/__Download"), error);
         !error && it != fs::recursive_directory_iterator(); it.increment(error))
      text += it->path().string() + "\n";
    for (test_relay::RecordedRequest const& request : m_relay->Requests()) text += request.target + "\n";
    return text;
  }
  void Stop(pid_t child) {
    ::kill(child, SIGTERM);
    EXPECT_EQ(Wait(child, std::chrono::seconds(10)), 0);
  }
};

// Held by its activation constraint, the action still has its file fetched into its download
// folder; it never starts.
TEST_F(PreCacheLife, AHeldActionsDownloadIsFetchedAheadOfItsConstraints) {
  std::string const bytes(6000, 'p');
  PublishActions({ActionMessage(31, SiteURL(), ServeDownload(31, "tool.bin", bytes, bytes) + "folder create ran-31\r\n",
                                "true", {},
                                {"X-Zelnor-Minimum-Required-Client-Version: 7.0",
                                 "Action-Download-During-PreCacheStage: 1", "Action-Activation-Constraint: false"})});
  WriteSettings();
  pid_t const child = Launch({});
  // The file reaches the job's named folder in the evaluation that has its hash proved, which
  // then tests the constraints; a stop ends that pass first.
  bool const fetched = WaitUntil([&] { return fs::exists(Downloads(31) + "/named/tool.bin"); }, std::chrono::seconds(120));
  Stop(child);
  ASSERT_TRUE(fetched) << ClientLog() << Tree();
  std::string const log = ClientLog();
  EXPECT_NE(log.find("(action:31) Submitting download request"), std::string::npos) << log;
  EXPECT_EQ(log.find("(action:31) starting action"), std::string::npos) << log;
  EXPECT_EQ(MirrorGets(31), 1u);
  EXPECT_TRUE(agent_run::ReadAll(Downloads(31) + "/named/tool.bin") == bytes);
  EXPECT_FALSE(fs::exists(SiteFolder() + "/ran-31"));
}

// Two members of a group fetch the same file; the pre-cache disk limit holds one copy only, so
// the second member's transfer removes the first member's pre-cached copy, which is logged for
// that member and fetched again when its turn comes. (The group's walk is followed to its first
// member's run; the second member may start before the stop.)
TEST_F(PreCacheLife, AGroupsMembersSharingTheLimitRemoveAndFetchAgainWhatTheyShare) {
  std::string const bytes(700 * 1024, 's');
  std::vector<std::string> members;
  for (std::uint64_t const id : {41u, 42u})
    members.push_back(ActionMessage(id, SiteURL(),
                                    ServeDownload(id, "shared.bin", bytes, bytes) + "folder create ran-" +
                                        std::to_string(id) +
                                        "\r\nfolder create \"origin-{origin corvane id of action}\"\r\n",
                                    "true", {}, {"X-Action-Component-Type: Group SubAction"}));
  PublishActions({GroupMessage(40, {"Action-Download-During-PreCacheStage: 1"}, members)});
  WriteSettings({{"_ZLNClient_Download_PreCacheStageDiskLimitMB", "1"},
                 {"_ZLNClient_Download_PreCacheStageContinueWhenDiskLimited", "1"}});
  pid_t const child = Launch({});
  bool const ran = WaitForLog(child, "Command succeeded folder create ran-41", std::chrono::seconds(120));
  // While its commands run, the running member is the current action, with the message it came
  // from as its origin.
  bool const origin = ran && WaitUntil([&] { return fs::is_directory(SiteFolder() + "/origin-30"); },
                                     std::chrono::seconds(30));
  Stop(child);
  std::string const log = ClientLog();
  ASSERT_TRUE(ran) << log << Tree();
  std::string const removed = "(group:40,action41) Removed pre-cached files due to setting.";
  std::size_t const removedAt = log.find(removed);
  ASSERT_NE(removedAt, std::string::npos) << log;
  // Both members' files were fetched ahead, the first one's removed for the second's, logged once
  // the second's was in, and fetched again at the first member's turn, which then ran.
  EXPECT_LT(log.find("(group:40,action42) Submitting download request"), removedAt) << log;
  EXPECT_NE(log.find("(group:40,action41) Submitting download request", removedAt), std::string::npos) << log;
  EXPECT_LT(removedAt, log.find("(group:40,action41) starting sub action")) << log;
  EXPECT_EQ(MirrorGets(41), 2u);
  EXPECT_EQ(MirrorGets(42), 1u);
  EXPECT_TRUE(fs::is_directory(SiteFolder() + "/ran-41"));
  EXPECT_TRUE(origin) << log;
  EXPECT_FALSE(fs::exists(Downloads(41) + "/removed"));
  // The second member's file stays where its job left it until that member's turn, which comes
  // after the first member's end and takes it.
  std::size_t const second = log.find("(group:40,action42) starting sub action");
  if (second == std::string::npos)
    EXPECT_TRUE(fs::exists(Downloads(42) + "/named/shared.bin"));
  else
    EXPECT_LT(log.find("(group:40,action41) ending sub action"), second) << log;
}

}  // namespace
}  // namespace pre_cache_life
