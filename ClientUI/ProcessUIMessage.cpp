/*
 * Turns one agent document into typed lists, kind by kind, and passes them to the session. Each
 * list is converted just before its handler runs, so the order of the calls decides what a later
 * kind finds in the session. The handlers need an initialised session, and the first block sees to
 * that or gives up.
 */
#include "ClientUI/ProcessUIMessage.h"

#include <vector>

#include "ClientUI/ClientUISession.h"

namespace {

// Every direct child of the root named exactly as the message, in document order.
template <typename Message>
std::vector<Message> Read(XMLElement const& root) {
  std::vector<Message> list;
  XMLLoad(root, Message::kElement, list);
  return list;
}

}  // namespace

void ProcessUIMessage(std::unique_ptr<XMLElement const> document, ClientUISession& session, bool& mainDialogChanged,
                      bool& trayChanged, bool& balloonChanged) {
  // The unique_ptr parameter owns the tree until the call returns, which keeps this reference
  // valid.
  XMLElement const& root = *document;
  if (!session.Initialized()) {
    std::vector<InitializationInfo> const infos = Read<InitializationInfo>(root);
    if (infos.empty()) return;
    session.Initialize(infos.front());
    // A starting value: a BalloonModeMessage in this same document is applied further down, after
    // it.
    session.SetBalloonMode(NoBalloon);
  }

  session.HandleActionRequests(Read<ActionRequest>(root));
  {
    // Both lists are converted before UpdateOffers runs, so a description that fails to convert
    // also keeps the offers from being applied.
    std::vector<OfferNotification> const offers = Read<OfferNotification>(root);
    std::vector<OfferDescription> const descriptions = Read<OfferDescription>(root);
    session.UpdateOffers(offers, descriptions);
  }
  session.HandleRemoveRequests(Read<RemoveRequest>(root));
  {
    std::vector<ProgressNotification> notifications = Read<ProgressNotification>(root);
    session.HandleProgressNotifications(notifications);
  }
  session.HandleMessageRequests(Read<MessageRequest>(root));
  session.HandlePageAvailable(Read<PageAvailable>(root));
  session.HandleActionHistoryInfos(Read<ActionHistoryInfo>(root));
  session.HandleQuietModeEnd(Read<QuietModeEnd>(root));
  session.HandleQuietModeStart(Read<QuietModeStart>(root));
  // Presence alone counts here. End goes before start, so a document with both calls
  // StartPowerSaveMode last.
  if (!Read<PowerSaveModeEnd>(root).empty()) session.EndPowerSaveMode();
  if (!Read<PowerSaveModeStart>(root).empty()) session.StartPowerSaveMode();
  // Read for their errors only: the UI keeps no power history.
  Read<UpdatePowerHistoryIdleThreshold>(root);
  Read<PowerHistoryEnable>(root);
  session.HandleMainDialogEnable(Read<MainDialogEnable>(root), mainDialogChanged);
  session.HandleTraymodeMessage(Read<TrayModeMessage>(root), trayChanged);
  session.HandleBalloonModeMessage(Read<BalloonModeMessage>(root), balloonChanged);
  session.HandleActionRunningTray(Read<ActionRunningTray>(root));
  {
    std::vector<ActionRunningTopmost> const topmost = Read<ActionRunningTopmost>(root);
    // Of several values the last in document order wins.
    if (!topmost.empty()) session.SetTopmostRunningMessage(topmost.back().value);
  }
  session.HandleActionProgress(Read<ActionProgress>(root));
  session.HandleDownloadProgress(Read<DownloadProgress>(root));
  session.HandleStartingDownload(Read<StartingDownload>(root));
  session.HandleActionScripts(Read<ActionScript>(root));
  session.HandleOfferRelevanceChanges(Read<OfferRelevanceChange>(root));
  session.HandleSiteCorvaneTagsNotifications(Read<SiteCorvaneTagsNotification>(root));
}
