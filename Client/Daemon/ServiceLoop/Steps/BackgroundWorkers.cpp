#include "Client/Daemon/ServiceLoop/Steps/BackgroundWorkers.h"

#include <openssl/x509.h>

#include "Client/FastEvaluation/Manager/FastEvaluationManager.h"
#include "Client/Relays/Candidates/ProxyList.h"
#include "Client/Relays/ClientAuthentication/ClientAuthentication.h"
#include "Client/Settings/Facade/OptionsManager.h"
#include "Client/Sites/EncryptionCertificate/SiteEncryptionCertificate.h"
#include "Crypto/Signatures/SignatureSet.h"
#include "Files/FileLocation.h"
#include "Network/HTTP/AuthenticationHandler.h"
#include "Platform/Settings/SettingStore.h"

std::vector<std::string> AllowedAdministrators(MacintoshPlatform::SettingStore& settings) {
  std::vector<std::string> names;
  for (MacintoshPlatform::SettingIterator it = settings.IteratorForSection(UTF8Ref("Administrators")); !it.Done();
       ++it) {
    if (it->deleted) continue;
    // Exactly: "Allow" or "allow " grant nothing.
    if (AsStringView(it->value.Ref()) != "allow") continue;
    names.emplace_back(AsStringView(it->name.Ref()));
  }
  return names;
}

void ConfigureAndResumeHttpServerManager(HttpServerWorkerPort& server, HttpServerConfigurationSource& source) {
  bool const scanner = source.ScannerLocationExists();
  if (!source.KintraEnabled() && !scanner) return;
  if (scanner) source.ConfigureScanner();
  source.RefreshHttpServerControls();
  server.SetMastheadLocation(source.ActionMasthead());
  server.RefreshHttpServerConfiguration();
  if (server.ShouldStartHttpServer()) server.Resume(kWorkerResumeSeconds);
}

void PauseHttpServerManager(HttpServerWorkerPort& server) {
  if (!server.IsPaused()) server.Pause(kWorkerPauseSeconds);
}

namespace {

void FreeCertificate(x509_st* certificate) { X509_free(certificate); }

}  // namespace

FastQueryConfiguration::FastQueryConfiguration()
    : encryptionCertificate(nullptr, &FreeCertificate), signatures(std::make_unique<SignatureSet>()) {}
FastQueryConfiguration::~FastQueryConfiguration() = default;

void ConfigureAndResumeFastEvaluationManager(FastEvaluationManager& manager, FastQueryConfiguration& held,
                                             FileLocation const& masthead, std::uint64_t computerId,
                                             std::string const& reportUrl, std::string const& baseRelayUrl,
                                             Instant serverTime) {
  using MacintoshPlatform::OptionsManager;
  held.encryptionCertificate.reset();
  held.signatures = std::make_unique<SignatureSet>();
  held.haveSignatures = false;
  try {
    AutoX509 certificate = LoadEncryptionCertificateAndSignatures(masthead, *held.signatures);
    held.encryptionCertificate.reset(certificate.Release());
    held.haveSignatures = true;
  } catch (...) {
    // No certificate, or a masthead that does not verify: queries go without both.
    held.encryptionCertificate.reset();
    held.signatures = std::make_unique<SignatureSet>();
  }
  OptionsManager::RefreshQueryControls();

  FastEvaluationManagerData data;
  data.relayBaseUrl = baseRelayUrl;
  data.storageFolder = std::string(AsStringView(OptionsManager::StorageLocation().Path()));
  data.report.computerId = computerId;
  data.report.reportUrl = reportUrl;
  data.report.carbonCopyFolder = std::string(AsStringView(OptionsManager::GetRemoteQueryCarbonCopyLocation().Path()));
  data.report.encryption = OptionsManager::GetReportEncryption();
  data.report.encryptionCertificate = held.encryptionCertificate.get();
  data.report.reportDate = serverTime;
  data.actionSiteSignatures = held.haveSignatures ? &held.signatures->PKCS7() : nullptr;
  manager.Configure(std::move(data));
  // The proxy settings and the client credentials its thread uses, given while it is paused.
  if (AuthenticationHandler* const handler = manager.RelayHandler()) {
    RelayTransportSettings::FromOptions().ApplyTo(*handler);
    handler->Credentials() = ClientAuthentication::GetClientAuthenticationCredentials();
  }
  manager.SetFastEvalCompatible(true);
  manager.ApplyQuerySettings();
  manager.Resume(kWorkerResumeSeconds);
}
