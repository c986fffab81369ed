#include "Client/Evaluation/ContentStore/SideLinedState.h"

#include <gtest/gtest.h>

namespace side_lined_state_test {

namespace {

TEST(SideLined, KeepsUpToThreeDistinctFingerprints) {
  SideLinedState state;
  InspectionFingerprint const a{1, 2, 3, 4}, b{1, 2, 3, 5}, c{9, 2, 3, 4}, d{0, 0, 0, 1};
  state.AddInspectorFingerPrint(a);
  state.AddInspectorFingerPrint(a);
  EXPECT_EQ(state.Count(), 1u);
  state.AddInspectorFingerPrint(b);
  state.AddInspectorFingerPrint(c);
  state.AddInspectorFingerPrint(b);
  EXPECT_EQ(state.Count(), 3u);
  EXPECT_THROW(state.AddInspectorFingerPrint(d), SideLinedStateTooManyFingerprints);
  EXPECT_EQ(state.Count(), 3u);
  EXPECT_EQ(state.GetInspectionFingerprint(0), a);
  EXPECT_EQ(state.GetInspectionFingerprint(1), b);
  EXPECT_EQ(state.GetInspectionFingerprint(2), c);
  EXPECT_THROW(state.GetInspectionFingerprint(3), SideLinedStateBadIndex);
  state.Clear();
  EXPECT_THROW(state.GetInspectionFingerprint(0), SideLinedStateBadIndex);
}

TEST(SideLined, AnEmptyStateDoesNotSeemUnchanged) {
  SideLinedState state;
  EXPECT_FALSE(state.SeemsUnchanged(nullptr));
  state.AddInspectorFingerPrint(InspectionFingerprint::Empty());
  EXPECT_TRUE(state.SeemsUnchanged(nullptr));
  state.AddInspectorFingerPrint(InspectionFingerprint::NotFingerprintable());
  EXPECT_FALSE(state.SeemsUnchanged(nullptr));
  SideLinedState changedFirst;
  changedFirst.AddInspectorFingerPrint(InspectionFingerprint::NotFingerprintable());
  changedFirst.AddInspectorFingerPrint(InspectionFingerprint::Empty());
  EXPECT_FALSE(changedFirst.SeemsUnchanged(nullptr));
}

}  // namespace

}  // namespace side_lined_state_test
