#include "Client/Daemon/ServiceLoop/Steps/CommandDispatch.h"

#include <filesystem>
#include <system_error>

#include "Client/Actions/Scripts/Downloads/ClientMirrorDownloadActionParser.h"
#include "Client/Daemon/ControlManager/ControlManager.h"
#include "Client/Evaluation/Background/EvaluationManager.h"
#include "Client/Logging/Log.h"
#include "Client/Relays/ClientAuthentication/ClientAuthentication.h"
#include "Client/Relays/CommandPolling/CommandPollingManager.h"
#include "Client/Relays/LocalServices/LocalServices.h"
#include "Client/Relays/PersistentConnection/PersistentConnection.h"
#include "Client/Relays/Registration/HeaderHandlers/ITClientHeaderHandler.h"
#include "Client/Relays/Registration/RegistrationManager.h"
#include "Client/Reports/ReportManager/ReportManager.h"
#include "Client/Settings/Options/OptionValues.h"
#include "Client/Sites/GatherManager/ClientAuthenticationSetter.h"
#include "Client/Sites/GatherManager/GatherManager.h"
#include "Client/Sites/Store/Site.h"
#include "Files/FileStrings.h"
#include "Files/TemporaryFiles.h"
#include "Formats/SQLite/SQLite.h"
#include "Inspectors/Portable/Versions/ManyVersion/ManyVersion.h"
#include "Network/HTTP/Downloads/Download.h"

namespace {

constexpr std::uint32_t kGatherCategory = 3;
constexpr std::uint32_t kRegisterCommandReason = 3;
constexpr std::uint32_t kResendReportReason = 2;
// The forwarded request's answer is a short status text.
constexpr std::uint64_t kMaximumModhubReplyBytes = 64 * 1024;

ControlCommand& ActionCommand() {
  static ControlCommand command;
  return command;
}

ControlCommand Deferred(ClientCommandID id) {
  ControlCommand command;
  command.id = id;
  return command;
}

bool StartsWith(std::string const& text, std::string_view prefix) { return text.rfind(prefix, 0) == 0; }

// Commands 2 and 13.
void GatherActionSite(ControlCommand const& command, bool many, DispatchState& state, DispatchServices& services) {
  std::string const name = many ? "GatherActionMV" : "GatherAction";
  if (!services.GatheringAllowed()) {
    services.Log(name + " command ignored while registering.");
    return;
  }
  if (!services.HaveActionSite()) return;
  if (services.ActionSiteVersion(many) == command.argument) {
    services.Log(name + " command received.  Version up to date, gathering skipped.");
    return;
  }
  services.Log(name + " command received.  Version difference, gathering action site.");
  services.StartEvaluationTimeInterval(kGatherCategory);
  services.SetActionSiteVersionToGather(command.argument, many);
  services.GatherAction();
  services.ProcessActionSite();
  state.deferred = Deferred(ClientCommandID::GatherAction);
}

// Commands 4 and 14.
void ForceRefresh(ControlCommand const& command, bool many, DispatchState& state, DispatchServices& services) {
  std::string const name = many ? "ForceRefreshMV" : "ForceRefresh";
  if (services.IgnoreForceRefresh()) {
    services.Log(name + " command ignored via setting.");
    state.deferred = ControlCommand{};
    return;
  }
  if (!services.GatheringAllowed()) {
    services.Log(name + " command ignored while registering.");
    return;
  }
  if (services.HaveActionSite()) {
    services.StartEvaluationTimeInterval(kGatherCategory);
    if (services.ActionSiteVersion(many) == command.argument) {
      services.Log(name + " command received.  Version up to date, gather skipped");
    } else {
      services.Log(name + " command received.  Version difference, gathering action site.");
      services.SetActionSiteVersionToGather(command.argument, many);
      services.GatherAction();
    }
    services.Log("Gathering all operator/mailbox sites.");
    services.MarkMailboxToGather();
    services.GatherOpSites();
  }
  services.RestartNormal();
  services.ForceReport();
  state.deferred = Deferred(ClientCommandID::ForceRefresh);
}

// Commands 9 and 16.
void GatherHash(ControlCommand const& command, bool many, DispatchState& state, DispatchServices& services) {
  std::string const name = many ? "GatherHashMV" : "GatherHash";
  if (!services.GatheringAllowed()) {
    services.Log(name + " command ignored while registering.");
    return;
  }
  services.Log(name + " command received.");
  services.StartEvaluationTimeInterval(kGatherCategory);
  bool actionSite = false;
  bool otherSite = false;
  bool matching = false;
  if (!services.GatherMatchingSites(actionSite, otherSite, matching, command.argument, many, command.argument2)) {
    services.Log(matching ? "Already have this version of site." : "No matching site.");
    state.deferred = ControlCommand{};
    return;
  }
  if (actionSite) {
    services.Log("Processing action site.");
    services.ProcessActionSite();
    state.deferred = Deferred(ClientCommandID::GatherHash);
  } else if (otherSite) {
    services.Log("Processing corvane site.");
    services.RestartIdle();
    state.deferred = Deferred(ClientCommandID::GatherHash);
  }
}

}  // namespace

void SetActionCommand(ClientCommandID id, std::uint32_t argument, std::uint32_t argument2, std::string const& text) {
  ControlCommand command;
  command.id = id;
  command.argument = argument;
  command.argument2 = argument2;
  command.text = text;
  ActionCommand() = std::move(command);
}

ControlCommand const& PendingActionCommand() { return ActionCommand(); }

ControlCommand TakeNextCommand(DispatchServices& services) {
  if (ActionCommand().id != ClientCommandID::None) {
    ControlCommand taken = std::move(ActionCommand());
    ActionCommand() = ControlCommand{};
    return taken;
  }
  ControlCommand command = services.TakeControlCommand();
  if (command.id == ClientCommandID::None) command = services.TakePolledCommand();
  return command;
}

void DispatchCommand(ControlCommand const& command, DispatchState& state, DispatchServices& services) {
  switch (command.id) {
    case ClientCommandID::GatherAction:
    case ClientCommandID::GatherActionMV:
      GatherActionSite(command, command.id == ClientCommandID::GatherActionMV, state, services);
      break;
    case ClientCommandID::ForceRefresh:
    case ClientCommandID::ForceRefreshMV:
      ForceRefresh(command, command.id == ClientCommandID::ForceRefreshMV, state, services);
      break;
    case ClientCommandID::GatherHash:
    case ClientCommandID::GatherHashMV:
      GatherHash(command, command.id == ClientCommandID::GatherHashMV, state, services);
      break;
    case ClientCommandID::Register:
      services.Log("Register command received");
      services.ForceRegister(kRegisterCommandReason);
      state.deferred = ControlCommand{};
      break;
    case ClientCommandID::ResendReport:
      services.Log("ResendReport command received");
      services.ForceRegister(kResendReportReason);
      state.deferred = ControlCommand{};
      break;
    case ClientCommandID::PushNotification:
      if (state.auth != nullptr) ForwardToModhub(command.text, *state.auth, services);
      break;
    case ClientCommandID::ReachabilityPing:
      services.Log("IsReachable ping received.");
      services.SetPingReceived();
      state.deferred = ControlCommand{};
      break;
    case ClientCommandID::PersistentHeartbeat:
      services.ReceivedHeartbeat(command.argument);
      state.deferred = ControlCommand{};
      break;
    default:
      break;
  }
}

void CommandIntakeStep(DispatchState& state, DispatchServices& services) {
  DispatchCommand(TakeNextCommand(services), state, services);
}

void ForwardToModhub(std::string const& text, AuthenticationHandler& auth, DispatchServices& services) {
  bool const registerRequest = StartsWith(text, "DynamicRegister");
  if (!registerRequest && !StartsWith(text, "StartDiscovery")) return;
  std::string const type = registerRequest ? "register" : "discovery";
  try {
    if (!services.HaveModhubService()) {
      services.Log("No Modhub found; the " + type + " request cannot be forwarded.");
      return;
    }
    std::string const url = RegistrationManager::LocalServiceUrl(text);
    ClientAuthenticationSetter const setter(auth, ClientAuthentication::GetClientAuthenticationCredentials());
    TentativeFileLocation const reply(TemporaryClientDataFileLocation("ppr"));
    ITClientHeaderHandler handler;
    handler.maximumBodyBytes = kMaximumModhubReplyBytes;
    unsigned long long bytes = 0;
    TransportStatus const status = Transport::GetURL(URL(UTF8Ref(url)), reply.Location(), bytes, handler, auth,
                                                     nullptr, &ClientAuthentication::GetStop);
    std::string response;
    // No file when the transfer failed before an answer came.
    std::error_code missing;
    if (std::filesystem::is_regular_file(std::string(AsStringView(reply.Location().Path())), missing))
      response = ReadFileIntoRawString(reply.Location(), kMaximumModhubReplyBytes);
    std::string line = "Modhub " + type + " request sent. Status: " +
                       std::string(AsStringView(status.TransportStatusCodeAsText()));
    if (!response.empty()) line += " " + response;
    services.Log(line);
  } catch (...) {
    services.Log("Modhub " + type + " request failed: " + std::string(AsStringView(MakeDiagnosticMessage().Ref())));
  }
}

ControlCommand AgentDispatchServices::TakeControlCommand() { return ControlManager::The().GetPendingCommand(); }
ControlCommand AgentDispatchServices::TakePolledCommand() { return CommandPollingManager::The().GetPendingCommand(); }
bool AgentDispatchServices::GatheringAllowed() { return ControlManager::The().AllowGather(); }
bool AgentDispatchServices::HaveActionSite() { return m_actionSite() != nullptr; }

std::uint32_t AgentDispatchServices::ActionSiteVersion(bool manyVersion) {
  Site const& site = *m_actionSite();
  return manyVersion ? CRC(WithoutTrailingZeroes(site.GetManyVersion())) : site.Version();
}

void AgentDispatchServices::SetActionSiteVersionToGather(std::uint32_t version, bool manyVersion) {
  m_actionSite()->SetPendingGatherVersion(version, manyVersion);
}

void AgentDispatchServices::GatherAction() { GatherManager::The().GatherAction(*m_auth, *m_busy); }
void AgentDispatchServices::MarkMailboxToGather() { GatherManager::The().MarkMailboxToGather(); }
void AgentDispatchServices::GatherOpSites() { GatherManager::The().GatherOpSites(*m_auth, *m_busy); }

bool AgentDispatchServices::GatherMatchingSites(bool& actionSiteGathered, bool& otherSiteGathered,
                                                bool& matchingSiteExists, std::uint32_t hash, bool manyVersion,
                                                std::uint32_t urlChecksum) {
  return GatherManager::The().GatherMatchingSites(actionSiteGathered, otherSiteGathered, matchingSiteExists, hash,
                                                  manyVersion, urlChecksum, *m_auth, *m_busy);
}

void AgentDispatchServices::StartEvaluationTimeInterval(std::uint32_t category) {
  EvaluationManager::The().StartEvaluationTimeInterval(category);
}
void AgentDispatchServices::ProcessActionSite() { EvaluationManager::The().ProcessActionSite(false); }
void AgentDispatchServices::RestartNormal() { EvaluationManager::The().RestartNormal(); }
void AgentDispatchServices::RestartIdle() { EvaluationManager::The().RestartIdle(false); }
void AgentDispatchServices::ForceReport() { ReportManager::The().ForceReport(); }

void AgentDispatchServices::ForceRegister(std::uint32_t reason) {
  ControlManager::The().ForceRegister(static_cast<RegisterOrRelaySelectReason>(reason));
}

void AgentDispatchServices::SetPingReceived() { PersistentConnectionManager::The().SetUDPReceived(); }
void AgentDispatchServices::ReceivedHeartbeat(std::uint32_t seconds) {
  PersistentConnectionManager::The().ReceivedHeartbeat(seconds);
}
bool AgentDispatchServices::IgnoreForceRefresh() {
  return MacintoshPlatform::GetOptionValueBoolean(BooleanOptionId::ZLNClient_Comm_IgnoreForceRefresh);
}

bool AgentDispatchServices::HaveModhubService() {
  bool gather = false;
  bool relay = false;
  bool modhub = false;
  HaveLocalServices(m_localServices, gather, relay, modhub);
  return modhub;
}

void AgentDispatchServices::Log(std::string const& line) { Log::MakeEntry(UTF8Ref(line)); }
