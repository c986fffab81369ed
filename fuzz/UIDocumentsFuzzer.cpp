// "ClientToUI" documents applied to a started UI session in a folder of the fuzzer's own: every
// kind the session understands is read and routed to its stores, pages are written to the
// dashboards' folders. Applying may fail only with an exception; whatever it did, the session
// keeps its promises: the tray mode never asks for the main window while that is disabled,
// every stored progress entry is found by its own key, and a message ID lies in one map only.

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

#include "Client/UIChannel/Pipes/UIPipes.h"
#include "ClientUI/ActionResults.h"
#include "ClientUI/ClientUISession.h"
#include "ClientUI/ProcessUIMessage.h"
#include "Formats/XML/XMLTreeParser.h"
#include "fuzz/FuzzInput.h"

namespace {

std::string& MadeFolder() {
  static std::string folder;
  return folder;
}

void RemoveMadeFolder() {
  std::error_code ignored;
  std::filesystem::remove_all(MadeFolder(), ignored);
}

// The fuzzer's base folder, made once and removed at exit; the session empties it at every start.
std::string const& BaseFolder() {
  static std::string const base = [] {
    char pattern[] = "/tmp/FuzzUIDocuments.XXXXXX";
    char const* made = ::mkdtemp(pattern);
    fuzz::Check(made != nullptr, "a temporary folder can be made");
    MadeFolder() = made;
    std::atexit(RemoveMadeFolder);
    return std::string(made) + "/base";
  }();
  return base;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
  std::unique_ptr<XMLElement> root;
  try {
    root = SimpleXML::ParseXMLToTree(UStringRef<UTF8>(data, data + size));
  } catch (std::exception const&) {
    return 0;
  }
  if (!root) return 0;

  PipeWriter writer;
  ClientUISessionServices services;
  services.clock = [] { return Instant(1'700'000'000'000'000); };
  ClientUISession session(NullOr<UIText>(UIText(UTF8Ref("en"))), NullOr<UIText>(), writer, std::move(services));
  InitializationInfo info;
  // Start-up data of the fuzzer's own: a document's base folder is never used once started.
  info.baseDirectory = FileLocation(UTF8Ref(BaseFolder()));
  info.settings.hasMainDialog = true;
  info.settings.historyMode = 3;
  session.Initialize(info);
  session.Progress().SetSelectedMode(3);

  bool mainDialog = false;
  bool tray = false;
  bool balloon = false;
  try {
    ProcessUIMessage(std::unique_ptr<XMLElement const>(root.release()), session, mainDialog, tray, balloon);
  } catch (std::exception const&) {
  }

  fuzz::Check(session.MainDialogEnabled() || (session.GetTrayMode() != OffersTray && session.GetTrayMode() != AlwaysTray),
              "a disabled main window is never asked for by the tray");
  fuzz::Check(std::string(AsStringView(session.BaseFolder().Path())) == BaseFolder(), "the base folder stays the fuzzer's");
  for (auto const& [key, entry] : session.Progress().All())
    fuzz::Check(&session.Progress().GetProgress(key) == &entry, "an entry is found by its own key");
  std::set<std::uint64_t> const running = session.Messages().GetRunningMessageIDSet();
  for (std::uint64_t const id : session.Messages().GetNotificationIDSet())
    fuzz::Check(running.count(id) == 0, "a message is running or a notification, not both");
  ActionIsRunning(session.Progress());
  session.ShouldShowTray();
  session.Progress().FlushHistory();
  return 0;
}
