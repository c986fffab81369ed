#pragma once
// RegistrationManager: the agent's record of its standing with the parent relay or the root
// server. It registers with one relay at a time and takes the client certificate step after an
// accepted reply; it also keeps the server's clock and answers the version questions:
//
// - The apparent server time: the server time of the last registration reply ("date" header)
//   carried forward by a monotonic clock, so that moving the machine's clock does not move it.
//   Before the first reply it is the machine's clock less the shift measured at the last
//   correction ("LastKnownClockShift", which survives restarts). On an administrator's command
//   the next successful registrations also set the machine's clock to the server's; only a
//   reply that came over TLS from a verified relay may do so.
// - The capability gates: one yes-or-no question per feature that the registration server or
//   the relay must understand, answered from the versions stored at the last successful
//   registration. Features ask the gate and never compare versions themselves.
// - The relay-chain log: one line per registration attempt in a daily file of the "RelayChain"
//   folder, with the chain of servers and relays that the reply names, ending in this agent.
//
// Main thread only, except GetApparentServerDate and IsExpired, which only read values that
// the main thread writes one 64-bit word at a time.

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Client/InspectorContexts/ClientRegistrationContext.h"
#include "Client/Logging/PowerHistory/Ports/ApparentServerDate.h"
#include "Client/Relays/Registration/HeaderHandlers/ITClientHeaderHandler.h"
#include "Client/Relays/Registration/Ports/RegistrationPort.h"
#include "Client/Relays/Registration/Ports/RegistrationReplyPorts.h"
#include "Core/StringFamily/UStringRef.h"
#include "Core/Time.h"
#include "Files/FileVersion.h"
#include "Inspectors/Portable/Contexts/InspectorCertificateData.h"
#include "Network/URL/URL.h"

class AuthenticationHandler;
class ByteSet;
class ClientMeasureLogger;
class ControlManager;
class FileLocation;
class Masthead;
class RegistrationClocks;
class SystemClockSetter;

struct RegistrationManagerServices {
  RegistrationClocks const* clocks = nullptr;
  SystemClockSetter* clockSetter = nullptr;
  // Asked for forced registrations and whether the agent runs unregistered.
  ControlManager* control = nullptr;
  // The name the relay-chain log gives this agent; the machine's computer name when none.
  std::optional<std::string> computerName;
  // The name the certificate step compares with the certificate's DNS name; the machine's DNS
  // name (else its computer name) when none.
  std::optional<std::string> machineName;
  // The subsystems a registration reply tells; see RegistrationReplyPorts.h.
  RegistrationReplyPorts ports;
  // The loaded action site's URL, for the request's "Root"; none or empty without one.
  std::function<std::string()> actionSiteUrl;
};

// The arguments of one registration attempt with one relay.
struct RegisterArguments {
  // Adds "__Relay_Control_Server1" with the relay being selected.
  bool controlServer = false;
  // The candidate's registration URL.
  URL url;
  // Out: cleared at entry, set when this relay refuses the agent for good.
  bool relayRejected = false;
  // Out: set when the relay could not forward the request; left as it was otherwise.
  bool forwardFailed = false;
  // Out: set when the computer-id header is malformed; left as it was otherwise.
  bool badResponse = false;
  // Sent only when 1 to 254.
  std::uint16_t minimumHops = 0;
  std::uint16_t maximumHops = 0;
  // The usage-statistics logger, purged or reset by the reply; none leaves it out.
  ClientMeasureLogger* logger = nullptr;
  AuthenticationHandler& auth;
};

// How a registration reply reached the agent. Only a reply over TLS from a relay whose
// certificate was verified may set the machine's clock; a clear-text reply, or one from a relay
// that was not verified, only moves the apparent time.
enum class ReplyTransport : std::uint8_t { VerifiedTls = 0, Unverified = 1 };

class RegistrationManager final : public RegistrationPort, public ApparentServerDate, public RegistrationDataPort {
 public:
  // The agent's one instance over the machine's clocks and ControlManager::The(), made on the
  // first call (concurrent first calls make it once) and never destroyed.
  static RegistrationManager& The();

  // Estimates the server's clock now from the stored "LastKnownClockShift". The services must
  // outlive the manager.
  explicit RegistrationManager(RegistrationManagerServices const& services);
  ~RegistrationManager() override;

  // Evaluation asks this instance (EvaluationServices::SetRegistration); undone by
  // UninstallFromPorts and when the instance is destroyed, unless another has been installed
  // since.
  void InstallInPorts();
  void UninstallFromPorts();
  // The clock the process table dates its refreshes by (RunningProgramTable::SetServerClock).
  std::function<Instant()> ServerClock() const;
  // Start-up installs what a reply tells and the action site's URL (main thread, before the
  // first registration); the ports must outlive the manager.
  void SetReplyServices(RegistrationReplyPorts const& ports, std::function<std::string()> actionSiteUrl) {
    m_services.ports = ports;
    m_services.actionSiteUrl = std::move(actionSiteUrl);
  }
  RegistrationReplyPorts const& ReplyPorts() const { return m_services.ports; }

  // ---- Server time.
  Instant GetApparentServerDate() const override;
  // Reads the text with the local zone as default zone, or with none when useUtc is set (a
  // text without zone then does not read); true when the apparent server time is at or after
  // it, and when the text is no time.
  bool IsExpired(std::string_view time, bool useUtc) const override;
  // Stores the machine's clock now less the server time as "LastKnownClockShift".
  void SaveLastKnownClockShift(Instant serverTime);
  // Takes the server time of an accepted registration reply: dateHeader is the reply's "date"
  // value, expected the apparent server time when the reply arrived. A value that does not read
  // (or none) changes nothing but the start of the masthead's initial action lock.
  void CorrectTime(std::string_view dateHeader, bool setClock, Instant expected, ReplyTransport transport);
  // Every later successful registration sets the machine's clock; forces a registration with
  // reason 6. Returns true.
  bool SyncToServerTime();
  bool GetSyncToServerTime() const { return m_syncToServerTime; }

  // ---- Capability gates, each reading the stored version texts when asked.
  bool IsShaNextCompatible() const;
  bool IsAuthenticationCompatible() const;
  bool ServerUsesRegisterMe60() const;
  bool IsActivationsCompatible() const;
  bool IsEncryptionCompatible() const;
  bool IsappLoggingCompatible() const;
  bool ServerNeedsBrokenUrls() const;
  bool IsDynamicDownloadsCompatible() const override;
  bool IsArchive64Compatible() const;
  bool IsSignedReportCompatible() const;
  bool IsMailboxCompatible() const;
  bool IsKintraStatsCompatible() const;
  bool IsFastEvalCompatible() const;

  // ---- Client certificate step after an accepted registration reply (main thread). Obtains a
  // first certificate by the automatic key exchange, renews the held one when the masthead's
  // policy or the machine changed or it nears expiry, and tells client authentication whether
  // the agent now authenticates to its relay. A failed exchange is logged and changes nothing
  // of the registration's outcome.
  void DoClientAuth(std::uint64_t computerId, AuthenticationHandler& auth, bool forceNewCertificate);
  bool ShouldRefreshCertificate(AuthenticationHandler& auth);
  // Follows the latest DoClientAuth: whether server and relay can take client authentication.
  bool RelayUsingAuthentication() const { return m_relayUsingAuthentication; }

  // ---- Registration with one relay. True only when the reply was accepted and applied.
  bool RegisterOnce(RegisterArguments& arguments);
  bool Register(RegisterArguments& arguments);
  bool GetInvalidateAndRegisterMe() const { return m_invalidateAndRegisterMe; }
  std::string const& ServerVersionString() const { return m_serverVersionString; }
  std::string const& RelayVersionString() const { return m_relayVersionString; }

  // The most of a reply body an attempt keeps, and of it the most the client log shows.
  static constexpr std::uint64_t kMaximumReplyBodyBytes = 1024 * 1024;
  static constexpr std::size_t kMaximumLoggedBodyBytes = 4096;
  // Query values are encoded with the URL unreserved set, without "." when
  // "_ZLNClient_Comm_UseUrlMoniker" is set.
  static ByteSet const& QueryValueByteSet();
  // Every byte outside the set as "%" and two upper-case hexadecimal digits.
  static std::string PercentEncodeValue(std::string_view text, ByteSet const& set);
  // Appends "{name}: {value percent-encoded}" (URL unreserved set) and CR LF.
  static void AddHeader(std::string& headers, std::string_view name, std::string_view value);
  // "Response: " and at most kMaximumLoggedBodyBytes of the body, line breaks as spaces.
  static void LogResponse(std::string_view body);
  // The query's "AdapterInfo" and "AdapterIpv6" pairs ("key=value", value encoded): at most five
  // adapters of each family, evaluated by the source; none for a family whose evaluation fails.
  static std::vector<std::string> AdapterPairs(RegistrationIdentitySource& source);
  // The ten reply headers a registration captures, in slot order.
  static std::array<std::string, ITClientHeaderHandler::kNames> ReplyHeaderNames();
  // The local service's "OpenPersistentConnection" URL over the preferred loopback address, with
  // the port of the relay-selection address when it has one.
  static std::string OpenParentConnectionUrl(std::uint64_t computerId);
  // "https://" the preferred loopback address, ":" and the port of the relay-selection address
  // when it splits at ":" into exactly two parts, "/" and the path: where a service of this
  // machine (a local relay, the Modhub service) is reached.
  static std::string LocalServiceUrl(std::string const& path);

  // ---- Running without a registration. False when no computer id is stored; otherwise the
  // agent goes on unregistered under its stored id (a failed attempt, markFailure false, also
  // delays the next selection by the registration retry timer) and the masthead's initial action
  // lock starts now. True then.
  bool UseOldId(bool markFailure);

  // ---- What the action-site masthead says of registration, copied whenever it is loaded: the
  // strongest FIPS demand, the organization, sender, common name and gather URL, and the fields of
  // its report-encryption certificate (read from the agent's action-site masthead file; none when
  // that fails, which changes nothing else).
  void TransferActionSiteMastheadInformation(Masthead const& masthead);
  bool RequireFIPSCryptography() const { return m_requireFIPSCryptography; }
  // 3 strict, 2 approved, 1 plain, 0 none.
  int WinningFIPSConfiguration() const { return m_winningFIPSConfiguration; }
  bool HasEncryptionCertificate() const { return m_hasEncryptionCertificate; }
  InspectorCertificateData const& EncryptionCertificateData() const { return m_encryptionCertificateData; }
  std::string const& OrganizationName() const { return m_organizationName; }
  std::string const& From() const { return m_from; }
  std::string const& CommonName() const { return m_commonName; }
  std::string const& GatherURL() const { return m_gatherURL; }
  // The registration inspectors' record: the apparent server time, authentication, the stored id,
  // versions and server identity, the last relay selection, the relay (the relay control server,
  // else the registration URL's authority) and the server name (else the same authority).
  void GetRegistrationData(InspectorRegistrationData& data) const override;

  // ---- Relay-chain log. Writes one line for an attempt: the chain the reply named (or
  // "GetURL failed" after a failed transfer), its outcome, and this agent's node; relay is set
  // when the agent runs on a local relay or server whose computer id changed in this
  // registration. Never throws: a failure leaves one line in the debug message log.
  void ManageRelayChain(UStringRef<UTF8> const& relayChain, bool success, bool relay);

 private:
  RegistrationManagerServices m_services;
  // Written by the main thread, read by any: the dates in microseconds since 1970, the mark in
  // monotonic milliseconds. The constructor sets the start date and the mark.
  std::atomic<std::int64_t> m_serverDate{0};
  std::atomic<std::int64_t> m_startDate;
  std::atomic<std::int64_t> m_registrationMark;
  bool m_syncToServerTime = false;
  bool m_relayUsingAuthentication = false;
  bool m_invalidateAndRegisterMe = false;
  std::string m_serverVersionString;
  std::string m_relayVersionString;
  bool m_requireFIPSCryptography = false;
  int m_winningFIPSConfiguration = 0;
  bool m_hasEncryptionCertificate = false;
  InspectorCertificateData m_encryptionCertificateData;
  std::string m_organizationName;
  std::string m_from;
  std::string m_commonName;
  std::string m_gatherURL;

  std::string BuildRegistrationQuery(std::uint64_t computerId, std::uint32_t sequence, RegisterArguments const& arguments);
  // Asks a local relay or Modhub service to open its parent connection for the new id; never
  // changes the registration's result.
  void OpenParentConnection(std::uint64_t computerId, AuthenticationHandler& auth);
  void AddIdentificationHeaders(std::string& headers, std::uint64_t storedId);
  bool ApplyReply(RegisterArguments& arguments, ITClientHeaderHandler const& handler, std::string const& body,
                  std::uint64_t storedId, bool overTls, ReplyTransport transport, std::string_view namedUrl);
};

// The certificate policy of the action-site masthead, read when a decision is made: an
// unreadable masthead demands nothing (validity 0, refresh-before 0, no custom CA).
struct CertificateRefreshSettings {
  TimeInterval validity;
  TimeInterval refreshBefore;
  bool useCustomCA = false;

  static CertificateRefreshSettings Read(FileLocation const& masthead);
};

inline constexpr TimeInterval cDefaultClientCertificateValidity = TimeInterval::FromSeconds(34'387'200);
inline constexpr TimeInterval cLegacyClientCertificateValidity = TimeInterval::FromSeconds(315'360'000);
inline constexpr TimeInterval cDefaultClientCertificateRefreshBeforeExpirationPeriod = TimeInterval::FromSeconds(3'888'000);

// Asks the current relay whether every relay up to the server runs at least the version (and,
// when given, takes the custom-CA value); "Socket hung error." stops the agent with reason 31.
bool WholeRelayChainCanHandleRefreshableClient(AuthenticationHandler& auth, std::string_view version,
                                               std::optional<bool> customCA, ControlManager& control);
// One renewal reason each, with its relay-chain question and its log lines.
bool CheckForValidity(AuthenticationHandler& auth, TimeInterval held, TimeInterval demanded, ControlManager& control);
bool CheckForCertificateDns(AuthenticationHandler& auth, std::string const& certificateName,
                            std::string const& currentName, ControlManager& control);
bool CheckForCustomCA(AuthenticationHandler& auth, bool customCA, ControlManager& control);

// The versions stored at the last successful registration; 0.0.0.0 when none or malformed.
WinVersion LastServerVersion();
WinVersion LastRelayVersion();
