#include "Client/Downloads/Plugins/ClientDownloadPluginManager.h"

#include <sys/stat.h>

#include "Client/Downloads/DownloadList/DownloadList.h"
#include "Client/Downloads/Plugins/PluginFiles.h"
#include "Client/Logging/Log.h"
#include "Client/Settings/Storage/StoragePath.h"
#include "Files/FileLoop.h"
#include "Formats/SQLite/SQLite.h"
#include "Network/URL/URL.h"
#include "Network/URL/URLInfo.h"

namespace {

constexpr char kAnyScheme[] = "*";

void LogEntry(std::string const& text) { Log::MakeEntry(UTF8Ref(text)); }

// The scheme as the URL writes it; none without one, or when the URL cannot be taken apart.
std::optional<std::string> SchemeOf(URL const& url) {
  try {
    URLInfo const info(url);
    if (info.HasScheme()) return std::string(AsStringView(info.Scheme()));
  } catch (DebuggableException const&) {
  }
  return std::nullopt;
}

}  // namespace

FileLocation ClientDownloadPluginManager::PluginFolder() {
  return FileLocation(StoragePath::GetGlobalLocation(), UTF8Ref("__Plugins"));
}

std::shared_ptr<ClientDownloadPluginManager::Map const> ClientDownloadPluginManager::Descriptors() const {
  std::lock_guard const hold(m_lock);
  return m_plugins;
}

void ClientDownloadPluginManager::Initialize(FileLocation const& folder) {
  auto plugins = std::make_shared<Map>();
  LogEntry("Processing Download plugins");
  for (FileLoop loop(folder, UTF8Ref("plugin_*")); loop.Unfinished(); ++loop) {
    FileLocation location;
    try {
      FileItem const& item = *loop;
      if (!item.IsFile()) continue;
      location = item.Location();
    } catch (...) {
      continue;  // gone since the folder was listed
    }
    LogEntry("Processing plugin file: " + std::string(AsStringView(location.Path())));
    try {
      ClientDownloadPluginDescriptor descriptor(location);
      std::string const scheme = descriptor.ManagedScheme();
      plugins->insert_or_assign(scheme, std::move(descriptor));
      LogEntry("Plugin file successfully processed");
    } catch (...) {
      LogEntry("Failed to process plugin_* file: " + std::string(AsStringView(MakeDiagnosticMessage().Ref())));
    }
  }
  std::lock_guard const hold(m_lock);
  m_plugins = std::move(plugins);
}

std::optional<ClientDownloadPluginDescriptor> ClientDownloadPluginManager::PluginFor(URL const& url) const {
  std::shared_ptr<Map const> const plugins = Descriptors();
  if (std::optional<std::string> const scheme = SchemeOf(url)) {
    auto const found = plugins->find(*scheme);
    if (found != plugins->end()) return found->second;
  }
  auto const any = plugins->find(kAnyScheme);
  if (any != plugins->end()) return any->second;
  return std::nullopt;
}

bool ClientDownloadPluginManager::HasPluginFor(URL const& url) const { return PluginFor(url).has_value(); }

void ClientDownloadPluginManager::Download(DownloadFileInfo const& entry, URL const& source,
                                           FileLocation const& folder, FileName const& targetName,
                                           Status const& status, DownloadPluginLog const& log) {
  std::optional<ClientDownloadPluginDescriptor> const plugin = PluginFor(URL(UTF8Ref(entry.Url())));
  if (!plugin) throw DownloadPluginException("No suitable plugin found");
  // Checked again now: the program may have been opened to others since start-up.
  struct stat info {};
  if (stat(plugin->DownloadCommand().LocalPath().Get(), &info) == 0 && !IsProtectedItem(info))
    throw DownloadPluginFailure(UTF8Ref("Failed to launch download plugin: Insecure download plugin file: " +
                                        std::string(AsStringView(plugin->DownloadCommand().Path()))));
  std::unique_ptr<ClientDownloadPluginProcess> const process = ClientDownloadPluginProcess::StartProcess(
      plugin->DownloadCommand(), UTF8Ref(plugin->DownloadCommandParameters()), entry, source, folder, targetName,
      log, m_timings);
  if (!process->Wait(status, DownloadPluginBaseProcess::kNoLimit)) {
    bool const cancel = status.load() == DownloadPluginBaseProcess::kCancel;
    log(cancel ? "Notifying to the plug-in that it must cancel processing"
               : "Notifying to the plug-in that it must pause processing");
    process->Notify(cancel ? "CancelAndExit" : "PauseAndExit");
    Status const unchanged{DownloadPluginBaseProcess::kKeepGoing};
    if (!process->Wait(unchanged, m_timings.exitPolls)) {
      log("The plugin didn't exit as requested. Killing it");
      process->Kill();
    }
    throw DownloadPluginCanceled("DownloadPluginCanceled");
  }
  process->CheckResponse();
  log("The plugin successfully completed the file download");
}
