#pragma once
// ZelnorContext: the agent's one evaluation context. It is every interface of the inspector
// context family the agent offers so far, so a cast from the current InspectorContext to any of
// them succeeds on it: the shared EvalContext, the action, analysis, yield, registration,
// system, content-message, power-history, upload-status, evaluation-manager, transcoding,
// character-set and plug-in tables, the directory cache, the identity-provider record, the
// pending restarts, the wake-on-LAN identity and the cloud metadata, and the timing port through which evaluations are paced and interrupted. The
// evaluation manager owns it; it publishes itself as the agent's context when made.
//
// Entries whose functions belong to managers that fill them when they start (the action and
// analysis managers, the advice list, the evaluation manager's figures, the plug-in blacklist)
// stay empty until then, and inspectors asking them get the table's error.

#include "Client/Actions/Records/ClientPendingRestartContext.h"
#include "Client/InspectorContexts/ClientHostSelectorContext.h"
#include "Client/InspectorContexts/ClientInspectorStatusContext.h"
#include "Client/InspectorContexts/ClientRegistrationContext.h"
#include "Client/InspectorContexts/DirectoryCache/ClientActiveDirectoryInspectorContext.h"
#include "Client/InspectorContexts/DirectoryCache/ClientIDPContext.h"
#include "Client/InspectorContexts/EvalContext.h"
#include "Client/InspectorContexts/Transcode/ClientTranscodeContext.h"
#include "Client/Logging/PowerHistory/ClientPowerHistoryContext.h"
#include "Inspectors/Portable/Client/TimingInspectorInterrupterPort.h"
#include "Inspectors/Portable/Contexts/InspectorActionContext.h"
#include "Inspectors/Portable/Contexts/InspectorAnalysisContext.h"
#include "Inspectors/Portable/Contexts/InspectorCharacterSetContext.h"
#include "Inspectors/Portable/Contexts/InspectorCloudContext.h"
#include "Inspectors/Portable/Contexts/InspectorCorvaneContext.h"
#include "Inspectors/Portable/Contexts/InspectorEvaluationManagerContext.h"
#include "Inspectors/Portable/Contexts/InspectorPluginBlackListContext.h"
#include "Inspectors/Portable/Contexts/InspectorSystemContext.h"
#include "Inspectors/Portable/Contexts/InspectorYieldContext.h"
#include "Inspectors/Portable/Contexts/WakeOnLanContext.h"

class ZelnorContext : public EvalContext,
                      public InspectorActionContext,
                      public InspectorAnalysisContext,
                      public TimingInspectorInterrupterPort,
                      public InspectorYieldContext,
                      public ClientRegistrationContext,
                      public InspectorSystemContext,
                      public InspectorCorvaneContext,
                      public ClientPowerHistoryContext,
                      public ClientInspectorStatusContext,
                      public InspectorEvaluationManagerContext,
                      public ClientTranscodeContext,
                      public InspectorCharacterSetContext,
                      public InspectorPluginBlackListContext,
                      public ClientActiveDirectoryInspectorContext,
                      public ClientIDPContext,
                      public ClientPendingRestartContext,
                      public ClientHostSelectorContext,
                      public WakeOnLanContext,
                      public InspectorCloudContext {
 public:
  // The controller is the control manager, through which the timing port sleeps and learns of
  // stop requests. Tests give their own clock and CPU reading.
  explicit ZelnorContext(TimingInspectorInterrupterPortHelper& controller, Stopwatch::Clock clock = &TimeMark::Now,
                         CpuTimeReader cpuTime = &ReadProcessCpuTime);
  ZelnorContext(ZelnorContext const&) = delete;
  ZelnorContext& operator=(ZelnorContext const&) = delete;
  // Withdraws its publication.
  ~ZelnorContext() override;

  // The registered wake-on-LAN identity and the cloud metadata, which the agent's control side
  // keeps; until start-up installs them (borrowed, outliving the context) every wake-on-LAN
  // question answers false and no cloud provider is recognized.
  void SetWakeOnLanContext(WakeOnLanContext const* context) { m_wakeOnLan = context; }
  void SetCloudContext(InspectorCloudContext const* context) { m_cloud = context; }

  bool GetCidrString(USAsciiStringOfCapacity<68>& text) const override;
  bool GetMacAddress(USAsciiStringOfCapacity<17>& text) const override;
  bool GetAddress(IPAddressUnified& address) const override;
  bool GetSubnetAddress(IPSubnetUnified& subnet) const override;
  bool GetCloudDataRefresh() const override;
  CloudInspectorData GetCloudInspectorData(CloudProviderName candidate) const override;

 private:
  WakeOnLanContext const* m_wakeOnLan = nullptr;
  InspectorCloudContext const* m_cloud = nullptr;
};
