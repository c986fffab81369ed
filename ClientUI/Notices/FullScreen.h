#pragma once
// Whether another application covers the screen. On an X11 display the answer follows the root
// window's "_NET_ACTIVE_WINDOW" and that window's "_NET_WM_STATE": true when the active window,
// not one of the UI's own, holds "_NET_WM_STATE_FULLSCREEN"; false after any other change of
// either; false before the first change, even when a full-screen window is already active when
// the watching starts. Without X11 (a Wayland display, no display) it stays false. Main thread:
// the events come through the toolkit's main loop.

#include <cstdint>

// The process's detection, started once (later calls do nothing).
void RegisterForFullScreenEvents();
bool HasActiveFullScreenApp();

namespace MacintoshPlatform {

void RegisterForFullScreenEvents();
bool HasActiveFullScreenApp();

// One watcher of the default display's property changes; the process's detection is one of them.
class FullScreenWatcher {
 public:
  FullScreenWatcher() = default;
  ~FullScreenWatcher();
  FullScreenWatcher(FullScreenWatcher const&) = delete;
  FullScreenWatcher& operator=(FullScreenWatcher const&) = delete;

  // Starts watching; false without an X11 display. A second call does nothing.
  bool Register();
  bool IsFullScreen() const { return m_fullScreen; }

  // A property change of the window of that id (an X window id) for the atom of that name; the
  // events reach it through the toolkit's event filter.
  void OnPropertyChange(std::uint64_t window, std::uint64_t atom);

 private:
  void Evaluate();

  bool m_registered = false;
  bool m_fullScreen = false;
  // The active window whose state changes are watched (a window of another client), 0: none.
  std::uint64_t m_watched = 0;
  std::uint64_t m_root = 0;
  std::uint64_t m_activeAtom = 0;
  std::uint64_t m_stateAtom = 0;
  std::uint64_t m_fullScreenAtom = 0;
};

}  // namespace MacintoshPlatform
