// A UI that connects late: its start-up data, then every record the IO manager keeps, so that it
// shows what a UI running all along shows, and only then the live documents.
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string_view>

#include "Client/UIChannel/IOManager/IOMan.h"
#include "Client/UIChannel/IOManager/IOManDocuments.h"
#include "Client/UIChannel/WriteXMLToChannel.h"
#include "Files/TemporaryLocations.h"

using namespace iomandocuments;

namespace {

bool NameEndsWith(std::string_view text, std::string_view end) {
  return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

std::string LoweredASCII(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return text;
}

// The largest file whose Base64 form still fits one frame of the channel.
constexpr std::uintmax_t kLargestSupportFile = IOChannel::kMaximumFrameLength / 4 * 3 - 4096;

struct SupportFile {
  std::string path;
  std::string subFolder;
};
// By the path ignoring ASCII case; one entry per key.
using SupportFileSet = std::map<std::string, SupportFile>;

bool IsPlainFile(std::filesystem::directory_entry const& entry) {
  std::error_code error;
  // A link is never followed: only the cache's own files travel to the user.
  return entry.symlink_status(error).type() == std::filesystem::file_type::regular;
}

}  // namespace

bool ShouldSendToClient(FileLocation const& file) {
  std::string const name(AsStringView(file.Name().Ref()));
  if (name.empty() || name[0] != '_') return true;
  if (!NameEndsWith(name, ".html")) return true;
  std::string const lowered = LoweredASCII(name);
  return lowered == "_noselection.html" || lowered == "_currentdashboard.html" || lowered == "_currenttechnician.html";
}

void IOMan::InitializeIOChannel(IOChannel& channel) {
  if (!channel.Killed() && !channel.Disabled()) {
    try {
      InitializeReadyChannel(channel);
    } catch (...) {
      ClosePipeMessage(channel);
    }
    return;
  }
  if (channel.Started()) return;
  for (auto const& action : m_pendingActions) {
    if (action->availabilityCheckOnly) continue;
    if (!IsApplicableChannel(&channel, action->includeRemoteSessions, action->userGroup)) continue;
    FixDeadline(*action);
  }
  channel.SetInitialized();
  ResendCurrentMessages(channel);
}

void IOMan::InitializeReadyChannel(IOChannel& channel) {
  SupportFileSet topLevel;
  SupportFileSet inFolders;
  auto add = [&](SupportFileSet& set, std::filesystem::directory_entry const& entry, std::string const& folder) {
    std::string const path = entry.path().string();
    if (!ShouldSendToClient(FileLocation(UTF8Ref(path)))) return;
    std::error_code error;
    std::uintmax_t const size = entry.file_size(error);
    if (!error && size > kLargestSupportFile) {
      ITListenerLog("The UI support file " + path + " is left out: it is larger than a UI document may be.", false);
      return;
    }
    set.emplace(LoweredASCII(path) + '\n' + LoweredASCII(folder), SupportFile{path, folder});
  };
  std::string const cache = UICacheFolder();
  std::error_code error;
  for (std::filesystem::directory_iterator it(cache, error), end; !error && it != end; it.increment(error)) {
    std::error_code typeError;
    auto const type = it->symlink_status(typeError).type();
    if (type == std::filesystem::file_type::regular) {
      add(topLevel, *it, std::string());
    } else if (type == std::filesystem::file_type::directory) {
      std::string const folder = it->path().filename().string();
      std::error_code inner;
      for (std::filesystem::directory_iterator file(it->path(), inner), last; !inner && file != last;
           file.increment(inner))
        if (IsPlainFile(*file)) add(inFolders, *file, folder);
    }
  }

  InitializationInfo info;
  for (SupportFileSet const* set : {&topLevel, &inFolders}) {
    for (auto const& [key, file] : *set) {
      FileTransfer transfer = FileTransfer::FromFile(FileLocation(UTF8Ref(file.path)));
      transfer.subFolder = Text(file.subFolder);
      info.supportFiles.push_back(std::move(transfer));
    }
  }
  std::string const baseName = std::to_string(channel.ChannelID()) + "_" + channel.UserName();
  info.baseDirectory = m_arguments.uiFolder.empty() ? UISessionDefaultDirectory(UTF8Ref(baseName))
                                                    : FileLocation(UTF8Ref(m_arguments.uiFolder + "/." + baseName));
  info.settings = StartupSettings();
  // What the main loop changed since the start.
  info.settings.trayMode = std::uint32_t(m_trayMode);
  info.settings.balloonMode = std::uint32_t(m_balloonMode);
  info.settings.hasMainDialog = m_mainDialogEnabled;
  info.settings.idleThreshold = TimeInterval(m_idleThreshold);
  WriteXMLToChannel(channel, info);

  for (auto const& offer : m_offers) {
    if (!IsApplicableChannel(&channel, offer->includeRemoteSessions, offer->userGroup)) continue;
    bool isNew = false;
    bool hidden = false;
    GetOfferInfo(offer->offerID, channel.UserName(), isNew, hidden);
    WriteXMLToChannel(channel, BuildOfferNotification(*offer, isNew, hidden));
  }
  for (auto const& action : m_pendingActions) {
    if (action->availabilityCheckOnly) continue;
    if (!IsApplicableChannel(&channel, action->includeRemoteSessions, action->userGroup)) continue;
    TimeObject const deadline = FixDeadline(*action);
    WriteXMLToChannel(channel, BuildActionRequest(*action, deadline));
    action->constraintCode = std::uint8_t(217);
    ToUIMain(std::make_unique<UIChangeActionConstraintData>(action->actionID, 217, action->postActionCommand));
  }
  for (auto const& progress : m_progress) WriteXMLToChannel(channel, BuildProgress(*progress));
  for (auto const& script : m_actionScripts) {
    if (!IsApplicableChannel(&channel, script->includeRemoteSessions, script->userGroup)) continue;
    WriteXMLToChannel(channel, BuildActionScript(*script));
  }
  if (m_quietMode) WriteXMLToChannel(channel, BuildQuietModeStart(*m_quietMode));
  channel.SetInitialized();
  ResendCurrentMessages(channel);
}

void IOMan::ResendCurrentMessages(IOChannel& channel) {
  if (channel.GetState() != 2 || channel.Killed() || channel.Disabled()) return;
  Instant const now = Now();
  for (auto it = m_messages.begin(); it != m_messages.end();) {
    MessageRequestElement const& entry = it->second;
    if (!entry.expiry.IsNull() && *entry.expiry < now) {
      it = m_messages.erase(it);
      continue;
    }
    if (IsApplicableChannel(&channel, entry.includeRemote, std::string(AsStringView(entry.group.Ref()))))
      WriteXMLToChannel(channel, entry.request);
    ++it;
  }
}
