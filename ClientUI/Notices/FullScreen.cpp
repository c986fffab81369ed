#include "ClientUI/Notices/FullScreen.h"

#include <gdk/gdk.h>
#include <gdk/gdkx.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace {

// More states than a window manager sets; a longer list is read no further.
constexpr long kMaximumStates = 64;

Display* XDisplay() {
  GdkDisplay* const display = gdk_display_get_default();
  if (display == nullptr || !GDK_IS_X11_DISPLAY(display)) return nullptr;
  return GDK_DISPLAY_XDISPLAY(display);
}

GdkFilterReturn PropertyFilter(GdkXEvent* native, GdkEvent*, gpointer data) {
  auto const* const event = static_cast<XEvent const*>(native);
  if (event->type == PropertyNotify)
    static_cast<MacintoshPlatform::FullScreenWatcher*>(data)->OnPropertyChange(event->xproperty.window,
                                                                               event->xproperty.atom);
  return GDK_FILTER_CONTINUE;
}

// Adds the property-change events to what this client selects on the window; the toolkit's own
// selection on it stays.
void SelectPropertyChanges(Display* display, Window window) {
  XWindowAttributes attributes{};
  if (XGetWindowAttributes(display, window, &attributes) == 0) return;
  XSelectInput(display, window, attributes.your_event_mask | PropertyChangeMask);
}

Window ActiveWindow(Display* display, Window root, Atom active) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  Window window = None;
  if (XGetWindowProperty(display, root, active, 0, 1, False, XA_WINDOW, &type, &format, &count, &after, &data) ==
          Success &&
      data != nullptr && type == XA_WINDOW && format == 32 && count == 1)
    window = *reinterpret_cast<Window const*>(data);
  if (data != nullptr) XFree(data);
  return window;
}

bool HoldsState(Display* display, Window window, Atom stateAtom, Atom wanted) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  bool holds = false;
  if (XGetWindowProperty(display, window, stateAtom, 0, kMaximumStates, False, XA_ATOM, &type, &format, &count,
                         &after, &data) == Success &&
      data != nullptr && type == XA_ATOM && format == 32) {
    auto const* const atoms = reinterpret_cast<Atom const*>(data);
    for (unsigned long i = 0; i != count && !holds; ++i) holds = atoms[i] == wanted;
  }
  if (data != nullptr) XFree(data);
  return holds;
}

MacintoshPlatform::FullScreenWatcher& ProcessWatcher() {
  static MacintoshPlatform::FullScreenWatcher watcher;
  return watcher;
}

}  // namespace

void RegisterForFullScreenEvents() { MacintoshPlatform::RegisterForFullScreenEvents(); }
bool HasActiveFullScreenApp() { return MacintoshPlatform::HasActiveFullScreenApp(); }

namespace MacintoshPlatform {

void RegisterForFullScreenEvents() { ProcessWatcher().Register(); }
bool HasActiveFullScreenApp() { return ProcessWatcher().IsFullScreen(); }

FullScreenWatcher::~FullScreenWatcher() {
  if (m_registered) gdk_window_remove_filter(nullptr, PropertyFilter, this);
}

bool FullScreenWatcher::Register() {
  if (m_registered) return true;
  Display* const display = XDisplay();
  if (display == nullptr) return false;
  m_root = DefaultRootWindow(display);
  m_activeAtom = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
  m_stateAtom = XInternAtom(display, "_NET_WM_STATE", False);
  m_fullScreenAtom = XInternAtom(display, "_NET_WM_STATE_FULLSCREEN", False);
  gdk_window_add_filter(nullptr, PropertyFilter, this);
  SelectPropertyChanges(display, m_root);
  m_registered = true;
  // The flag waits for the first change; only the active window's changes are watched from now.
  Window const active = ActiveWindow(display, m_root, m_activeAtom);
  GdkDisplay* const gdkDisplay = gdk_display_get_default();
  if (active != None && gdk_x11_window_lookup_for_display(gdkDisplay, active) == nullptr) {
    gdk_x11_display_error_trap_push(gdkDisplay);
    SelectPropertyChanges(display, active);
    gdk_x11_display_error_trap_pop_ignored(gdkDisplay);
    m_watched = active;
  }
  return true;
}

void FullScreenWatcher::OnPropertyChange(std::uint64_t window, std::uint64_t atom) {
  if (!m_registered) return;
  if ((window == m_root && atom == m_activeAtom) || (window == m_watched && window != 0 && atom == m_stateAtom))
    Evaluate();
}

void FullScreenWatcher::Evaluate() {
  Display* const display = XDisplay();
  if (display == nullptr) return;
  GdkDisplay* const gdkDisplay = gdk_display_get_default();
  // The active window may be gone by the time it is read: its errors are ignored.
  gdk_x11_display_error_trap_push(gdkDisplay);
  Window const active = ActiveWindow(display, m_root, m_activeAtom);
  bool const own = active != None && gdk_x11_window_lookup_for_display(gdkDisplay, active) != nullptr;
  if (active != m_watched) {
    // The UI's own windows keep the toolkit's selection untouched.
    if (active != None && !own) SelectPropertyChanges(display, active);
    m_watched = own ? 0 : active;
  }
  m_fullScreen = active != None && !own && HoldsState(display, active, m_stateAtom, m_fullScreenAtom);
  gdk_x11_display_error_trap_pop_ignored(gdkDisplay);
}

}  // namespace MacintoshPlatform
