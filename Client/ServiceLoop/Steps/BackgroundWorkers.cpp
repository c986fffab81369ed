#include "Client/ServiceLoop/Steps/BackgroundWorkers.h"

#include "Files/FileLocation.h"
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
  bool const scanner = source.ScannerFolderExists();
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
