/*
 * Decides whether a notice may show now, remembers those that may not, and later shows them
 * through the host. The tests for the windows and for messages go through ShouldSuppress, which
 * also refreshes m_lastFullScreen. TryPassiveReplaySuppressed compares that time with the clock,
 * and ReplaySuppressed empties the state before it calls the host.
 */
#include "ClientUI/Notices/SuppressedUIEvents.h"

#include <string>
#include <string_view>

#include "ClientUI/Notices/FullScreen.h"
#include "ClientUI/Notices/NoticeHost.h"

namespace {

std::string_view Bytes(UIText const& text) { return AsStringView(text.Ref()); }

}  // namespace

FullScreenSource PlatformFullScreenSource() {
  return FullScreenSource{[] { RegisterForFullScreenEvents(); }, [] { return HasActiveFullScreenApp(); }};
}

SuppressedUIEvents::SuppressedUIEvents(UIClock clock, NoticeHost& host, FullScreenSource source)
    : m_clock(std::move(clock)), m_host(host), m_source(std::move(source)) {
  // Uses m_source, which the initialiser list has already filled.
  RegisterForFullScreenEvents();
}

void SuppressedUIEvents::Reset() {
  m_messages.clear();
  m_mainDialog = false;
  m_actionRequestDialog = false;
  m_mainDialogNewly = false;
  m_actionRequestDialogNewly = false;
  m_lastFullScreen = NullOr<Instant>();
}

bool SuppressedUIEvents::ShouldSuppress() {
  Instant const now = m_clock();
  if (HasActiveFullScreenApp()) {
    m_lastFullScreen = NullOr<Instant>(now);
    return true;
  }
  if (m_lastFullScreen.IsNull()) return false;
  // Exactly sixty seconds still counts as quiet time: last seen at 100 s, a notice at 160 s is
  // held back and one at 161 s passes.
  return !(*m_lastFullScreen + kQuietAfterFullScreen < now);
}

bool SuppressedUIEvents::NormalViewForOverOneMinute() const {
  return m_lastFullScreen.IsNull() || *m_lastFullScreen + kQuietAfterFullScreen < m_clock();
}

bool SuppressedUIEvents::Suppressed(bool force, bool& heldBack, bool& newly) {
  if (force) {
    heldBack = false;
    return false;
  }
  if (!ShouldSuppress()) return false;
  // True for the first hold alone: a second request finds heldBack set and turns newly to false.
  newly = !heldBack;
  heldBack = true;
  return true;
}

bool SuppressedUIEvents::SuppressedMD(bool force) { return Suppressed(force, m_mainDialog, m_mainDialogNewly); }

bool SuppressedUIEvents::SuppressedARD(bool force) {
  return Suppressed(force, m_actionRequestDialog, m_actionRequestDialogNewly);
}

bool SuppressedUIEvents::SuppressedMessage(UIText const& title, UIText const& text) {
  if (!ShouldSuppress()) return false;
  m_messages.emplace_back(title, text);
  return true;
}

void SuppressedUIEvents::TryPassiveReplaySuppressed() {
  if (!m_mainDialog && !m_actionRequestDialog && m_messages.empty()) return;
  // Reads the noted time without asking the source again; a null time lets the replay go ahead at
  // once.
  if (!m_lastFullScreen.IsNull() && !(*m_lastFullScreen < m_clock() - kQuietAfterFullScreen)) return;
  ReplaySuppressed();
}

void SuppressedUIEvents::ReplaySuppressed() {
  // What the replay shows is taken out before it runs: the calls below test again, and whatever
  // they hold back (full-screen work still going on) must outlive this replay.
  bool const mainDialog = m_mainDialog;
  bool const actionRequestDialog = m_actionRequestDialog;
  std::vector<std::pair<UIText, UIText>> const messages = std::move(m_messages);
  Reset();

  if (mainDialog) m_host.ShowMainDialog(true);
  if (actionRequestDialog) m_host.ShowActionRequestDialog(true, false, false);
  if (messages.size() == 1) {
    m_host.DisplayPopup(messages.front().first, messages.front().second, false, false);
  } else if (messages.size() > 1) {
    // The pairs (A, a) and (B, b) become the lines A, a, an empty line, B, b, under an empty
    // title; a single pair keeps its own title.
    std::string text;
    for (std::size_t i = 0; i != messages.size(); ++i) {
      if (i != 0) text.append("\n\n");
      text.append(Bytes(messages[i].first)).append("\n").append(Bytes(messages[i].second));
    }
    m_host.DisplayPopup(UIText(), UIText(UTF8Ref(text)), false, false);
  }
}

void SuppressedUIEvents::RegisterForFullScreenEvents() {
  if (m_source.registerForEvents) m_source.registerForEvents();
}

bool SuppressedUIEvents::HasActiveFullScreenApp() const {
  // A source without this function counts as no full-screen application.
  return m_source.hasActiveFullScreenApp && m_source.hasActiveFullScreenApp();
}
