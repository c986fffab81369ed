#include "Client/Daemon/Compliance/Agent/AgentClientAPIServices.h"

#include <string>

#include "Client/Daemon/ControlManager/ControlManager.h"
#include "Client/Evaluation/Background/EvaluationManager.h"
#include "Client/Evaluation/Background/NewEvaluationContext.h"
#include "Client/Evaluation/ClientContentEvaluationTimer.h"
#include "Client/Evaluation/ContentStore/AdviceList.h"
#include "Client/Evaluation/ContentStore/AdviceListReceiver.h"
#include "Client/Evaluation/ContentStore/MessageFile.h"
#include "Client/Evaluation/ContentStore/MessageFileLoop.h"
#include "Client/Logging/Usage/ProcessTable.h"
#include "Client/Sites/Store/Site.h"
#include "Network/URL/URL.h"

namespace {

Site* FindSubscribedSite(std::string const& url) {
  try {
    return Site::FindSite(URL(UTF8Ref(url)));
  } catch (...) {
    // A text that is no site URL names no site.
    return nullptr;
  }
}

}  // namespace

ClientAPIServices AgentClientAPIServices() {
  ClientAPIServices services;
  services.findSiteFolder = [](std::string const& url) -> std::optional<std::string> {
    Site const* const site = FindSubscribedSite(url);
    if (site == nullptr) return std::nullopt;
    return std::string(AsStringView(site->SiteFolder().Path()));
  };
  services.setGatherAllPending = [] { ControlManager::The().SetGatherAllPending(true); };
  services.gatherAllPending = [] { return ControlManager::The().GetGatherAllPending(); };
  services.restartEvaluation = [](bool idle) {
    if (idle)
      EvaluationManager::The().RestartIdle(true);
    else
      EvaluationManager::The().RestartNormal();
    // Every message file of the evaluated sites has its evaluation period reset when the
    // background evaluation reaches it.
    for (Site* site = Site::m_list; site != nullptr; site = site->Next()) {
      if (!site->Evaluate()) continue;
      for (MessageFileLoop file(site); file.Unfinished(); ++file) file->SetReevaluate(true);
    }
    AdviceList::TheAdviceList().InvalidateFingerprints();
  };
  services.changeCount = [] { return AdviceList::ContextGetChangeCount(); };
  services.filesMissing = [] { return AdviceList::ContextFilesMissing(); };
  services.balanceCpu = [] {
    if (CpuBudget* const budget = Site::GetCpuBudget()) budget->Balance();
  };
  services.evaluate = [](std::string const& url, std::string const& expression) {
    NewEvaluationContext current(AdviceList::TheAdviceList(), url);
    ClientContentEvaluationTimer timer("Compliance Designator", expression);
    UpdateClientProcessTable(false);
    return EvaluateComplianceExpression(expression, AdviceListReceiver::context);
  };
  return services;
}
