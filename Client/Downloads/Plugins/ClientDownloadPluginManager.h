#pragma once
// The agent's download plug-ins: the descriptors read from the plug-in folder at start-up, one
// per managed scheme (a later file replaces an earlier one of the same scheme), the choice of a
// plug-in by the scheme of an entry's URL (exactly as written, "*" serving every other URL and
// URLs without a scheme), and one plug-in download run to its end for a job thread.
//
// Initialize runs on the main thread before any job thread exists; afterwards the map is only
// read, by the job threads.

#include <map>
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

  std::map<std::string, ClientDownloadPluginDescriptor> const& Descriptors() const { return m_plugins; }

 private:
  std::map<std::string, ClientDownloadPluginDescriptor> m_plugins;
  DownloadPluginTimings m_timings;
};
