#include "ClientUI/Notices/FullScreen.h"

#include <gdk/gdk.h>
#include <gdk/gdkx.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <vector>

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

// The 32-bit items of a window's property of that type, at most `limit`; none when the property
// is missing, of another type or the window is gone.
std::vector<unsigned long> PropertyItems(Display* display, Window window, Atom property, Atom type, long limit) {
  Atom actualType = None;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  std::vector<unsigned long> items;
  if (XGetWindowProperty(display, window, property, 0, limit, False, type, &actualType, &format, &count, &after,
                         &data) == Success &&
      data != nullptr && actualType == type && format == 32) {
    // Xlib hands 32-bit items over as longs.
    auto const* const values = reinterpret_cast<unsigned long const*>(data);
    items.assign(values, values + count);
  }
  if (data != nullptr) XFree(data);
  return items;
}

Window ActiveWindow(Display* display, Window root, Atom active) {
  std::vector<unsigned long> const items = PropertyItems(display, root, active, XA_WINDOW, 1);
  return items.size() == 1 ? Window(items.front()) : Window(None);
}

bool HoldsState(Display* display, Window window, Atom stateAtom, Atom wanted) {
  for (unsigned long const state : PropertyItems(display, window, stateAtom, XA_ATOM, kMaximumStates))
    if (state == wanted) return true;
  return false;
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
