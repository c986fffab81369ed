/*
 * Applies the agent's documents to the session, first in a blocking start-up loop and then once a
 * tick without waiting. Both take documents from the reader's queue and hand them to
 * ProcessUIMessage, which reports through three flags what has changed. The start-up loop ignores
 * those flags; the tick shares them over its whole batch and only then calls the windows.
 */
#include "ClientUI/App/SessionTick.h"

#include <unistd.h>

#include "Client/UIChannel/Messages/UIToClientMessages.h"
#include "Client/UIChannel/Pipes/UIPipes.h"
#include "ClientUI/App/ApplicationWindows.h"
#include "ClientUI/ClientUISession.h"
#include "ClientUI/ProcessUIMessage.h"
#include "ClientUI/Stores/RequestHistory.h"
#include "ClientUI/TakeAction.h"
#include "Core/ExceptionPL.h"
#include "Core/Interruption.h"

namespace {

constexpr std::uint32_t kStartupPassMilliseconds = 500;

void SendReadyForData(ClientUISession& session, PipeWriter& writer) {
  ReadyForData ready;
  ready.protocolVersionMin = 1;
  ready.protocolVersionMax = 1;
  ready.newProtocolVersionMin = 1;
  // The session's version 3 setting raises the upper end of the offer from 2 to 3; the lower end
  // stays at 1.
  ready.newProtocolVersionMax = session.SelfServiceVersion3() ? 3 : 2;
  ready.clientUIPid = std::int64_t(getpid());
  SendToClient(writer, ready);
}

}  // namespace

void InitializeSession(ClientUISession& session, PipeReader& reader, PipeWriter& writer, ApplicationWindows& windows,
                       std::function<void()> const& pause) {
  SendReadyForData(session, writer);
  while (!session.Initialized()) {
    if (writer.ThreadFinished()) throw ExceptionPL("Unable to open output pipe.");
    if (reader.ThreadFinished()) throw ExceptionPL("Unable to open input pipe.");
    if (reader.HasMessages()) {
      bool mainDialogChanged = false;
      bool trayChanged = false;
      bool balloonChanged = false;
      ProcessUIMessage(reader.GetFirstMessage(), session, mainDialogChanged, trayChanged, balloonChanged);
    }
    // Reached after a document was applied too, so even the pass that completes the start-up data
    // waits once before the loop ends.
    if (pause)
      pause();
    else
      MilliSecondSleep(kStartupPassMilliseconds);
  }
  session.Progress().Initialize();
  // New requests open the dialog at once; the connection lasts as long as the session's store.
  session.ActionRequests().ActionsAdded.connect([&windows] { windows.ShowActionRequestDialog(true, false, false); });
  session.InitializeChildUISession();
}

void UpdateSession(ClientUISession& session, PipeReader& reader, PipeWriter& writer, ApplicationWindows& windows) {
  if (session.CheckForExit()) return;
  if (writer.ThreadFinished() || reader.ThreadFinished()) {
    session.SetPipeClosed();
    return;
  }
  session.RefreshChildUISession();

  // Shared by all documents of this tick, so ten applied documents still lead to at most one call
  // of each update below.
  bool mainDialogChanged = false;
  bool trayChanged = false;
  bool balloonChanged = false;
  bool applied = false;
  while (std::unique_ptr<XMLElement const> document = reader.GetFirstMessage()) {
    applied = true;
    ProcessUIMessage(std::move(document), session, mainDialogChanged, trayChanged, balloonChanged);
  }
  if (applied) {
    if (mainDialogChanged) windows.UpdateMainDialogAvailability();
    if (mainDialogChanged || trayChanged) windows.UpdateTrayVisibility();
    if (balloonChanged) windows.UpdateBalloonState();
  }

  Instant const now = session.Now();
  // A remind time equal to now still counts as snoozed. Once it has passed, the dialog is asked
  // for again on every full tick while requests remain, as nothing here moves the time.
  if (session.RemindTime() < now) {
    if (session.ActionRequests().Count() != 0 && !windows.IsScreenSaverRunning())
      windows.ShowActionRequestDialog(false, session.ActionRequests().PowerOffImminent(), false);
  } else {
    // A dialog the user snoozed is not brought back when full-screen work ends.
    windows.ClearSuppressedActionRequestDialog();
  }
  windows.TryPassiveReplaySuppressed();
  session.CheckMainDialogVisibility();
  ForceRunActions(writer, session);
  session.Messages().RemoveExpiredNotifications();
}
