#pragma once
// EvaluationContext: what a running action script reaches the agent through: relevance
// substitution, the client log, the managers of other subsystems and the commands that change
// the agent's own state. Every command operation answers true when it succeeded; a failure
// leaves its reason as the last error text, which the executor reads back.

#include <cstdint>
#include <string>

#include "Client/Actions/Scripts/ActionShellParser.h"
#include "Client/Actions/Scripts/RelevanceSubstitution.h"
#include "Client/Daemon/ControlManager/Commands/ClientCommandID.h"
#include "Core/StringFamily/UString.h"
#include "Files/FileLocation.h"
#include "Network/Address/ResolveHostAddressesOrderingMode.h"
#include "Strings/IANANamedTextEncoding.h"

class ActionParameterTable;
class BaseLog;
class InspectorContext;

class EvaluationContext {
 public:
  using CommandType = ActionShellParser::CommandType;
  // A plain function answering whether the agent has been asked to stop.
  using StopFunction = bool (*)();

  virtual ~EvaluationContext();

  // The failure state of the running command.
  std::string const& LastErrorText() const { return m_lastErrorText; }
  bool ErrorFlag() const { return m_error; }
  bool SubstitutionFailureFlag() const { return m_substitutionFailure; }
  void SetFailure(std::string text, bool substitution) {
    m_lastErrorText = std::move(text);
    m_error = true;
    m_substitutionFailure = substitution;
  }
  // Clears the error flag; the text stays.
  std::string const& TakeLastErrorText() {
    m_error = false;
    return m_lastErrorText;
  }

  virtual InspectorContext* GetInspectorContext() = 0;
  virtual RelevanceSubstitution::TimerFunction GetSetupTimerFunction() = 0;
  virtual RelevanceSubstitution::BeforeEvaluation GetUpdateProcessTableFlagFunction() = 0;
  virtual BaseLog& GetLog() = 0;
  virtual void ActionError(std::string const& text) = 0;
  virtual bool GetStopRequest() = 0;
  virtual bool IsUnregistered() = 0;
  virtual FileLocation SiteAdviceLocation() = 0;
  virtual bool GetActionParameterTable(void* out) = 0;
  virtual StopFunction GetStopFunction() = 0;
  // The retry reporter of the file operations the commands run; a plain one here.
  virtual FileRetryLog const& GetFileRetryLog();

  // The managers of the agent, as the commands reach them.
  virtual void SetPendingLogin() = 0;
  // Queues the command for the service loop with the action site's version; nothing without
  // an action site.
  virtual void EvalSetActionCommand(ClientCommandID command, std::uint32_t argument) = 0;
  virtual void EvalResolveOperatorSites() = 0;
  virtual void EvalResolveCustomSites() = 0;
  virtual void StopIdle() = 0;
  virtual void StartIdle() = 0;
  virtual void SetForceColumnUpdate() = 0;
  virtual void SetGatherAllPending(bool value) = 0;
  virtual void SetGatherSelectedPending(bool value) = 0;
  virtual void ForceRelaySelectCommand() = 0;
  virtual void SaveChangedSites() = 0;
  // Sleeps in slices, returning early on a stop or a pending command; the milliseconds left.
  virtual std::uint32_t Sleep(std::uint32_t milliseconds) = 0;
  virtual void SetModified(bool value) = 0;
  virtual void InvalidateFingerprints() = 0;

  // The character sets of content files and of the machine, and the conversions between them
  // and UTF-8; a failed conversion is logged with the label and answers false.
  virtual void GetVKFSetName(std::string& name) = 0;
  virtual void GetLocalSetName(std::string& name) = 0;
  virtual bool UTF8ToLocal(UStringRef<UTF8> const& text, AutoUString<IANANamedTextEncoding>& output,
                           char const* label) = 0;
  virtual bool UTF8ToVkf(UStringRef<UTF8> const& text, AutoUString<IANANamedTextEncoding>& output,
                         char const* label) = 0;
  virtual bool VkfToUTF8(UStringRef<IANANamedTextEncoding> const& text, AutoUString<UTF8>& output,
                         char const* label) = 0;
  virtual bool LocalToUTF8(UStringRef<IANANamedTextEncoding> const& text, AutoUString<UTF8>& output,
                           char const* label) = 0;

  // The debug message log.
  virtual void DebugMessage(std::string const& text) = 0;
  virtual void DownloadSuccess(std::string const& name, std::string const& url) = 0;
  virtual void DownloadError(std::string const& name, std::string const& url) = 0;

  // The options.
  virtual std::uint64_t ComputerId() = 0;
  virtual void SetGatherManualOnly(bool value) = 0;
  virtual std::uint32_t GetDownloadLimitBytesPerSecond() = 0;
  virtual std::string GetThrottleGroup() = 0;
  virtual bool GetDynamicThrottleEnabled() = 0;
  virtual std::uint32_t GetDynamicThrottleMaxBytesPerSecond() = 0;
  virtual std::uint32_t GetDynamicThrottleMinBytesPerSecond() = 0;
  virtual std::uint32_t GetDynamicThrottlePercentage() = 0;
  virtual void SetActionLockController(std::string const& controller) = 0;
  // 0 client, 1 console, 2 nobody.
  virtual std::uint32_t GetActionLockController() = 0;
  virtual std::string GetProxyUser() = 0;
  virtual std::string GetProxyPass() = 0;
  virtual std::string GetProxyServer() = 0;
  virtual std::string GetProxyDomain() = 0;
  virtual bool GetEncryptedProxyCredInUse() = 0;
  virtual std::uint16_t GetProxyPort() = 0;
  virtual ResolveHostAddressesOrderingMode GetIPFamilyPreferred() = 0;

  // The commands, each with the argument text, the action's advice index, the command type and
  // the logging state (1: keywords only).
  virtual bool SubscribeCommand(UStringRef<UTF8> const& text, std::uint32_t& index, std::uint64_t originId,
                                CommandType type, std::uint32_t state) = 0;
  virtual bool UnsubscribeCommand(UStringRef<UTF8> const& text, std::uint32_t& index, CommandType type,
                                  std::uint32_t state) = 0;
  virtual bool NotifyClientCommand(UStringRef<UTF8> const& text, std::uint32_t& index, std::uint64_t originId,
                                   CommandType type, std::uint32_t state) = 0;
  virtual bool ReevaluateCommand(UStringRef<UTF8> const& text, std::uint32_t& index, CommandType type,
                                 std::uint32_t state) = 0;
  virtual bool SettingCommand(UStringRef<UTF8> const& text, std::uint32_t& index, CommandType type,
                              std::uint32_t state) = 0;
  virtual bool SettingDeleteCommand(UStringRef<UTF8> const& text, std::uint32_t& index, CommandType type,
                                    std::uint32_t state) = 0;
  virtual bool ActionRequiresRestartCommand(UStringRef<UTF8> const& text, std::uint32_t& index,
                                            std::uint64_t originId, CommandType type, std::uint32_t state) = 0;
  virtual bool ActionRequiresLoginCommand(UStringRef<UTF8> const& text, std::uint32_t& index, CommandType type,
                                          std::uint32_t state) = 0;
  virtual bool AdministratorAdd(UStringRef<UTF8> const& text, std::uint32_t& index, CommandType type,
                                std::uint32_t state) = 0;
  virtual bool AdministratorDelete(UStringRef<UTF8> const& text, std::uint32_t& index, CommandType type,
                                   std::uint32_t state) = 0;
  virtual bool ParameterCommand(UStringRef<UTF8> const& text, std::uint32_t& index, CommandType type,
                                std::uint32_t state) = 0;
  virtual bool CustomScheduleCommand(UStringRef<UTF8> const& text, std::uint32_t& index, CommandType type,
                                     std::uint32_t state) = 0;
  virtual bool SetScheduleOption(std::int32_t option, UStringRef<UTF8> const& text, std::uint32_t& index,
                                 CommandType type, std::uint32_t state) = 0;
  virtual bool ArchiveCommand(UStringRef<UTF8> const& text, std::uint32_t& index, CommandType type,
                              std::uint32_t state) = 0;
  virtual bool SyncToServerTime(UStringRef<UTF8> const& text, std::uint32_t& index, CommandType type,
                                std::uint32_t state) = 0;
  virtual bool ClientRefreshCertificate(std::string& errorText) = 0;
  virtual void Reset() = 0;

 private:
  std::string m_lastErrorText;
  bool m_error = false;
  bool m_substitutionFailure = false;
};
