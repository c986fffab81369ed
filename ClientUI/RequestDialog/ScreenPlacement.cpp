#include "ClientUI/RequestDialog/ScreenPlacement.h"

#include <cstdint>

namespace {

// The centre's offset from [low, low + size) on one axis.
std::int64_t AxisOffset(double centre, int low, int size) {
  double const high = double(low) + double(size);
  if (centre < double(low)) return std::int64_t(std::int32_t(centre - double(low)));
  if (centre > high) return std::int64_t(std::int32_t(centre - high));
  return 0;
}

}  // namespace

ScreenOffset OffsetFromNearestScreen(ScreenRect const& frame, std::vector<ScreenRect> const& screens) {
  double const cx = double(frame.x) + double(frame.width) / 2;
  double const cy = double(frame.y) + double(frame.height) / 2;
  ScreenOffset best{0, 0};
  bool found = false;
  std::int64_t bestDistance = 0;
  for (ScreenRect const& screen : screens) {
    std::int64_t const dx = AxisOffset(cx, screen.x, screen.width);
    std::int64_t const dy = AxisOffset(cy, screen.y, screen.height);
    std::int64_t const distance = dx * dx + dy * dy;
    if (!found || distance < bestDistance) {
      found = true;
      bestDistance = distance;
      best = {int(dx), int(dy)};
    }
  }
  return best;
}
