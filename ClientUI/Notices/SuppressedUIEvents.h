#pragma once
// The notices held back while the user works in a full-screen application: while one is active,
// and for a minute after it was last seen, the main window, the action request dialog and the
// popups are not shown but remembered; the first tick after that minute replays them. Forced
// requests (a user's click, an imminent power-off) always pass and clear their window's flag.
//
// The minute runs from the last time the full-screen state was seen, and it is looked at only
// when a notice is tested: a held-back notice is replayed a minute after the last test even
// while the full-screen application lasts. A notice held back again during the replay stays
// held back (with the time of that test) and is replayed in its turn. Main thread only.

#include <functional>
#include <utility>
#include <vector>

#include "Client/UIChannel/Messages/UIMessageValues.h"
#include "ClientUI/Stores/UIClock.h"
#include "Core/NullOr.h"
#include "Core/Time.h"

class NoticeHost;

// Where the full-screen state comes from: the platform's detection (FullScreen.h) unless a test
// gives another.
struct FullScreenSource {
  std::function<void()> registerForEvents;
  std::function<bool()> hasActiveFullScreenApp;
};
FullScreenSource PlatformFullScreenSource();

class SuppressedUIEvents {
 public:
  // How long after full-screen work was last seen notices are still held back.
  static constexpr TimeInterval kQuietAfterFullScreen = TimeInterval::FromSeconds(60);

  // Registers for the full-screen events once, here. The host is what the replay opens.
  SuppressedUIEvents(UIClock clock, NoticeHost& host, FullScreenSource source = PlatformFullScreenSource());
  SuppressedUIEvents(SuppressedUIEvents const&) = delete;
  SuppressedUIEvents& operator=(SuppressedUIEvents const&) = delete;

  // Nothing held back, no last full-screen time.
  void Reset();
  // True while a full-screen application is active (the time is noted) or less than a minute
  // after it was last seen.
  bool ShouldSuppress();
  bool NormalViewForOverOneMinute() const;
  // Whether the main window (or the action request dialog) is to be held back now; force clears
  // its flag and is never held back.
  bool SuppressedMD(bool force);
  bool SuppressedARD(bool force);
  // Whether the pair is held back now; when it is, it is kept for the replay.
  bool SuppressedMessage(UIText const& title, UIText const& text);
  // Every tick: replays when something is held back and the minute has passed.
  void TryPassiveReplaySuppressed();
  // The main window (forced), the action request dialog (first flag), then the messages as one
  // popup; what was held back before is forgotten first, what the replay holds back again stays.
  void ReplaySuppressed();

  void RegisterForFullScreenEvents();
  bool HasActiveFullScreenApp() const;

  bool MainDialogHeldBack() const { return m_mainDialog; }
  bool ActionRequestDialogHeldBack() const { return m_actionRequestDialog; }
  bool MainDialogNewlyHeldBack() const { return m_mainDialogNewly; }
  bool ActionRequestDialogNewlyHeldBack() const { return m_actionRequestDialogNewly; }
  std::vector<std::pair<UIText, UIText>> const& HeldBackMessages() const { return m_messages; }
  NullOr<Instant> const& LastFullScreenTime() const { return m_lastFullScreen; }

 private:
  bool Suppressed(bool force, bool& heldBack, bool& newly);

  UIClock m_clock;
  NoticeHost& m_host;
  FullScreenSource m_source;
  std::vector<std::pair<UIText, UIText>> m_messages;
  bool m_mainDialog = false;
  bool m_actionRequestDialog = false;
  bool m_mainDialogNewly = false;
  bool m_actionRequestDialogNewly = false;
  NullOr<Instant> m_lastFullScreen;
};
