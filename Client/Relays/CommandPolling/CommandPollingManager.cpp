#include "Client/Relays/CommandPolling/CommandPollingManager.h"

#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <stdexcept>
#include <iterator>
#include <optional>

#include "Client/Actions/Execution/ActionContextPorts.h"
#include "Client/Actions/Scripts/Downloads/ClientMirrorDownloadActionParser.h"
#include "Client/Actions/Scripts/Messages/ActionDigest.h"
#include "Client/Daemon/ControlManager/Commands/RelayProtocolNames.h"
#include "Client/Daemon/ControlManager/ControlManager.h"
#include "Client/Logging/Log.h"
#include "Client/Relays/ClientAuthentication/ClientAuthentication.h"
#include "Client/Relays/Registration/HeaderHandlers/ITClientHeaderHandler.h"
#include "Client/Settings/Facade/OptionsManager.h"
#include "Client/Sites/GatherManager/ClientAuthenticationSetter.h"
#include "Client/Sites/GatherManager/GatherManager.h"
#include "Client/Sites/Store/Site.h"
#include "Core/Ascii/Ascii.h"
#include "Inspectors/Portable/Versions/ManyVersion/ManyVersion.h"
#include "Network/HTTP/AuthenticationHandler.h"
#include "Network/HTTP/Downloads/Download.h"
#include "Network/HTTP/HttpRequestRecords.h"
#include "Network/URL/URL.h"

using MacintoshPlatform::OptionsManager;

namespace {

void ClientLog(std::string const& text) { Log::MakeEntry(UTF8Ref(text)); }

Site* FindSubscribedSite(std::string const& url) {
  for (Site* site = Site::m_list; site != nullptr; site = site->Next()) {
    if (Ascii::EqualIgnoringCase(ConstData(AsStringView(site->GetURL().UText())), ConstData(url))) return site;
  }
  return nullptr;
}

std::uint32_t CurrentVersion(Site const& site, bool manyVersion) {
  return manyVersion ? CRC(WithoutTrailingZeroes(site.GetManyVersion())) : site.Version();
}

// The whole body, or none when it holds kLargestReadBody bytes or more.
std::optional<std::string> ReadBody(FileLocation const& file) {
  std::string const path(file.LocalPath().Get());
  struct stat status{};
  if (::stat(path.c_str(), &status) != 0) return std::string();
  if (std::uint64_t(status.st_size) >= CommandPollingManager::kLargestReadBody) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("the reply file cannot be opened");
  std::string body((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The file could have grown after its size was read.
  if (body.size() >= CommandPollingManager::kLargestReadBody) return std::nullopt;
  return body;
}

}  // namespace

CommandPollingManager& CommandPollingManager::The() {
  static CommandPollingManager manager;
  return manager;
}

CommandPollingManager::CommandPollingManager(CommandPollingServices services) : m_services(std::move(services)) {}

CommandPollingManager::~CommandPollingManager() = default;

void CommandPollingManager::SetServices(CommandPollingServices services) { m_services = std::move(services); }

bool CommandPollingManager::GetStop() { return ControlManager::The().GetStopRequest(); }

std::string CommandPollingManager::LastPayloadDigest() const {
  std::lock_guard const lock(m_digestLock);
  return m_lastPayloadDigest;
}

void CommandPollingManager::PollForCommands(bool acceptRefresh) {
  if (m_services.auth != nullptr) return PollForCommands(*m_services.auth, acceptRefresh);
  AuthenticationHandler auth;
  PollForCommands(auth, acceptRefresh);
}

void CommandPollingManager::PollForCommands(AuthenticationHandler& auth, bool acceptRefresh) {
  URL registration;
  OptionsManager::GetLastAttemptedRegistrationUrl(registration);
  std::string const url = std::string(AsStringView(registration.UText())) + "?" + cREQUESTTYPE_STRING + "=" +
                          cFETCHCOMMANDS_STRING + "&" + cCOMPUTERID_STRING + "=" +
                          std::to_string(OptionsManager::ComputerId()) + "&" + cCANHANDLEMVPINGS_STRING + "=1&" +
                          cPUSHNOTIFICATION_LAST_HASH + "=" + LastPayloadDigest();
  FileLocation const replyFile = TemporaryClientDataFileLocation("itc");
  FileRemover const remover(replyFile);
  ClientAuthenticationSetter const setter(auth, ClientAuthentication::GetClientAuthenticationCredentials());
  ClientLog("PollForCommands: Requesting commands");

  ITClientHeaderHandler headers;
  headers.maximumBodyBytes = kLargestTransferredBody;
  std::function<bool()> const stop = m_services.stop ? m_services.stop : std::function<bool()>(&GetStop);
  GetStopTest stopTest(stop);
  unsigned long long byteCount = 0;
  TransportStatus const status =
      Transport::GetURL(URL(UTF8Ref(url)), replyFile, byteCount, headers, auth, nullptr, stopTest);
  if (!status.GetSuccess()) {
    ClientLog("PollForCommands: GetURL failed");
    return;
  }

  try {
    std::optional<std::string> const body = ReadBody(replyFile);
    int const count = body ? Apply(*body, acceptRefresh) : 0;
    if (count >= 0) ClientLog("PollForCommands: commands to process: " + std::to_string(count));
  } catch (...) {
    ClientLog("PollForCommands: Error parsing response");
  }
}

int CommandPollingManager::Apply(std::string const& body, bool acceptRefresh) {
  std::vector<GatherCommand> gathers;
  CommandPollHeaderHandler handler(gathers, m_pushes);
  handler.ProcessResponseHeader(UTF8Ref(body));
  int count = 0;

  std::uint32_t number = 0;
  if (ReadPollNumber(handler.RegisterValue(), number) && number != m_registerSequence) {
    m_registerSequence = number;
    m_registerPending = true;
  }

  std::string const& refresh = handler.RefreshValue();
  std::size_t const blank = refresh.find(' ');
  std::string const sequenceText = blank == std::string::npos ? refresh : refresh.substr(0, blank);
  std::uint32_t argument = 0;
  if (blank != std::string::npos && !ReadPollNumber(std::string_view(refresh).substr(blank + 1), argument)) argument = 0;
  if (ReadPollNumber(sequenceText, number)) {
    count = 1;
    if (number != m_refreshSequence && acceptRefresh) {
      m_refreshSequence = number;
      m_refreshArgument = argument;
      m_refreshPending = true;
      m_refreshManyVersion = handler.ManyVersion();
    }
  }

  if (!ApplyResend(handler.ResendValue(), count)) return -1;
  ApplyGathers(gathers, count);
  PassOnPushNotifications();
  return count;
}

bool CommandPollingManager::ApplyResend(std::string const& value, int& count) {
  if (value.empty()) return true;
  std::size_t const first = value.find(' ');
  std::uint32_t sequence = 0;
  if (first == std::string::npos || !ReadPollNumber(std::string_view(value).substr(0, first), sequence) ||
      sequence == 0 || sequence == m_resendSequence)
    return false;
  std::string_view const rest = std::string_view(value).substr(first + 1);
  std::size_t const second = rest.find(' ');
  std::uint32_t argument = 0;
  std::uint32_t argument2 = 0;
  if (second == std::string_view::npos || !ReadPollNumber(rest.substr(0, second), argument) ||
      !ReadPollNumber(rest.substr(second + 1), argument2))
    return true;
  ++count;
  m_resendSequence = sequence;
  m_resendArgument = argument;
  m_resendArgument2 = argument2;
  m_resendPending = true;
  return true;
}

void CommandPollingManager::ApplyGathers(std::vector<GatherCommand> const& gathers, int& count) {
  for (GatherCommand const& command : gathers) {
    auto const queued = std::find_if(m_gathers.begin(), m_gathers.end(),
                                     [&](GatherCommand const& waiting) { return waiting.url == command.url; });
    if (queued != m_gathers.end()) {
      queued->version = command.version;
      queued->manyVersion = command.manyVersion;
      continue;
    }
    Site const* const site = FindSubscribedSite(command.url);
    if (site == nullptr || CurrentVersion(*site, command.manyVersion) == command.version) continue;
    m_gathers.push_back(command);
    ++count;
  }
}

void CommandPollingManager::PassOnPushNotifications() {
  CommandPollListenerLog* const io = m_services.ioManager;
  if (io == nullptr) return;
  std::optional<std::string> last;
  while (!m_pushes.empty()) {
    PushNotificationCommand const push = std::move(m_pushes.front());
    m_pushes.pop_front();
    try {
      io->ITListenerLog(push.command + " received: " + push.payload, false);
    } catch (...) {
    }
    if (push.command == "ScannerCommand" && m_services.scanner != nullptr)
      m_services.scanner->ForwardScannerNotification(push.payload, 0);
    last = push.payload;
  }
  if (last && !last->empty()) {
    std::string digest(AsStringView(GetDataSHA256(UTF8Ref(*last)).Ref()));
    std::lock_guard const lock(m_digestLock);
    m_lastPayloadDigest = std::move(digest);
  }
}

ControlCommand CommandPollingManager::GetPendingCommand() {
  ControlCommand command;
  if (m_registerPending) {
    m_registerPending = false;
    command.id = ClientCommandID::Register;
    return command;
  }
  if (m_refreshPending) {
    m_refreshPending = false;
    command.id = m_refreshManyVersion ? ClientCommandID::ForceRefreshMV : ClientCommandID::ForceRefresh;
    command.argument = m_refreshArgument;
    return command;
  }
  if (m_resendPending) {
    m_resendPending = false;
    command.id = ClientCommandID::ResendReport;
    command.argument = m_resendArgument;
    command.argument2 = m_resendArgument2;
    return command;
  }
  if (m_gathers.empty()) return command;
  GatherCommand const gather = std::move(m_gathers.front());
  m_gathers.pop_front();
  Site const* const site = FindSubscribedSite(gather.url);
  if (site == nullptr) return command;
  command.id = gather.manyVersion ? ClientCommandID::GatherHashMV : ClientCommandID::GatherHash;
  command.argument = gather.version;
  command.argument2 = GatherManager::URLChecksum(*site);
  return command;
}

void CommandPollingManager::NewMessageArrived(std::uint32_t id, std::uint32_t sequence, std::uint32_t argument,
                                              std::uint32_t argument2) {
  switch (static_cast<ClientCommandID>(id)) {
    case ClientCommandID::Register:
      m_registerSequence = sequence;
      m_registerPending = false;
      return;
    case ClientCommandID::ForceRefresh:
    case ClientCommandID::ForceRefreshMV:
      m_refreshSequence = sequence;
      m_refreshArgument = argument;
      m_refreshPending = false;
      m_refreshManyVersion = static_cast<ClientCommandID>(id) == ClientCommandID::ForceRefreshMV;
      return;
    case ClientCommandID::ResendReport:
      m_resendSequence = sequence;
      m_resendArgument = argument;
      m_resendArgument2 = argument2;
      m_resendPending = false;
      return;
    default:
      return;
  }
}

void CommandPollingManager::LastPayloadReceived(std::string const& payload) {
  std::string digest(AsStringView(GetDataSHA256(UTF8Ref(payload)).Ref()));
  std::lock_guard const lock(m_digestLock);
  m_lastPayloadDigest = std::move(digest);
}
