// The offset that brings the action request window's centre back onto the nearest screen.

#include <gtest/gtest.h>

#include "ClientUI/RequestDialog/ScreenPlacement.h"

namespace {

// A window frame and the screens, each as x, y, width and height, with y growing downwards. The
// offset is the frame's centre minus the nearest point of the nearest screen: x 1380 with width
// 400 puts the centre at 1580, which is 300 beyond 1280.
struct PlacementCase {
  char const* name;
  ScreenRect frame;
  std::vector<ScreenRect> screens;
  ScreenOffset offset;
};
void PrintTo(PlacementCase const& c, std::ostream* out) { *out << c.name; }

class ScreenPlacementTest : public ::testing::TestWithParam<PlacementCase> {};

TEST_P(ScreenPlacementTest, Offset) {
  PlacementCase const& c = GetParam();
  EXPECT_EQ(OffsetFromNearestScreen(c.frame, c.screens), c.offset);
}

// The two screens stand side by side and meet at x 1280.
ScreenRect const kScreen{0, 0, 1280, 1024};
ScreenRect const kRightScreen{1280, 0, 800, 600};

// A centre exactly on the edge counts as inside. In the tie the centre is at x 150, 50 from both
// screens, and the first gives +50.
INSTANTIATE_TEST_SUITE_P(
    Cases, ScreenPlacementTest,
    ::testing::Values(PlacementCase{"Inside", {100, 100, 400, 300}, {kScreen}, {0, 0}},
                      PlacementCase{"BeyondTheRightEdge", {1380, 100, 400, 300}, {kScreen}, {300, 0}},
                      PlacementCase{"AboveTheTop", {100, -500, 400, 300}, {kScreen}, {0, -350}},
                      PlacementCase{"BelowAndLeft", {-600, 1100, 400, 300}, {kScreen}, {-400, 226}},
                      PlacementCase{"OnTheEdgeStays", {1080, 100, 400, 300}, {kScreen}, {0, 0}},
                      PlacementCase{"TheNearerScreenWins", {1700, 700, 200, 200}, {kScreen, kRightScreen}, {0, 200}},
                      PlacementCase{"BelowTheCorner", {1180, 1100, 200, 200}, {kScreen, kRightScreen}, {0, 176}},
                      PlacementCase{"OfEqualScreensTheFirstWins", {100, 0, 100, 100},
                                    {{0, 0, 100, 100}, {200, 0, 100, 100}}, {50, 0}},
                      PlacementCase{"NoScreen", {5000, 5000, 10, 10}, {}, {0, 0}}));

}  // namespace
