/*
 * Reads an X display through Xlib and turns what it finds into plain values: pixels, rectangles
 * and window ids as decimal strings. Each query first checks that the connection is open and gives
 * an empty result when it is not, so Connect can be tried again later without a new object. Shot
 * fills an Image that WritePNG can pack into a file, while Over builds on Stacking, which takes
 * its ids from RootWindows or the window tree. The error handler set in the constructor underlies
 * all of this, since windows may vanish between two requests.
 */
#include "tests/ClientUI/AgentRun/Screen.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <zlib.h>

#include <fstream>

namespace screen {

namespace {

// Xlib's default handler ends the process on a protocol error. Returning instead lets the failed
// call report its zero or null result, which the callers test.
int IgnoreErrors(::Display*, XErrorEvent*) { return 0; }

// Most significant byte first, as PNG wants: 800 (0x320) goes out as 00 00 03 20.
void PutNumber(std::string& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out += char((value >> shift) & 0xFF);
}

void PutChunk(std::string& out, char const* type, std::string const& data) {
  // The length counts the data alone, but the checksum below covers the four type bytes too, so an
  // empty chunk still has one.
  PutNumber(out, std::uint32_t(data.size()));
  std::string const body = std::string(type, 4) + data;
  out += body;
  PutNumber(out, std::uint32_t(::crc32(0, reinterpret_cast<Bytef const*>(body.data()), uInt(body.size()))));
}

}  // namespace

// The picture as an 8-bit RGB PNG file; false when it cannot be written.
bool WritePNG(std::string const& path, Image const& image) {
  if (image.width <= 0 || image.height <= 0) return false;
  std::string raw;
  raw.reserve(std::size_t(image.height) * (std::size_t(image.width) * 3 + 1));
  for (int y = 0; y < image.height; ++y) {
    raw += '\0';  // no filter
    std::size_t const from = std::size_t(y) * std::size_t(image.width) * 3;
    raw.append(reinterpret_cast<char const*>(image.rgb.data() + from), std::size_t(image.width) * 3);
  }
  // In and out: the room available before the call, the bytes really used after it, hence the
  // resize.
  uLongf packed = ::compressBound(uLong(raw.size()));
  std::string data(packed, '\0');
  if (::compress2(reinterpret_cast<Bytef*>(data.data()), &packed, reinterpret_cast<Bytef const*>(raw.data()),
                  uLong(raw.size()), 6) != Z_OK)
    return false;
  data.resize(packed);
  std::string header;
  PutNumber(header, std::uint32_t(image.width));
  PutNumber(header, std::uint32_t(image.height));
  // The explicit length keeps the zero bytes, at which a plain C string would end.
  header += std::string("\x08\x02\x00\x00\x00", 5);  // 8 bits, RGB, deflate, no filter, no interlace
  std::string file("\x89PNG\r\n\x1a\n", 8);
  PutChunk(file, "IHDR", header);
  PutChunk(file, "IDAT", data);
  PutChunk(file, "IEND", "");
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(file.data(), std::streamsize(file.size()));
  return bool(out);
}


namespace {

::Display* Connection(void* display) { return static_cast<::Display*>(display); }

// The property of the root window as a list of windows; empty when it is missing.
std::vector<unsigned long> RootWindows(::Display* display, char const* name, long most) {
  std::vector<unsigned long> windows;
  // True asks only for an existing atom, so a name nobody has used gives None and is not created
  // on the server.
  Atom const atom = ::XInternAtom(display, name, True);
  if (atom == None) return windows;
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (::XGetWindowProperty(display, DefaultRootWindow(display), atom, 0, most, False, XA_WINDOW, &type, &format,
                           &count, &after, &data) == Success &&
      data != nullptr && type == XA_WINDOW && format == 32) {
    // Xlib hands over format 32 items as longs, even where a long has 64 bits, so the list must
    // not be read as 32-bit integers.
    auto const* const list = reinterpret_cast<unsigned long const*>(data);
    windows.assign(list, list + count);
  }
  if (data != nullptr) ::XFree(data);
  return windows;
}

// The channel's value of a pixel under its mask, from 0 to 255.
int Channel(unsigned long pixel, unsigned long mask) {
  // A zero mask has no set bit, and the loop below would never find one.
  if (mask == 0) return 0;
  int shift = 0;
  while (((mask >> shift) & 1) == 0) ++shift;
  unsigned long const value = (pixel & mask) >> shift, top = mask >> shift;
  // Scales by the mask's own maximum: mask 0xF800 and pixel 0x8000 give 16 of 31, so 131.
  return int(value * 255 / top);
}

}  // namespace

Screen::Screen(std::string const& display) : m_name(display) {
  ::XSetErrorHandler(&IgnoreErrors);
  Connect();
}

bool Screen::Connect() {
  // An open connection is kept, so repeated calls are harmless. An empty name is never passed on,
  // as Xlib would take the display from the environment instead.
  if (m_display == nullptr && !m_name.empty()) m_display = ::XOpenDisplay(m_name.c_str());
  return m_display != nullptr;
}

Screen::~Screen() {
  if (m_display != nullptr) ::XCloseDisplay(Connection(m_display));
}

Image Screen::Shot() const {
  Image image;
  ::Display* const display = Connection(m_display);
  if (display == nullptr) return image;
  ::Window const root = DefaultRootWindow(display);
  XWindowAttributes attributes{};
  if (::XGetWindowAttributes(display, root, &attributes) == 0) return image;
  XImage* const shot =
      ::XGetImage(display, root, 0, 0, unsigned(attributes.width), unsigned(attributes.height), AllPlanes, ZPixmap);
  if (shot == nullptr) return image;
  // The size is set only once the pixels are there, so a failed shot stays 0 by 0 and WritePNG
  // refuses it.
  image.width = attributes.width;
  image.height = attributes.height;
  image.rgb.resize(std::size_t(image.width) * std::size_t(image.height) * 3);
  std::size_t at = 0;
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      unsigned long const pixel = XGetPixel(shot, x, y);
      image.rgb[at++] = std::uint8_t(Channel(pixel, shot->red_mask));
      image.rgb[at++] = std::uint8_t(Channel(pixel, shot->green_mask));
      image.rgb[at++] = std::uint8_t(Channel(pixel, shot->blue_mask));
    }
  }
  XDestroyImage(shot);
  return image;
}

std::optional<Rect> Screen::Where(std::string const& window) const {
  ::Display* const display = Connection(m_display);
  if (display == nullptr) return std::nullopt;
  ::Window const id = std::strtoul(window.c_str(), nullptr, 10);
  XWindowAttributes attributes{};
  if (::XGetWindowAttributes(display, id, &attributes) == 0) return std::nullopt;
  int x = 0, y = 0;
  ::Window child = 0;
  // The attributes give a position relative to the parent, which may be a window manager's frame,
  // so the window's own origin is translated to the root.
  if (!::XTranslateCoordinates(display, id, DefaultRootWindow(display), 0, 0, &x, &y, &child)) return std::nullopt;
  return Rect{x, y, attributes.width, attributes.height};
}

std::vector<std::string> Screen::Stacking() const {
  std::vector<std::string> order;
  ::Display* const display = Connection(m_display);
  if (display == nullptr) return order;
  for (unsigned long const window : RootWindows(display, "_NET_CLIENT_LIST_STACKING", 4096))
    order.push_back(std::to_string(window));
  if (!order.empty()) return order;
  ::Window parent = 0, top = 0;
  ::Window* children = nullptr;
  unsigned count = 0;
  // The server lists children from bottom to top, the same order as the window manager's property.
  if (::XQueryTree(display, DefaultRootWindow(display), &top, &parent, &children, &count) == 0) return order;
  for (unsigned n = 0; n < count; ++n) order.push_back(std::to_string(children[n]));
  if (children != nullptr) ::XFree(children);
  return order;
}

bool Screen::HasWindowManager() const {
  ::Display* const display = Connection(m_display);
  return display != nullptr && RootWindows(display, "_NET_SUPPORTING_WM_CHECK", 1).size() == 1;
}

bool Screen::Over(std::string const& upper, std::string const& lower) const {
  std::vector<std::string> const order = Stacking();
  auto const place = [&order](std::string const& window) {
    for (std::size_t n = 0; n < order.size(); ++n)
      if (order[n] == window) return int(n);
    // Marks a window that is not in the order. Without the checks for it below, a listed window
    // would count as above a missing one.
    return -1;
  };
  int const up = place(upper), down = place(lower);
  return up >= 0 && down >= 0 && up > down;
}

}  // namespace screen
