#pragma once
// ClientEvaluationContext: the agent's evaluation context. One lives in the action manager,
// which points it at an action's parameter table and site before each use. Most operations
// forward to another manager through its port (ActionContextPorts.h); the command operations
// parse their own argument text, act, echo the outcome to the client log and record the text of
// a failure.
//
// Argument texts come from signed action content, yet they change the agent's own settings:
// every client setting passes the option table's value check, the lock state only changes the
// way the lock's controller allows, and credential settings never reach a log in clear.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Client/Actions/Execution/ActionContextPorts.h"
#include "Client/Actions/Execution/EvaluationContext.h"

class ClientEvaluationContext final : public EvaluationContext {
 public:
  // The managers the context forwards to; all outlive the context.
  struct Ports {
    ActionControlPort& control;
    ActionReportPort& report;
    ActionRegistrationPort& registration;
    ScannerNotificationPort& scanner;
    ActionManagerSettersPort& manager;
    ActionContentPort& content;
  };

  // The settings that take effect at once.
  enum DynamicClientSetting : std::uint32_t {
    kNotDynamic = 0,
    kRelaySelect = 1,
    kFipsMode = 2,
    kClientAPIPollingInterval = 3,
    kAppUsageSummary = 4,
    kPowerHistoryIdleThreshold = 5,
    kPowerHistoryTrackingWindow = 6,
    kPowerHistoryMonitorPollPeriod = 7,
    kPowerHistoryForcedCleanupPeriod = 8,
    kPowerHistoryMaximumNumberOfEvents = 9,
    kPowerHistoryEnable = 10,
    kTrayMode = 11,
    kBalloonMode = 12,
    kHasMainDialog = 13,
    kActionRunningTray = 14,
    kActionRunningTopmost = 15,
    kCompletionDialogTimeout = 16,
    kSuppressCompletionDialog = 17,
  };

  // Names compared ignoring ASCII case.
  struct NameLess {
    bool operator()(std::string_view a, std::string_view b) const;
    using is_transparent = void;
  };
  using SettingNameMap = std::map<std::string, DynamicClientSetting, NameLess>;

  // The agent has one context; GetStop reads the stop request of the latest one made.
  ClientEvaluationContext(Ports ports, BaseLog& log, InspectorContext* inspectorContext);
  ~ClientEvaluationContext() override;
  ClientEvaluationContext(ClientEvaluationContext const&) = delete;
  ClientEvaluationContext& operator=(ClientEvaluationContext const&) = delete;

  void SetAction(ActionParameterTable* parameters, ActionSiteHandle* site) {
    m_parameters = parameters;
    m_site = site;
  }
  ActionSiteHandle* CurrentSite() const { return m_site; }

  InspectorContext* GetInspectorContext() override { return m_inspectorContext; }
  RelevanceSubstitution::TimerFunction GetSetupTimerFunction() override;
  RelevanceSubstitution::BeforeEvaluation GetUpdateProcessTableFlagFunction() override;
  BaseLog& GetLog() override { return m_log; }
  void ActionError(std::string const& text) override;
  bool GetStopRequest() override { return m_ports.control.GetStopRequest(); }
  bool IsUnregistered() override { return m_ports.control.IsUnregistered(); }
  FileLocation SiteAdviceLocation() override;
  bool GetActionParameterTable(void* out) override;
  StopFunction GetStopFunction() override { return &GetStop; }
  FileRetryLog const& GetFileRetryLog() override;

  void SetPendingLogin() override;
  void EvalSetActionCommand(ClientCommandID command, std::uint32_t argument) override;
  void EvalResolveOperatorSites() override;
  void EvalResolveCustomSites() override;
  // The site the masthead file yields, subscribed or updated; null for none.
  ActionSiteHandle* EvalAddSiteFromMasthead(FileLocation const& masthead, bool actionSiteFlag);
  void StopIdle() override;
  void StartIdle() override;
  void SetForceColumnUpdate() override;
  void SetGatherAllPending(bool value) override;
  void SetGatherSelectedPending(bool value) override;
  void ForceRelaySelectCommand() override;
  void SaveChangedSites() override;
  std::uint32_t Sleep(std::uint32_t milliseconds) override;
  void SetModified(bool value) override;
  void InvalidateFingerprints() override;

  void GetVKFSetName(std::string& name) override;
  void GetLocalSetName(std::string& name) override;
  bool UTF8ToLocal(UStringRef<UTF8> const& text, AutoUString<IANANamedTextEncoding>& output,
                   char const* label) override;
  bool UTF8ToVkf(UStringRef<UTF8> const& text, AutoUString<IANANamedTextEncoding>& output,
                 char const* label) override;
  bool VkfToUTF8(UStringRef<IANANamedTextEncoding> const& text, AutoUString<UTF8>& output,
                 char const* label) override;
  bool LocalToUTF8(UStringRef<IANANamedTextEncoding> const& text, AutoUString<UTF8>& output,
                   char const* label) override;

  void DebugMessage(std::string const& text) override;
  void DownloadSuccess(std::string const& name, std::string const& url) override;
  void DownloadError(std::string const& name, std::string const& url) override;

  std::uint64_t ComputerId() override;
  void SetGatherManualOnly(bool value) override;
  std::uint32_t GetDownloadLimitBytesPerSecond() override;
  std::string GetThrottleGroup() override;
  bool GetDynamicThrottleEnabled() override;
  std::uint32_t GetDynamicThrottleMaxBytesPerSecond() override;
  std::uint32_t GetDynamicThrottleMinBytesPerSecond() override;
  std::uint32_t GetDynamicThrottlePercentage() override;
  void SetActionLockController(std::string const& controller) override;
  std::uint32_t GetActionLockController() override;
  std::string GetProxyUser() override;
  std::string GetProxyPass() override;
  std::string GetProxyServer() override;
  std::string GetProxyDomain() override;
  bool GetEncryptedProxyCredInUse() override;
  std::uint16_t GetProxyPort() override;
  ResolveHostAddressesOrderingMode GetIPFamilyPreferred() override;

  bool SubscribeCommand(UStringRef<UTF8> const& text, std::uint32_t& index, std::uint64_t originId,
                        CommandType type, std::uint32_t state) override;
  bool UnsubscribeCommand(UStringRef<UTF8> const& text, std::uint32_t& index, CommandType type,
                          std::uint32_t state) override;
  bool NotifyClientCommand(UStringRef<UTF8> const& text, std::uint32_t& index, std::uint64_t originId,
                           CommandType type, std::uint32_t state) override;
  bool ReevaluateCommand(UStringRef<UTF8> const& text, std::uint32_t& index, CommandType type,
                         std::uint32_t state) override;
  bool SettingCommand(UStringRef<UTF8> const& text, std::uint32_t& index, CommandType type,
                      std::uint32_t state) override;
  bool SettingDeleteCommand(UStringRef<UTF8> const& text, std::uint32_t& index, CommandType type,
                            std::uint32_t state) override;
  bool ActionRequiresRestartCommand(UStringRef<UTF8> const& text, std::uint32_t& index, std::uint64_t originId,
                                    CommandType type, std::uint32_t state) override;
  bool ActionRequiresLoginCommand(UStringRef<UTF8> const& text, std::uint32_t& index, CommandType type,
                                  std::uint32_t state) override;
  bool AdministratorAdd(UStringRef<UTF8> const& text, std::uint32_t& index, CommandType type,
                        std::uint32_t state) override;
  bool AdministratorDelete(UStringRef<UTF8> const& text, std::uint32_t& index, CommandType type,
                           std::uint32_t state) override;
  bool ParameterCommand(UStringRef<UTF8> const& text, std::uint32_t& index, CommandType type,
                        std::uint32_t state) override;
  bool CustomScheduleCommand(UStringRef<UTF8> const& text, std::uint32_t& index, CommandType type,
                             std::uint32_t state) override;
  bool SetScheduleOption(std::int32_t option, UStringRef<UTF8> const& text, std::uint32_t& index,
                         CommandType type, std::uint32_t state) override;
  bool ArchiveCommand(UStringRef<UTF8> const& text, std::uint32_t& index, CommandType type,
                      std::uint32_t state) override;
  bool SyncToServerTime(UStringRef<UTF8> const& text, std::uint32_t& index, CommandType type,
                        std::uint32_t state) override;
  bool ClientRefreshCertificate(std::string& errorText) override;
  void Reset() override {}

  // True when the tag has 1 to 64 bytes, each an ASCII letter, digit or "-".
  static bool ValidSiteTag(std::string_view tag);
  // The setting's immediate effect, kNotDynamic for the others; names compare ignoring case.
  static DynamicClientSetting GetDynamicClientSettingChanged(std::string_view name);
  // The settings that take effect at once, built on first use.
  static SettingNameMap const& GetSettingNameMap();
  // The timer that charges a substitution's evaluation time to the message being evaluated.
  static constexpr char kSubstitutionTimer[] = "Relevance Substitution";
  // A timer of the label for the message (null: for none).
  static std::unique_ptr<ClientContentEvaluationTimer> SetupTimer(TimedMessageLocation const* message);
  // The stop request of the agent's context; false while there is none.
  static bool GetStop();

 private:
  bool Substitute(UStringRef<UTF8> const& text, CopiedUString<UTF8>& output, std::uint32_t index,
                  CommandType type, std::uint32_t state);
  bool Fail(std::string const& reason, std::string_view text, std::uint32_t index, CommandType type,
            std::uint32_t state);
  void Succeed(std::string_view text, std::uint32_t index, CommandType type, std::uint32_t state);
  void Succeed(std::string_view info, std::string_view text, std::uint32_t index, CommandType type,
               std::uint32_t state);
  bool QueueModhubCommand(std::string_view text, std::string const& request, std::uint32_t index,
                          CommandType type, std::uint32_t state);
  bool SettingOrDelete(bool isDelete, UStringRef<UTF8> const& text, std::uint32_t index, CommandType type,
                       std::uint32_t state);
  bool Administrator(bool add, UStringRef<UTF8> const& text, std::uint32_t index, CommandType type,
                     std::uint32_t state);
  // The site of the current action is one the agent still lists.
  bool CurrentSiteListed();
  bool TransformPercentEncodedItem(std::string_view text, std::string& output) const;
  // Acts on the option's current value, which after a delete is its default. False when FIPS
  // mode could not be applied (the agent is then told to stop).
  bool HandleDynamicClientSettingChange(DynamicClientSetting setting);

  Ports m_ports;
  BaseLog& m_log;
  InspectorContext* m_inspectorContext;
  ActionParameterTable* m_parameters = nullptr;
  ActionSiteHandle* m_site = nullptr;
};
