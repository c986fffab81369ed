#include "Client/InspectorContexts/ZelnorContext.h"

#include "Client/Actions/Manager/ActionInspectorDataPort.h"
#include "Client/Evaluation/ClientContentEvaluationTimer.h"
#include "Client/Evaluation/ContentStore/AnalysisProcessor.h"
#include "Client/InspectorContexts/DirectoryCache/ActiveDirectoryCache.h"
#include "Client/InspectorContexts/InspectorYieldFunctions.h"
#include "Client/InspectorContexts/Transcode/ClientTranscode.h"
#include "Inspectors/Portable/Client/ClientCpuBudget.h"
#include "Strings/CharacterSet.h"

ZelnorContext::ZelnorContext(TimingInspectorInterrupterPortHelper& controller, Stopwatch::Clock clock,
                             CpuTimeReader cpuTime)
    : EvalContext(nullptr), TimingInspectorInterrupterPort(controller, clock, cpuTime) {
  // Long inspector computations ask the context's own port.
  SetInterrupter(static_cast<TimingInspectorInterrupterPort const*>(this));
  SetEvalContext(*this, false);

  InspectorActionContext& actions = *this;
  actions.activeAction = &InstalledActiveActionData;
  actions.currentAction = &InstalledCurrentActionData;
  actions.actionById = &InstalledActionDataById;
  InspectorYieldContext& yield = *this;
  yield.yieldTimeSlice = &YieldTimeSliceLocal;
  yield.trickle = &TrickleLocal;
  InspectorAnalysisContext& analyses = *this;
  analyses.currentAnalysisData = &AnalysisManager::GetCurrentAnalysisData;
  InspectorSystemContext& system = *this;
  system.systemData = &GetInspectorSystemData;
  InspectorEvaluationManagerContext& evaluation = *this;
  evaluation.trackingLog = [](unsigned& count) { return ClientContentEvaluationTimer::GetLog(count); };
  InspectorCharacterSetContext& characterSets = *this;
  characterSets.reportSetName = &GetClientTranscodeReportSetName;
  characterSets.contentSetName = &GetClientTranscodeVkfSetName;
  characterSets.localSetName = &GetClientTranscodeLocalSetName;
  characterSets.ianaCharacterSets = &::GetIANACharacterSets;

  ActiveDirectoryCache::SetContext(static_cast<ActiveDirectoryInspectorContext const*>(this));
  SetAgentInspectorContext(this);
}

ZelnorContext::~ZelnorContext() {
  if (GetAgentInspectorContext() == this) SetAgentInspectorContext(nullptr);
  ActiveDirectoryCache::SetContext(nullptr);
}

bool ZelnorContext::GetCidrString(USAsciiStringOfCapacity<68>& text) const {
  return m_wakeOnLan != nullptr && m_wakeOnLan->GetCidrString(text);
}

bool ZelnorContext::GetMacAddress(USAsciiStringOfCapacity<17>& text) const {
  return m_wakeOnLan != nullptr && m_wakeOnLan->GetMacAddress(text);
}

bool ZelnorContext::GetAddress(IPAddressUnified& address) const {
  return m_wakeOnLan != nullptr && m_wakeOnLan->GetAddress(address);
}

bool ZelnorContext::GetSubnetAddress(IPSubnetUnified& subnet) const {
  return m_wakeOnLan != nullptr && m_wakeOnLan->GetSubnetAddress(subnet);
}

bool ZelnorContext::GetCloudDataRefresh() const { return m_cloud != nullptr && m_cloud->GetCloudDataRefresh(); }

CloudInspectorData ZelnorContext::GetCloudInspectorData(CloudProviderName candidate) const {
  return m_cloud != nullptr ? m_cloud->GetCloudInspectorData(candidate) : CloudInspectorData{};
}
