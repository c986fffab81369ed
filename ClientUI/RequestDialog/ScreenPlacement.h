#pragma once
// The rule that keeps the action request window on screen: the window's centre is moved onto the
// nearest screen's edge when it lies outside every screen.

#include <vector>

struct ScreenRect {
  int x;
  int y;
  int width;
  int height;
};

struct ScreenOffset {
  int dx;
  int dy;
  bool operator==(ScreenOffset const&) const = default;
};

// The offset of the frame's centre from the nearest of the screens, per axis (0 on an axis where
// the centre lies inside); of screens at equal distance the first wins. {0, 0} without screens.
// The window moves by minus this offset.
ScreenOffset OffsetFromNearestScreen(ScreenRect const& frame, std::vector<ScreenRect> const& screens);
