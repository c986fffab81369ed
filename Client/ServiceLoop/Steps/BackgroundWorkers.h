#pragma once
// How the loop configures and resumes its background workers. A worker runs only while the
// agent is registered; one that a trigger paused is configured completely again before it runs.
// Resumes wait up to 30 seconds. The HTTP-server manager is reached through a port of its own,
// which its subsystem serves.

#include <string>
#include <vector>

class FileLocation;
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
  virtual bool ScannerFolderExists() = 0;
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
