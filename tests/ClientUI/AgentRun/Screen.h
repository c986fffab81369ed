#pragma once
// The screen of an X display as a person sees it: a picture of the whole screen (what the X
// server shows, windows clipped by those above them), where a window lies on it, the order in
// which the top-level windows are stacked (the window manager's order when one runs, else the
// server's), and the picture written as a PNG file. Every call is bounded: a window that is
// gone gives nothing instead of an X error.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace screen {

struct Rect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

struct Colour {
  int red = 0;
  int green = 0;
  int blue = 0;
};

inline bool Near(Colour const& a, Colour const& b, int within = 24) {
  auto const off = [within](int x, int y) { return x - y > within || y - x > within; };
  return !off(a.red, b.red) && !off(a.green, b.green) && !off(a.blue, b.blue);
}

// A picture, three bytes a pixel, rows from the top.
struct Image {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgb;

  Colour At(int x, int y) const {
    std::size_t const at = (std::size_t(y) * std::size_t(width) + std::size_t(x)) * 3;
    return Colour{rgb[at], rgb[at + 1], rgb[at + 2]};
  }
  // The part inside the rectangle (cut to the picture).
  Image Part(Rect const& rect) const {
    Image part;
    int const left = std::max(rect.x, 0), top = std::max(rect.y, 0);
    int const right = std::min(rect.x + rect.width, width), bottom = std::min(rect.y + rect.height, height);
    if (right <= left || bottom <= top) return part;
    part.width = right - left;
    part.height = bottom - top;
    part.rgb.reserve(std::size_t(part.width) * std::size_t(part.height) * 3);
    for (int y = top; y < bottom; ++y) {
      std::size_t const from = (std::size_t(y) * std::size_t(width) + std::size_t(left)) * 3;
      part.rgb.insert(part.rgb.end(), rgb.begin() + std::ptrdiff_t(from),
                      rgb.begin() + std::ptrdiff_t(from + std::size_t(part.width) * 3));
    }
    return part;
  }
  // How many pixels are near the colour.
  std::size_t Count(Colour const& colour, int within = 24) const {
    std::size_t count = 0;
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) count += Near(At(x, y), colour, within) ? 1 : 0;
    return count;
  }
  // How many rows hold at least one pixel near the colour in the column.
  int RowsIn(int column, Colour const& colour, int within = 24) const {
    int rows = 0;
    if (column < 0 || column >= width) return 0;
    for (int y = 0; y < height; ++y) rows += Near(At(column, y), colour, within) ? 1 : 0;
    return rows;
  }
};

// The picture as an 8-bit RGB PNG file; false when it cannot be written.
bool WritePNG(std::string const& path, Image const& image);

// The screen of one display, through its own connection.
class Screen {
 public:
  explicit Screen(std::string const& display);
  ~Screen();
  Screen(Screen const&) = delete;
  Screen& operator=(Screen const&) = delete;

  bool Open() const { return m_display != nullptr; }
  // Opens the connection when it is not open (a loaded server may refuse the first); whether it
  // is open now.
  bool Connect();
  // The whole screen as shown.
  Image Shot() const;
  // Where the window (an id as xdotool prints it) lies on the screen; none when it is gone.
  std::optional<Rect> Where(std::string const& window) const;
  // The top-level windows from the bottom to the top: the window manager's list of its
  // windows when one runs, else the root window's children.
  std::vector<std::string> Stacking() const;
  // Whether a window manager announced itself on the root window.
  bool HasWindowManager() const;
  // Whether the first window lies above the second in the stacking order; false when either is
  // not in it.
  bool Over(std::string const& upper, std::string const& lower) const;

 private:
  std::string m_name;
  void* m_display = nullptr;
};

}  // namespace screen
