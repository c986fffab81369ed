#include "Client/Daemon/CommandLine/ClientEnrollment.h"

#include <sys/stat.h>

#include <string_view>
#include <vector>

#include "Client/Daemon/CommandLine/AgentProcessControl.h"
#include "Client/Daemon/CommandLine/CommandLineVerbs.h"
#include "Client/Daemon/ControlManager/ControlManager.h"
#include "Client/Daemon/Startup/Initialize.h"
#include "Client/Daemon/Startup/Prompts/Prompt.h"
#include "Client/Evaluation/GuardReceivers/GuardReceiver.h"
#include "Client/InspectorContexts/FipsMode/FipsModeConfiguration.h"
#include "Client/Logging/Console/ConsoleOutput.h"
#include "Client/Logging/DebugLog/EMsg.h"
#include "Client/Logging/Log.h"
#include "Client/Logging/LogMessage.h"
#include "Client/Relays/ClientAuthentication/ClientAuthentication.h"
#include "Client/Settings/Facade/OptionsManager.h"
#include "Client/Settings/Obfuscation/TextObfuscator.h"
#include "Client/Settings/Platform/PlatformHooks.h"
#include "Client/Settings/Sections/ZLNSubsectionSettings.h"
#include "Client/Sites/MastheadEncryption/MastheadDerivedKeysEncryptor.h"
#include "Client/Sites/MastheadLoading/Masthead.h"
#include "Core/MainThread.h"
#include "Crypto/Base/OpenSSLError.h"
#include "Crypto/TLS/TLSCipherList.h"
#include "Formats/SQLite/SQLite.h"
#include "Network/URL/URL.h"
#include "Network/URL/URLInfo.h"

using MacintoshPlatform::OptionsManager;

namespace {

constexpr std::int32_t kCertificateHasExpired = 10;
constexpr char kRequesterKind[] = "agent";
constexpr char kSecureRegistrationSetting[] = "_ZLNClient_SecureRegistration";
constexpr char kDefaultRelayPort[] = "52311";

std::string Str(UStringRef<UTF8> const& text) { return std::string(AsStringView(text)); }

void Line(std::string_view text) { PrintLn(UTF8Ref(text)); }

// A secret in a std::string, wiped when it goes.
class SecretString {
 public:
  explicit SecretString(UStringRef<UTF8> const& text) : m_text(AsStringView(text)) {}
  explicit SecretString(std::string text) : m_text(std::move(text)) {}
  ~SecretString() { WipeText(m_text); }
  SecretString(SecretString const&) = delete;
  SecretString& operator=(SecretString const&) = delete;
  std::string const& Get() const { return m_text; }

 private:
  std::string m_text;
};

std::string DiagnosticOrUnrepresentable() {
  try {
    return Str(MakeDiagnosticMessage().Ref());
  } catch (...) {
    return "(unrepresentable error)";
  }
}

bool IsRegularFile(FileLocation const& location) {
  struct stat info {};
  std::string const path(AsStringView(location.Path()));
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

FileLocation ClientCertificateFile() {
  return OptionsManager::KeyStorageLocation().Relative(UTF8Ref(KeyStorageFiles::kCertificate));
}

bool BeginsWithIgnoringCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char a = text[i];
    char b = prefix[i];
    if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
    if (b >= 'A' && b <= 'Z') b = static_cast<char>(b - 'A' + 'a');
    if (a != b) return false;
  }
  return true;
}

// The relay as the key exchange's log and console lines show it: "https:" for "http:".
std::string ShownAsHttps(std::string const& url) {
  if (BeginsWithIgnoringCase(url, "http:")) return "https:" + url.substr(5);
  return url;
}

AgentProcessControl* Processes() { return GetAgentProcessControl(); }

bool IsRunning(bool& running) {
  running = false;
  AgentProcessControl* const control = Processes();
  return control != nullptr && control->ClientIsRunning(running);
}
bool Stop() { return Processes() != nullptr && Processes()->StopClient(); }
bool Start() { return Processes() != nullptr && Processes()->StartClient(); }

// The opening that both verbs share; false when the verb ends here.
bool OpenVerb(bool update, UStringRef<UTF8> const& relay, std::string& url, bool& wasRunning) {
  wasRunning = false;
  bool running = false;
  if (!IsRunning(running)) {
    Line("Can't tell if ZLNClient is running. Assumed not running.");
  } else if (running) {
    wasRunning = true;
    if (!Stop()) {
      Line(update ? "Aborting client certificate refresh because ZLNClient can't be stopped."
                  : "Aborting key exchange because ZLNClient can't be stopped.");
      return false;
    }
  }
  Line("");
  Line(update ? "Initializing for client certificate refresh." : "Initializing for key exchange.");
  MinimalInitialization();
  return BuildRelayUrl(relay, url);
}

void StartAgentAfterSuccess(int& exitCode) {
  if (Start())
    exitCode = 0;
  else
    Line("Could not restart ZLNClient.");
}

// The key exchange with the relay at the URL; the computer id may be assigned by it. Never
// throws: a failure's text goes to the server message when the relay gave none.
bool CollectCertificate(std::uint64_t& computerId, std::string const& url, std::string const& password,
                        std::string& serverMessage) {
  try {
    return ClientAuthentication::GetAuthenticationCertificate(computerId, MacintoshPlatform::ActionMasthead(),
                                                              OptionsManager::KeyStorageLocation(), URL(UTF8Ref(url)),
                                                              kRequesterKind, password, serverMessage);
  } catch (...) {
    if (serverMessage.empty()) serverMessage = DiagnosticOrUnrepresentable();
    return false;
  }
}

std::string CollectionFailure(std::string const& serverMessage) {
  return serverMessage.empty() ? std::string("Error collecting client certificate")
                               : "Error collecting client certificate with server message: " + serverMessage;
}

}  // namespace

void MinimalInitialization() {
  RequireMainThread();
  OptionsManager::The();
  PlatformStoragePathSetup();
  if (RefreshFipsModeFromConfiguration(MacintoshPlatform::ActionMasthead(), &CommandLineLogCallback, 2)) {
    OptionsManager::LoadAutoProxyServerAndPort();
    OptionsManager::RefreshCommunicationControls();
  }
}

bool BuildRelayUrl(UStringRef<UTF8> const& relay, std::string& url) {
  url = Str(relay);
  try {
    if (url.empty()) {
      Masthead masthead;
      try {
        GuardReceiverBase guard;
        masthead.Load(MacintoshPlatform::ActionMasthead(), guard);
      } catch (...) {
        Line("Error loading masthead.");
        Line(" Error: " + DiagnosticOrUnrepresentable());
        return false;
      }
      MastheadValues const& values = masthead.Values();
      if (values.requireTLS13) OptionsManager::SetRequireTLS13(true);
      TLSCipherList::gTLSCipherList.SetCipherList(UTF8Ref(values.tlsCiphers));
      URLInfo const info(values.gatherURL);
      url = info.HasScheme() ? Str(info.Scheme()) : std::string("http");
      url += "://";
      if (info.HasAuthority()) url += Str(info.Authority().UText());
    }
  } catch (...) {
    Line("Error loading masthead 2: " + DiagnosticOrUnrepresentable());
    return false;
  }
  if (url.empty() || url.back() != '/') url += '/';
  return true;
}

bool ExistsValidCredentials(std::uint64_t computerId, bool acceptExpired) {
  if (computerId == 0) return false;
  try {
    if (!IsRegularFile(ClientCertificateFile())) return false;
    std::uint64_t id = computerId;
    ClientAuthentication::TestAndSetClientAuthentication(id, MacintoshPlatform::ActionMasthead(),
                                                         OptionsManager::KeyStorageLocation(), nullptr);
    return true;
  } catch (X509VerifyError<kCertificateHasExpired> const&) {
    return acceptExpired;
  } catch (...) {
    return false;
  }
}

bool RefreshClientCertificate(UStringRef<UTF8> const& password, UStringRef<UTF8> const& relay, int& exitCode) {
  exitCode = -1;
  SecretString const secret(password);
  std::string url;
  bool wasRunning = false;
  if (!OpenVerb(true, relay, url, wasRunning)) return false;
  std::uint64_t computerId = OptionsManager::ComputerId();
  if (!ExistsValidCredentials(computerId, true)) {
    Line("Aborting client certificate refresh because credentials are not in place.");
    if (wasRunning && !Start()) Line("Could not restart ZLNClient.");
    return false;
  }
  Line("Sending certificate update request to " +
       LogMessage::SubstituteUrlPrefix(url, OptionsManager::IsClientRelayHttpOverTLS()));
  std::string serverMessage;
  bool updated = false;
  try {
    updated = ClientAuthentication::UpdateAuthenticationCertificate(
        computerId, MacintoshPlatform::ActionMasthead(), OptionsManager::KeyStorageLocation(), URL(UTF8Ref(url)),
        kRequesterKind, secret.Get(), serverMessage);
  } catch (...) {
    if (serverMessage.empty()) serverMessage = DiagnosticOrUnrepresentable();
  }
  if (!updated) {
    Line(serverMessage.empty() ? std::string("Error updating client certificate")
                               : "Error updating client certificate: " + serverMessage);
    return false;
  }
  Line("Successfully updated client certificate.");
  StartAgentAfterSuccess(exitCode);
  return exitCode == 0;
}

bool ClientRegister(UStringRef<UTF8> const& password, UStringRef<UTF8> const& relay,
                    UStringRef<UTF8> const& trustedCertificatesFile, int& exitCode) {
  exitCode = -1;
  SecretString const secret(password);
  std::string url;
  bool wasRunning = false;
  if (!OpenVerb(false, relay, url, wasRunning)) return false;
  std::uint64_t computerId = OptionsManager::ComputerId();
  if (ExistsValidCredentials(computerId, false)) {
    Line("Aborting key exchange because valid credentials already exist.");
    if (!Start()) Line("Could not restart ZLNClient.");
    return false;
  }
  if (!trustedCertificatesFile.empty() &&
      !ClientAuthentication::SetCustomTrustedCertificatesLocation(Str(trustedCertificatesFile))) {
    Line("Aborting key exchange because the specified path is not a valid file.");
    return false;
  }
  Line("Sending key exchange request to " + ShownAsHttps(url));
  std::string serverMessage;
  if (!CollectCertificate(computerId, url, secret.Get(), serverMessage)) {
    Line(CollectionFailure(serverMessage));
    return false;
  }
  if (OptionsManager::ComputerId() == 0) OptionsManager::SetComputerId(computerId);
  Line("Successfully collected client certificate.");
  StartAgentAfterSuccess(exitCode);
  return exitCode == 0;
}

std::string EnrollmentRelayUrl(std::string const& relay, std::string const& defaultPort) {
  if (relay.empty()) return std::string();
  URLInfo const info(UTF8Ref(relay));
  std::string url = info.HasScheme() ? Str(info.Scheme()) : std::string("http");
  url += "://";
  if (info.HasAuthority()) {
    url += Str(info.Authority().UText());
    if (!info.HasPort()) url += ":" + defaultPort;
  }
  // The relay's path, if any, is not sent to.
  url += '/';
  return url;
}

bool UEMClientRegister(std::string const& password, std::string const& relay, std::string const& defaultPort) {
  std::string url;
  try {
    url = EnrollmentRelayUrl(relay, defaultPort);
  } catch (...) {
    return false;
  }
  if (url.empty()) return false;
  Log::MakeEntry(UTF8Ref("Sending key exchange request to " + ShownAsHttps(url)));
  std::uint64_t computerId = OptionsManager::ComputerId();
  std::string serverMessage;
  if (!CollectCertificate(computerId, url, password, serverMessage)) {
    Log::MakeEntry(UTF8Ref(CollectionFailure(serverMessage)));
    return false;
  }
  if (OptionsManager::ComputerId() == 0) OptionsManager::SetComputerId(computerId);
  Log::MakeEntry(UTF8Ref("Successfully collected client certificate."));
  return true;
}

namespace {

// The entries of a ";"-separated list, each without its trailing blanks, as relay URLs.
void AddListedRelays(std::string const& list, std::vector<std::string>& relays) {
  std::size_t start = 0;
  while (start <= list.size()) {
    std::size_t const end = std::min(list.find(';', start), list.size());
    std::string entry = list.substr(start, end - start);
    while (!entry.empty() && (entry.back() == ' ' || entry.back() == '\t')) entry.pop_back();
    if (!entry.empty()) {
      URL url;
      OptionsManager::BuildManualRelayUrl(entry, url);
      if (!url.empty()) relays.push_back(Str(url.UText()));
    }
    start = end + 1;
  }
}

void AddRelay(std::string const& relay, std::vector<std::string>& relays) {
  if (!relay.empty()) relays.push_back(relay);
}

// The password of the setting's value: unobfuscated, then decrypted when it was encrypted with
// the masthead's derived keys.
std::string PasswordOf(std::string const& value) {
  SecretString plain(textobfuscator::Unobfuscate(value));
  if (!MastheadDerivedKeysEncryptor::IsUStringEncrypted(plain.Get())) return plain.Get();
  return MastheadDerivedKeysEncryptor::The(MacintoshPlatform::ActionMasthead()).DecryptUString(plain.Get());
}

}  // namespace

bool UEMOtaEnrollment(OptionsManager& options, std::string const& value) {
  return UEMOtaEnrollment(options, value, EnrollmentServices{});
}

bool UEMOtaEnrollment(OptionsManager&, std::string const& value, EnrollmentServices const& given) {
  EnrollmentServices services = given;
  if (!services.registerAt) services.registerAt = &UEMClientRegister;
  if (services.clock == nullptr) services.clock = &RetryTimer::Environment::System();
  if (!services.stopRequested) services.stopRequested = [] { return ControlManager::The().GetStopRequest(); };
  if (!services.sleep) services.sleep = [] { ControlManager::The().Sleep(1000, ControlManager::kDefaultSlice, true); };

  std::string password;
  try {
    password = PasswordOf(value);
  } catch (...) {
    EMsg::RelayAuthentication("The secure registration value could not be decrypted.");
  }
  SecretString const secret(std::move(password));

  {
    SecretString const stored(textobfuscator::Obfuscate(value));
    MacintoshPlatform::ZLNClientSettingStore().SetString(UTF8Ref(kSecureRegistrationSetting), UTF8Ref(stored.Get()));
  }

  std::uint64_t computerId = OptionsManager::ComputerId();
  if (computerId != 0) {
    try {
      if (IsRegularFile(ClientCertificateFile())) {
        ClientAuthentication::SetupForClientAuthentication(computerId, MacintoshPlatform::ActionMasthead(),
                                                           OptionsManager::KeyStorageLocation());
        EMsg::RelayAuthentication("Aborting key exchange because valid credentials already exist.");
        return true;
      }
    } catch (...) {
      // Credentials that cannot be set up count as missing.
    }
  }

  std::vector<std::string> relays;
  AddRelay(OptionsManager::PrimaryDownloadRelayUrl(), relays);
  AddRelay(OptionsManager::SecondaryDownloadRelayUrl(), relays);
  AddListedRelays(OptionsManager::ManualRelayList(), relays);
  std::string const failoverList = OptionsManager::FailoverRelayList();
  if (!failoverList.empty())
    AddListedRelays(failoverList, relays);
  else
    AddRelay(OptionsManager::FailoverRelayUrl(), relays);

  std::string defaultPort = kDefaultRelayPort;
  try {
    Masthead masthead;
    if (LoadActionSiteMasthead(masthead, MacintoshPlatform::ActionMasthead())) {
      URLInfo const info(masthead.Values().gatherURL);
      if (info.HasPort()) defaultPort = std::to_string(info.Port());
    }
  } catch (...) {
    // Without a masthead the relays name their own ports or get the default one.
  }

  for (std::string const& relay : relays) {
    std::uint32_t attempts = OptionsManager::GetRegisterAttemptCount();
    std::uint32_t const minimum = OptionsManager::GetMinRegisterAttemptDelaySeconds();
    std::uint32_t const maximum = OptionsManager::GetMaxRegisterAttemptDelaySeconds();
    EMsg::RelayAuthentication(std::to_string(attempts) + " retries for relay " + relay + ".");
    RetryTimer timer(TimeInterval::FromSeconds(minimum), TimeInterval::FromSeconds(maximum),
                     TimeInterval::FromSeconds(maximum), Instant(), Instant(), *services.clock);
    while (!services.stopRequested() && attempts > 0) {
      Instant const now = services.clock->Now();
      if (timer.nextTry < now) {
        if (services.registerAt(secret.Get(), relay, defaultPort)) return true;
        timer.MarkFailure(services.clock->Now());
        --attempts;
      }
      services.sleep();
    }
  }
  return false;
}
