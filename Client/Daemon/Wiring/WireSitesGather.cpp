// The sites' wiring of gathering: the by-file pass over the content store and background
// evaluation, the site-map scope of relevance, and the gather manager over the control, action,
// report and registration managers, evaluation, the child-UI guard, the mailbox subscription and
// the peer caches.

#include <memory>

#include "Client/Actions/Manager/Manager/ActionManager.h"
#include "Client/Daemon/ControlManager/ControlManager.h"
#include "Client/Daemon/Startup/Subscribing/SiteSubscribing.h"
#include "Client/Daemon/Wiring/WireSitesAdapters.h"
#include "Client/Evaluation/Background/AdvicePool.h"
#include "Client/Evaluation/Background/EvaluationManager.h"
#include "Client/Evaluation/Background/NewEvaluationContext.h"
#include "Client/Evaluation/ContentStore/AdviceList.h"
#include "Client/Evaluation/ContentStore/MergeAdvisoryReceiver.h"
#include "Client/Evaluation/ContentStore/MessageFile.h"
#include "Client/Evaluation/ContentStore/NotationFile.h"
#include "Client/Evaluation/ContentStore/NotationHolder.h"
#include "Client/Kintra/GatherPeers/KintraGatherPeers.h"
#include "Client/Kintra/KintraConfiguration.h"
#include "Client/Kintra/Statistics/KintraGatherStatistics.h"
#include "Client/Relays/Registration/AgentGatherRegistration.h"
#include "Client/Relays/Registration/RegistrationManager.h"
#include "Client/Reports/ChildUIGuards.h"
#include "Client/Reports/PropertyManager/PropertyManager.h"
#include "Client/Reports/ReportManager/ReportManager.h"
#include "Client/Sites/Gather/Gather.h"
#include "Client/Sites/GatherManager/GatherManager.h"
#include "Client/Sites/Store/Site.h"
#include "Inspectors/Portable/Client/ClientCpuBudget.h"
#include "Inspectors/Portable/Contexts/InspectorTranscodeContext.h"

namespace wire_sites_gather {

MessageFile& Message(SiteMessageFile& file) { return dynamic_cast<MessageFile&>(file); }

// Notation writes are buffered for the whole update of a site.
constexpr bool kBufferedNotationWrites = true;

class Holder final : public GatherNotationHolder {
 public:
  void Add(SiteMessageFile& file) override { held.Add(Message(file)); }
  void PrepareToDelete(SiteMessageFile& file) override { held.PrepareToDelete(Message(file)); }
  void Commit() override { held.Commit(); }
  void TransferRemaining(FileLocation const& deletedStore,
                         std::function<void(std::uint64_t, Site&)> const& deleted) override {
    held.TransferRemaining(&deletedStore, [&deleted](std::uint64_t id, MessageFileSite& site) {
      if (deleted) deleted(id, static_cast<Site&>(site));
    });
  }

  NotationHolder held;
};

// The by-file pass's content store: the message files' records, the process's advice list and
// advice pool, the notation files' buffered writes.
class AgentGatherContent final : public GatherContent {
 public:
  std::unique_ptr<GatherNotationHolder> NewNotationHolder(Site&) override { return std::make_unique<Holder>(); }
  bool BufferedWriteWanted() override { return kBufferedNotationWrites; }
  void SetBufferedWrite(bool on) override { NotationFile::SetBufferedWrite(on); }
  void FlushBufferedWrite() override { NotationFile::FlushBufferedWrite(); }
  // The walker records where it stood and closes its file; it goes on from there at its next
  // slice, so the stop is undone at once.
  void StopIdle() override { IdleInterruptor const interrupted(AdvicePool::TheAdvicePool()); }
  void Problematic(SiteMessageFile& file) override { AdviceList::TheAdviceList().Problematic(file, false); }
  void CloseIfOpen(SiteMessageFile& file) override {
    MessageFile& message = Message(file);
    if (message.IsOpen()) message.RealClose();
  }
  void SetUnprocessed(SiteMessageFile& file) override { Message(file).SetUnprocessed(true); }
  void ClearMissing(SiteMessageFile& file) override { Message(file).SetFileMissing(false); }
  void ClearSideLined(SiteMessageFile& file) override { Message(file).SetSideLined(false); }
  void ResetEvaluationPeriod(SiteMessageFile& file) override { Message(file).ResetEvaluationPeriod(); }
  void MergeAdviceFile(SiteMessageFile& file, GatherNotationHolder& holder) override {
    MergeAdvisoryReceiver receiver(static_cast<Holder&>(holder).held, AdviceList::TheAdviceList(), Message(file));
    AdviceList::TheAdviceList().ReadAdviceFile(receiver);
  }
  void SetProcessingAction() override { EvaluationManager::The().SetProcessingAction(); }
};

class Scope final : public GatherEvaluationScope {
 public:
  Scope(SiteMap const* map, std::uint32_t setting, bool flag)
      : m_context(AdviceList::TheAdviceList(), const_cast<SiteMap*>(map), setting, flag) {}

 private:
  NewEvaluationContext m_context;
};

// Relevance of gathering in the agent's evaluation context, once the evaluation manager made it.
class AgentGatherEvaluation final : public GatherEvaluation {
 public:
  std::unique_ptr<GatherEvaluationScope> NewEvaluationContext(SiteMap const* map, std::uint32_t setting,
                                                              bool flag) override {
    return std::make_unique<Scope>(map, setting, flag);
  }
  InspectorContext* Context() override { return GetAgentInspectorContext(); }
  InspectorTranscodeContext const* TranscodeContext() override {
    return dynamic_cast<InspectorTranscodeContext const*>(GetAgentInspectorContext());
  }
};

// The child-UI guard of gathering, and the purge of the property manager that start-up installs.
class AgentGatherUI final : public ChildUIGatherGuard {
 public:
  void PurgeRevisedQuestionResults() override { PropertyManager::The().PurgeRevisedQuestionResults(); }
};

// The report manager, which its own installer makes after this one.
class AgentGatherReports final : public GatherReportManager {
 public:
  void NotifyDeletionAction(std::uint64_t actionId, Site& site) override {
    ReportManager::The().NotifyDeletionAction(actionId, site);
  }
};

// What the gather manager asks of background evaluation.
class AgentGatherManagerEvaluation final : public GatherEvaluationManager {
 public:
  void RestartNormal() override { EvaluationManager::The().RestartNormal(); }
  void CycleNotComplete() override { EvaluationManager::The().SetCycleDisturbed(); }
  void DeleteSite(Site& site) override { AdvicePool::DeleteSite(site); }
};

}  // namespace wire_sites_gather

void InstallAgentGatherServices() {
  static wire_sites_gather::AgentGatherContent content;
  static wire_sites_gather::AgentGatherEvaluation evaluation;
  static KintraGatherStatistics kintra(KintraConfiguration::The());
  // What the control manager put in when it was installed in its ports stays.
  GatherServices gather = Gather::Services();
  gather.evaluation = &evaluation;
  gather.budget = &AgentSitesBudget();
  if (gather.control == nullptr) gather.control = &ControlManager::The();
  gather.kintra = &kintra;
  gather.content = &content;
  Gather::SetServices(gather);

  static wire_sites_gather::AgentGatherManagerEvaluation managerEvaluation;
  static AgentGatherRegistration registration(RegistrationManager::The());
  static wire_sites_gather::AgentGatherUI ui;
  static wire_sites_gather::AgentGatherReports reports;
  static MastheadSiteSubscriber mailbox;
  static KintraGatherPeers peers;
  GatherManagerServices manager = GatherManager::Services();
  if (manager.control == nullptr) manager.control = &ControlManager::The();
  manager.actions = &ActionManager::The();
  manager.reports = &reports;
  manager.registration = &registration;
  manager.evaluation = &managerEvaluation;
  manager.ui = &ui;
  manager.mailbox = &mailbox;
  manager.peers = &peers;
  manager.budget = &AgentSitesBudget();
  GatherManager::SetServices(manager);
}
