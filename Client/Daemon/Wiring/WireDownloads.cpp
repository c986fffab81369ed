/*
 * Connects the client download manager and the job threads to the agent's other managers. The
 * install sets plug-ins and folders through the same port that AgentDownloadFolders hands to
 * start-up, then registers the sinks and services. What it registers are plain addresses, so the
 * adapters behind them are function-local statics. While downloads run, the manager can ask
 * through the activity adapter whether the action behind a download is still wanted.
 */
#include "Client/Daemon/Wiring/WireDownloads.h"

#include <cstdint>

#include "Client/Actions/Manager/Manager/ActionManager.h"
#include "Client/Actions/Manager/Manager/ActionReadiness.h"
#include "Client/Daemon/ControlManager/ControlManager.h"
#include "Client/Daemon/Startup/Initialize.h"
#include "Client/Downloads/ClientDownloadTrust.h"
#include "Client/Downloads/ClientManager/ClientDownloadManager.h"
#include "Client/Downloads/ClientManager/Services/ClientDownloadServices.h"
#include "Client/Downloads/DownloadList/VerifyHash.h"
#include "Client/Downloads/Jobs/JobThread.h"
#include "Client/Downloads/Plugins/ClientDownloadPluginManager.h"
#include "Client/Downloads/RelayQueries/RelayQueries.h"
#include "Client/Downloads/RelayQueries/RelayQueryControl.h"
#include "Client/Evaluation/ContentStore/AdviceList.h"
#include "Client/Evaluation/ContentStore/MessageFlags.h"
#include "Client/Evaluation/ContentStore/MessageLocation.h"
#include "Client/Kintra/Statistics/KintraPrefetchStatistics.h"
#include "Client/Settings/Storage/StoragePath.h"

namespace {

// Whether a download's action is still wanted: the action itself is a listed relevant action,
// or a listed multiple-action group holds it as one of its sub-actions.
class ActionManagerActivity final : public ActionActivityPort {
 public:
  // Tries the cheap case first: the lookup reports a missing action by throwing, so a normal
  // return already means active. Only after RelevantActionNotFound are the groups searched for a
  // sub-action with this ID.
  bool ActionOrParentIsActive(std::uint64_t actionId) override {
    ActionManager& manager = ActionManager::The();
    try {
      manager.FindRelevantActionInSet(actionId);
      return true;
    } catch (RelevantActionNotFound const&) {
    }
    AdviceList& list = manager.Advice();
    std::uint32_t const count = list.EntryCount();
    for (RelevantActionItem const& item : manager.RelevantActions()) {
      // A stop request ends the search early with false, so during shutdown false can also mean
      // that the search was not finished.
      if (ControlManager::The().GetStopRequest()) return false;
      // The item's index is checked against the count before the list is touched with it; items
      // outside the list and those that lead no group are passed over.
      if (item.adviceIndex >= count || !list.IsMultiActionGroupLeader(item.adviceIndex)) continue;
      MessageLocation const& leader = list.Entry(item.adviceIndex);
      if (!leader.Flag(kMessageComplete) || leader.File() == nullptr || !AdviceList::IsActionSite(*leader.File()))
        continue;
      // The loop has no limit of its own: an index at or beyond count marks the end of the group.
      // With count 10 and lookups giving 5, 6 and 10 for n = 0, 1 and 2, entries 5 and 6 are
      // compared and the third lookup ends it.
      for (std::uint32_t n = 0;; ++n) {
        std::uint32_t const index = FindSubActionAdviceListIndex(list, item.adviceIndex, n);
        if (index >= count) break;
        MessageLocation const& member = list.Entry(index);
        // A matching ID is not enough; an entry without the complete flag is passed over and the
        // search goes on.
        if (member.Id() == actionId && member.Flag(kMessageComplete)) return true;
      }
    }
    return false;
  }
};

// The client download manager's folders and plug-ins. The plug-ins are read again only while no
// job exists, so that a job keeps the plug-ins it started with (a cancelled job whose thread has
// not ended yet still reads safely: the map is replaced whole).
class ClientDownloadFolders final : public DownloadFoldersPort {
 public:
  void SetStoragePath(FileLocation const& folder) override { ClientDownloadManager::The().SetStoragePath(folder); }
  void SetCacheLoc(FileLocation const& folder) override { ClientDownloadManager::The().SetCacheLoc(folder); }
  void SetKintraCacheLoc(FileLocation const& folder) override {
    ClientDownloadManager::The().SetKintraCacheLoc(folder);
  }
  void InitializePlugins(FileLocation const& folder) override {
    ClientDownloadManager& manager = ClientDownloadManager::The();
    // The request is dropped, not postponed, and the caller is not told. The new folder is read
    // only if this is called again while no job is active.
    if (manager.ExistsActiveJob()) return;
    manager.Plugins().Initialize(folder);
  }
};

// What the install hands out; they live as long as the process.
struct DownloadAdapters {
  ActionManagerActivity activity;
  ControlManagerStop stop;
  ClientDownloadKintra kintra;
  KintraPrefetchStatistics statistics;
  EvaluationHashPacing pacing;
};

FileLocation GlobalFolder(char const* name) { return StoragePath::GetGlobalLocation().Relative(UTF8Ref(name)); }

}  // namespace

void InstallAgentDownloadsServices(AgentWiringObjects&) {
  static DownloadAdapters adapters;
  InstallClientDownloadTrust();

  ClientDownloadManager& manager = ClientDownloadManager::The();
  DownloadFoldersPort& folders = AgentDownloadFolders();
  folders.InitializePlugins(ClientDownloadPluginManager::PluginFolder());
  folders.SetStoragePath(GlobalFolder("__Download"));
  folders.SetCacheLoc(GlobalFolder("__Cache"));
  folders.SetKintraCacheLoc(GlobalFolder("__PeerCache"));

  JobThread::SetStatisticsSink(&adapters.statistics);
  JobThread::SetProgressSink(&manager);
  ClientDownloadManager::Services services;
  services.actions = &adapters.activity;
  services.control = &adapters.stop;
  services.kintra = &adapters.kintra;
  manager.SetServices(services);
  EvaluationSpeedPort::Install(&adapters.pacing);
}

RelayQueries& AgentRelayQueries() {
  // Declared before the queries that hold it, so it is built first and, as statics are destroyed
  // in reverse order, outlives them.
  static AgentRelayQueryControl control(ControlManager::The());
  static RelayQueries queries(control);
  return queries;
}

DownloadFoldersPort& AgentDownloadFolders() {
  static ClientDownloadFolders folders;
  return folders;
}
