#pragma once
// The agent's download plug-ins: the descriptors read from the plug-in folder at start-up, one
// per managed scheme (a later file replaces an earlier one of the same scheme), the choice of a
// plug-in by the scheme of an entry's URL (exactly as written, "*" serving every other URL and
// URLs without a scheme), and one plug-in download run to its end for a job thread.
//
// Initialize runs on the main thread; the job threads read the map at any time, even a job just
// cancelled whose thread has not ended yet, so the map is replaced whole under a lock and each
// reader keeps the map it took for as long as it reads it.

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "Client/Downloads/Plugins/BaseDownloadPluginManager.h"
#include "Client/Downloads/Plugins/ClientDownloadPluginDescriptor.h"

class ClientDownloadPluginManager : public BaseDownloadPluginManager {
 public:
  explicit ClientDownloadPluginManager(DownloadPluginTimings const& timings = {}) : m_timings(timings) {}

  // "__Plugins" in the agent's global folder: what start-up hands to Initialize.
  static FileLocation PluginFolder();

  // Replaces the descriptors by those of the folder's regular files named "plugin_*", telling
  // the client log about each; a file that cannot be used is logged and passed over.
  void Initialize(FileLocation const& folder);

  // A copy of the descriptor that serves the URL, or none.
  std::optional<ClientDownloadPluginDescriptor> PluginFor(URL const& url) const;
  bool HasPluginFor(URL const& url) const override;

  // Runs the plug-in of the entry's URL; a program that others may change by now is refused
  // (DownloadPluginFailure) without being run. A pause or cancel of the status is passed to the
  // plug-in ("PauseAndExit", "CancelAndExit" on its input); one that does not end in time is
  // ended by force; either way DownloadPluginCanceled is raised. The argument and result files
  // are gone when this returns or raises.
  void Download(DownloadFileInfo const& entry, URL const& source, FileLocation const& folder,
                FileName const& targetName, Status const& status, DownloadPluginLog const& log) override;

  using Map = std::map<std::string, ClientDownloadPluginDescriptor>;
  // The descriptors as they are now; a later Initialize leaves the answered map as it was.
  std::shared_ptr<Map const> Descriptors() const;

 private:
  mutable std::mutex m_lock;
  std::shared_ptr<Map const> m_plugins = std::make_shared<Map const>();
  DownloadPluginTimings m_timings;
};
