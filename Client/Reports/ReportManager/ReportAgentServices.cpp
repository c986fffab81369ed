/*
 * Answers three of the report manager's ports by forwarding each call to the agent's options,
 * logs, masthead and client credentials. The settings and log classes keep no state, so their
 * methods can be called in any order. The credentials class does keep state: it owns the loaded
 * certificates and key and hands out bare pointers to them, which SendChangesOnce passes on to the
 * report file it builds.
 */
#include "Client/Reports/ReportManager/ReportAgentServices.h"

#include <algorithm>

#include "Client/InspectorContexts/FipsMode/FipsModeConfiguration.h"
#include "Client/Logging/DebugLog/EMsg.h"
#include "Client/Logging/Log.h"
#include "Client/Relays/ClientAuthentication/ClientAuthentication.h"
#include "Client/Reports/ReportSequenceData.h"
#include "Client/Settings/Facade/OptionsManager.h"
#include "Client/Settings/Storage/StoragePath.h"
#include "Client/Sites/EncryptionCertificate/SiteEncryptionCertificate.h"
#include "Crypto/Digests/AllowableHashAlgorithms.h"

namespace {

using Options = MacintoshPlatform::OptionsManager;

std::string PathOf(FileLocation const& location) { return std::string(AsStringView(location.Path())); }

}  // namespace

// There is no error path for an unexpected code: 7 yields None, and SendChangesOnce then builds
// the report without loading a certificate.
ReportEncryptionMode ReportEncryptionModeOf(std::uint32_t code) {
  if (code == 0) return ReportEncryptionMode::Required;
  if (code == 1) return ReportEncryptionMode::Optional;
  return ReportEncryptionMode::None;
}

// Nothing is cached in this class; a caller that must not follow a change at once, such as
// GetRetryTimer, keeps its own copy.
std::uint32_t AgentReportSettings::MinimumInterval() { return Options::MinimumReportInterval(); }
std::uint32_t AgentReportSettings::MinimumAnalysisInterval() { return Options::MinimumAnalysisInterval(); }
std::uint32_t AgentReportSettings::ResistFailureInterval() { return Options::GetResistFailureIntervalSeconds(); }
ReportEncryptionMode AgentReportSettings::EncryptionMode() {
  return ReportEncryptionModeOf(Options::GetReportEncryption());
}
std::uint32_t AgentReportSettings::GetReportSequenceNumber() { return Options::GetReportSequenceNumber(); }
void AgentReportSettings::SetReportSequenceNumber(std::uint32_t number) { Options::SetReportSequenceNumber(number); }
void AgentReportSettings::SetLastFullReportSequenceNumber(std::uint32_t number) {
  Options::SetLastFullReportSequenceNumber(number);
}
bool AgentReportSettings::GetFullReportNeeded() { return Options::GetFullReportNeeded(); }
void AgentReportSettings::SetFullReportNeeded(bool needed) { Options::SetFullReportNeeded(needed); }
bool AgentReportSettings::GetReportOwed() { return Options::GetReportOwed(); }
void AgentReportSettings::SetReportOwed(bool owed) { Options::SetReportOwed(owed); }
std::string AgentReportSettings::CarbonCopyFolder() { return PathOf(Options::GetCarbonCopyLocation()); }
std::string AgentReportSettings::EncryptedCarbonCopyFolder() { return PathOf(Options::GetEncryptedCarbonCopyPath()); }
std::string AgentReportSettings::ReportSequenceDataPath() {
  return PathOf(StoragePath::GetGlobalLocation()) + "/" + cRESERVED_FILENAME_REPORT_SEQUENCE_DATA;
}

void AgentReportLog::Verbose(std::string const& text) { EMsg::VerboseMessage(text); }
void AgentReportLog::Debug(std::string const& text) { EMsg::DebugMessage(text); }
void AgentReportLog::Client(std::string const& text) { Log::MakeEntry(UTF8Ref(text)); }
void AgentReportLog::PostReportError(std::string const& text) { EMsg::PostReportError(text); }
std::uint32_t AgentReportLog::Detail() { return EMsg::GetLogDetail(); }
void AgentReportLog::Timing(std::string const& category, std::string const& text) {
  EMsg::EvaluationFileTime(category, text);
}

// Owner of what the getters below return as bare pointers; a pointer stays good until the next
// load replaces its member or this object goes.
struct AgentReportCredentials::Held {
  AutoX509 encryption;
  ClientAuthenticationCredentials credentials;
};

AgentReportCredentials::AgentReportCredentials() : m_held(std::make_unique<Held>()) {}
// Defined here because unique_ptr needs the complete Held to delete it, and the header only
// declares that type.
AgentReportCredentials::~AgentReportCredentials() = default;

x509_st* AgentReportCredentials::LoadEncryptionCertificate() {
  // The leading :: is needed: inside the class the member of the same name hides the free
  // function.
  m_held->encryption = ::LoadEncryptionCertificate(MacintoshPlatform::ActionMasthead());
  return m_held->encryption.Get();
}
void AgentReportCredentials::SetEncryptReportContext(bool encrypt, bool desired, char const* failure) {
  ::SetEncryptReportContext(encrypt, desired, failure);
}
bool AgentReportCredentials::HaveAuthenticationCertificate() {
  return ClientAuthentication::HaveAuthenticationCertificate();
}
// Must run before SigningKey, which loads nothing itself and reads the private key from the
// credentials stored here. Fetching both in one step keeps certificate and key a pair.
x509_st* AgentReportCredentials::SigningCertificate() {
  m_held->credentials = ClientAuthentication::GetClientAuthenticationCredentials();
  return m_held->credentials.certificate.Get();
}
evp_pkey_st* AgentReportCredentials::SigningKey() { return m_held->credentials.privateKey.Get(); }
std::vector<std::string> AgentReportCredentials::SignatureAlgorithms() {
  HashAlgorithms const allowed = AllowableHashAlgorithms::The().GetSignatureAlgorithms();
  // The list runs strongest first.
  std::vector<std::string> names(allowed.begin(), allowed.end());
  // Callers get the weakest digest first: front() is the most widely understood one and back() the
  // strongest, and SendChangesOnce picks between those two ends.
  std::reverse(names.begin(), names.end());
  return names;
}
