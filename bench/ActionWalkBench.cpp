// The action manager's walk of its relevant-action list: one service pass with an unlimited
// budget over 10,000 waiting actions on an action site, each held by a recorded reason whose
// re-test answers "unchanged", against a plain loop over the same items that fetches each
// notation and asks the same re-test. The walk adds only its checks of each item's flags and
// position, so it should stay within 1.5 times the loop.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Client/Actions/Manager/ClientBusyTracker.h"
#include "Client/Actions/Manager/Manager/ActionManager.h"
#include "Client/Actions/Manager/Manager/ActionReadiness.h"
#include "Client/Evaluation/ContentStore/AdviceList.h"
#include "Client/Evaluation/ContentStore/MessageFile.h"
#include "Client/Evaluation/ContentStore/MessageFlags.h"
#include "Client/Evaluation/ContentStore/NotationReference.h"
#include "Client/Settings/Options/OptionCache.h"
#include "Client/Settings/Preferences/AgentSettingStores.h"
#include "Client/Settings/Storage/StoragePath.h"
#include "Client/Sites/Store/Site.h"
#include "Files/SystemRoot.h"
#include "Inspectors/Portable/Contexts/Sites/SiteType.h"
#include "Network/URL/URL.h"
#include "bench/ContentStoreBenchParts.h"
#include "bench/PairedRatio.h"

namespace {

constexpr int kFiles = 10;
constexpr int kActionsPerFile = 1000;
constexpr std::int64_t kActions = std::int64_t(kFiles) * kActionsPerFile;
// A reason whose re-test asks nothing else: the action stays held.
constexpr std::uint8_t kHeldForGood = 237;

[[noreturn]] void Fail(char const* what) {
  std::fprintf(stderr, "ActionWalkBench: %s\n", what);
  std::abort();
}

std::string ActionFileText(int file) {
  std::string text = "Content-Type: multipart/digest; boundary=\"b\"\r\nSubject: site content\r\n\r\n";
  for (int i = 0; i < kActionsPerFile; ++i)
    text += "--b\r\nContent-Type: text/plain\r\nX-Corvane-Id: " + std::to_string(1 + file * kActionsPerFile + i) +
            "\r\nSubject: Action " + std::to_string(i) + "\r\n\r\n// a step\r\n";
  return text + "--b--\r\n";
}

// The action site's files read into the agent's advice list, every action complete, relevant,
// received in full and listed, its reason recorded.
struct Scene {
  Scene() {
    folder = std::filesystem::temp_directory_path() / ("ActionWalkBench." + std::to_string(::getpid()));
    std::filesystem::create_directories(folder / "storage");
    SystemRoot::Reset(folder.string());
    stores = std::make_unique<MacintoshPlatform::AgentSettingStores>();
    MacintoshPlatform::OptionCache::The().MarkForReload();
    StoragePath::SetStorageLocation(FileLocation(UTF8Ref((folder / "storage").string())));
    if (!StoragePath::Create()) Fail("no storage folder");
    MessageStorePorts::SetNotationStorage(&notations);
    site = Site::CreateSite(SiteType(std::string_view(">Master Action Site")),
                            URL(UTF8Ref("http://relay.example/cgi-bin/actionsite")), "BenchActions", "");
    if (site == nullptr) Fail("no action site");
    std::filesystem::create_directories(std::string(AsStringView(site->NotationFolder().Path())));
    AdviceList& list = AdviceList::TheAdviceList();
    for (int i = 0; i < kFiles; ++i) {
      std::string const path = (folder / ("actions" + std::to_string(i))).string();
      std::ofstream(path, std::ios::binary) << ActionFileText(i);
      files.push_back(new MessageFile(*site, FileLocation(UTF8Ref(path)), 0, Instant()));
      content_store_bench::EntryMaker maker(list, *files.back());
      if (!list.ReadAdviceFile(maker)) Fail("a file was not read");
    }
    manager.SetActionSite(site);
    for (std::uint32_t index = 0; index < list.EntryCount(); ++index) {
      MessageLocation& location = list.Entry(index);
      // Each file's own entry holds its messages.
      if (!location.Flag(kMessageLeaf)) continue;
      if (!location.Flag(kMessageComplete)) Fail("an action is not complete");
      location.SetRelevant(true, index, 0);
      location.SetBeenReceived();
      manager.AddRelevantAction(location, index, false);
      manager.FindRelevantActionInSet(index, location.Id())->constraint.Record(kHeldForGood);
    }
    if (std::int64_t(manager.RelevantActions().size()) != kActions) Fail("not every action is listed");
    // The first walk after start-up looks at urgent actions only; from the second on at all.
    manager.DoWork(0, kUnlimited, busy);
  }
  ~Scene() {
    AdviceList::ReleaseAll();
    std::filesystem::remove_all(folder);
  }
  static constexpr TimeInterval kUnlimited{std::int64_t(1) << 60};
  std::filesystem::path folder;
  std::unique_ptr<MacintoshPlatform::AgentSettingStores> stores;
  // The walk and the loop read the same notations, kept in memory.
  content_store_bench::NotationFactory notations;
  Site* site = nullptr;
  std::vector<MessageFile*> files;
  ActionManager manager;
  ClientBusyTracker busy;
};

Scene& TheScene() {
  static Scene scene;
  return scene;
}

// One pass: the whole list walked, nothing taken, the walk back at the head.
__attribute__((noinline)) std::int64_t Walk() {
  Scene& scene = TheScene();
  scene.manager.DoWork(0, Scene::kUnlimited, scene.busy);
  if (scene.manager.RunningAction() != nullptr || scene.manager.WalkPosition() != scene.manager.RelevantActions().begin())
    return -1;
  return std::int64_t(scene.manager.RelevantActions().size());
}

// Every item's notation fetched and its reason re-tested, nothing else.
__attribute__((noinline)) std::int64_t PlainLoop() {
  Scene& scene = TheScene();
  AdviceList& list = AdviceList::TheAdviceList();
  ManagerConstraintRecheck recheck(scene.manager);
  std::int64_t unchanged = 0;
  for (RelevantActionItem const& listed : scene.manager.RelevantActions()) {
    auto& item = const_cast<RelevantActionItem&>(listed);
    NotationReference notation(list.Entry(item.adviceIndex));
    if (item.constraint.ConstraintNotChanged(notation, item.adviceIndex, item.downloads, recheck)) ++unchanged;
  }
  return unchanged;
}

void BM_ActionWalk(benchmark::State& state) {
  TheScene();
  PairedRatio::Run(state, kActions, kActions, &Walk, &PlainLoop);
}
BENCHMARK(BM_ActionWalk)->Unit(benchmark::kMillisecond);

}  // namespace
