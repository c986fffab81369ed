#pragma once
// How the loop configures and resumes its background workers. A worker runs only while the
// agent is registered; one that a trigger paused is configured completely again before it runs.
// Resumes wait up to 30 seconds. The HTTP-server manager is reached through a port of its own,
// which its subsystem serves.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Core/Time.h"

class FastEvaluationManager;
class FileLocation;
class SignatureSet;
struct x509_st;
namespace MacintoshPlatform {
class SettingStore;
}

inline constexpr unsigned kWorkerResumeSeconds = 30;
inline constexpr unsigned kWorkerPauseSeconds = 1;

// The administrators the fast-query manager accepts: every entry of the section
// "Administrators" that is not deleted and whose value is exactly "allow", in the store's order.
std::vector<std::string> AllowedAdministrators(MacintoshPlatform::SettingStore& settings);

// The local HTTP-server manager as the loop drives it.
class HttpServerWorkerPort {
 public:
  HttpServerWorkerPort() = default;
  HttpServerWorkerPort(HttpServerWorkerPort const&) = delete;
  HttpServerWorkerPort& operator=(HttpServerWorkerPort const&) = delete;
  virtual ~HttpServerWorkerPort() = default;

  virtual bool IsPaused() = 0;
  // Ask the worker to pause or run and wait up to the seconds; whether it did.
  virtual bool Pause(unsigned seconds) = 0;
  virtual bool Resume(unsigned seconds) = 0;
  virtual void SetMastheadLocation(FileLocation const& masthead) = 0;
  virtual void RefreshHttpServerConfiguration() = 0;
  virtual bool ShouldStartHttpServer() = 0;
};

// What the HTTP server's configuration reads of the agent.
class HttpServerConfigurationSource {
 public:
  HttpServerConfigurationSource() = default;
  HttpServerConfigurationSource(HttpServerConfigurationSource const&) = delete;
  HttpServerConfigurationSource& operator=(HttpServerConfigurationSource const&) = delete;
  virtual ~HttpServerConfigurationSource() = default;

  virtual bool KintraEnabled() = 0;
  // Something, file or folder, stands at the scanner's place ("tools/scanner" of the storage
  // root): a scanner is installed and the hand-over is switched on.
  virtual bool ScannerLocationExists() = 0;
  // ScannerManager::Configure with the options, the registration manager and the credentials.
  virtual void ConfigureScanner() = 0;
  virtual void RefreshHttpServerControls() = 0;
  virtual FileLocation ActionMasthead() = 0;
};

// Without Kintra and without a scanner folder the server is not needed and stays paused;
// otherwise the scanner hand-over and the server are configured and the server resumes when it
// should start.
void ConfigureAndResumeHttpServerManager(HttpServerWorkerPort& server, HttpServerConfigurationSource& source);

// Pauses the server (waiting up to 1 second) when it runs.
void PauseHttpServerManager(HttpServerWorkerPort& server);

// What the fast-query manager borrows of a configuration: kept by the service function for as
// long as the manager runs with it.
struct FastQueryConfiguration {
  FastQueryConfiguration();
  ~FastQueryConfiguration();
  FastQueryConfiguration(FastQueryConfiguration const&) = delete;
  FastQueryConfiguration& operator=(FastQueryConfiguration const&) = delete;

  // The action masthead's report-encryption certificate and signatures; both empty when the
  // masthead gives none.
  std::unique_ptr<x509_st, void (*)(x509_st*)> encryptionCertificate;
  std::unique_ptr<SignatureSet> signatures;
  bool haveSignatures = false;
};

// Configures the paused fast-query manager for the relay's URLs and resumes it (waiting up to
// 30 seconds): the masthead's encryption certificate and signatures, the query settings, the
// computer id, report and base relay URLs, carbon-copy folder, report encryption, storage
// folder and server time; the administrators come from its configuration port.
void ConfigureAndResumeFastEvaluationManager(FastEvaluationManager& manager, FastQueryConfiguration& held,
                                             FileLocation const& masthead, std::uint64_t computerId,
                                             std::string const& reportUrl, std::string const& baseRelayUrl,
                                             Instant serverTime);
