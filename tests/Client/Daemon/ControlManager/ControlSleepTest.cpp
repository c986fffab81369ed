#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "Client/Settings/Facade/OptionsManager.h"
#include "Inspectors/Portable/Client/DeferredAction.h"
#include "tests/Client/Daemon/ControlManager/ControlDoubles.h"

namespace control_sleep_test {

using control_doubles::Command;
using control_doubles::ControlFixture;
using Slices = std::vector<std::uint32_t>;

class Sleeps : public ControlFixture {
 protected:
  void AccelerateForPendingMessage(bool on) {
    m_stores->Settings().Set(UTF8Ref("Client"), UTF8Ref("_ZLNClient_Resource_AccelerateForPendingMessage"),
                             UTF8Ref(on ? "1" : "0"), Instant::Now());
    Control().UpdateAccelerateForPendingMessage();
    ASSERT_EQ(Control().GetAccelerateForPendingMessage(), on);
  }
};

TEST_F(Sleeps, BypassReturnsTheWholeTimeAtOnce) {
  Control().SetBypassSleep(true);
  EXPECT_EQ(Control().Sleep(10000, 500, true), 10000u);
  EXPECT_TRUE(m_sleeper.slices.empty());
  EXPECT_TRUE(m_evaluation.categories.empty());
  Control().SetBypassSleep(false);
  EXPECT_FALSE(Control().GetBypassSleep());
  EXPECT_EQ(Control().Sleep(100, 500, true), 0u);
}

TEST_F(Sleeps, SliceBySliceBookedAsSleepTime) {
  EXPECT_EQ(Control().Sleep(700, 500, false), 0u);
  EXPECT_EQ(m_sleeper.slices, (Slices{500, 200}));
  // Sleep time is booked to category 1 and the category before is current again.
  EXPECT_EQ(m_evaluation.categories, (Slices{1, 12}));
  // Every slice waits on the stop descriptor.
  ASSERT_EQ(m_sleeper.descriptors.size(), 2u);
  EXPECT_GE(m_sleeper.descriptors[0], 0);
  // A slice of 0 sleeps the whole time once.
  m_sleeper.slices.clear();
  EXPECT_EQ(Control().Sleep(300, 0, false), 0u);
  EXPECT_EQ(m_sleeper.slices, (Slices{300}));
  m_sleeper.slices.clear();
  Control().DoSleep(600);
  EXPECT_EQ(m_sleeper.slices, (Slices{250, 250, 100}));
  m_sleeper.slices.clear();
  Control().Sleep(std::uint32_t{260});
  EXPECT_EQ(m_sleeper.slices, (Slices{250, 10}));
}

TEST_F(Sleeps, AStopEndsTheSleepWithTheRestLeft) {
  m_sleeper.afterSlice = [this](std::size_t slice) {
    if (slice == 2) Control().SetStopRequest(StopReason::StopEventDetectedWhileSleeping);
  };
  EXPECT_EQ(Control().Sleep(10000, 500, false), 9000u);
  EXPECT_EQ(m_sleeper.slices.size(), 2u);
  EXPECT_EQ(m_evaluation.categories, (Slices{1, 12}));
  // Once stopped, every sleep returns at once.
  EXPECT_EQ(Control().Sleep(10000, 500, false), 10000u);
  EXPECT_EQ(Control().DeepSleep(10000, 500), 10000u);
  EXPECT_EQ(m_sleeper.slices.size(), 2u);
}

struct WaitingCase {
  char const* name;
  bool command, uiCommand, fastQuery, outstanding;
};
void PrintTo(WaitingCase const& c, std::ostream* out) { *out << c.name; }

class WaitingWork : public Sleeps, public ::testing::WithParamInterface<WaitingCase> {
 protected:
  // Work that comes while the first slice sleeps.
  void WorkAfterFirstSlice() {
    WaitingCase const c = GetParam();
    m_sleeper.afterSlice = [this, c](std::size_t slice) {
      if (slice != 1) return;
      if (c.command) Queue(Command(ClientCommandID::Register));
      m_io.uiCommand = c.uiCommand;
      m_io.fastQuery = c.fastQuery;
      m_fastQueries.outstanding = c.outstanding;
    };
  }
};

TEST_P(WaitingWork, EndsAnInterruptibleSleepAtTheNextSliceWhenAccelerated) {
  AccelerateForPendingMessage(true);
  WorkAfterFirstSlice();
  EXPECT_EQ(Control().Sleep(2000, 500, true), 1500u);
  EXPECT_EQ(m_sleeper.slices.size(), 1u);
  EXPECT_EQ(m_evaluation.categories, (Slices{1, 12}));
  EXPECT_EQ(Control().IsPendingCommand(), GetParam().command);
}

TEST_P(WaitingWork, LeavesTheSleepAloneWithoutAcceleration) {
  AccelerateForPendingMessage(false);
  WorkAfterFirstSlice();
  EXPECT_EQ(Control().Sleep(2000, 500, true), 0u);
  EXPECT_EQ(m_sleeper.slices.size(), 4u);
}

TEST_P(WaitingWork, LeavesANonInterruptibleSleepAlone) {
  AccelerateForPendingMessage(true);
  WorkAfterFirstSlice();
  EXPECT_EQ(Control().Sleep(2000, 500, false), 0u);
  EXPECT_EQ(m_sleeper.slices.size(), 4u);
}

// The evaluation manager's idle sleep gives way to waiting work in any case: a notification
// that comes while the agent idles is taken on the next pass, not after the whole sleep.
TEST_P(WaitingWork, EndsTheEvaluationsIdleSleepAtTheNextSliceWhetherAcceleratedOrNot) {
  for (bool const accelerated : {false, true}) {
    SCOPED_TRACE(accelerated ? "accelerated" : "not accelerated");
    AccelerateForPendingMessage(accelerated);
    m_sleeper.slices.clear();
    m_evaluation.categories.clear();
    WorkAfterFirstSlice();
    EvaluationControlPort& evaluation = Control();
    evaluation.Sleep(2000);
    EXPECT_EQ(m_sleeper.slices, (Slices{250}));
    EXPECT_EQ(m_evaluation.categories, (Slices{1, 12}));
    // Without work it sleeps the whole time.
    m_sleeper.afterSlice = nullptr;
    m_io.uiCommand = m_io.fastQuery = m_fastQueries.outstanding = false;
    if (GetParam().command) EXPECT_TRUE(Control().IsPendingCommand());
    Control().GetPendingCommand();
    m_sleeper.slices.clear();
    evaluation.Sleep(600);
    EXPECT_EQ(m_sleeper.slices, (Slices{250, 250, 100}));
  }
}

INSTANTIATE_TEST_SUITE_P(Table, WaitingWork,
                         ::testing::Values(WaitingCase{"Command", true, false, false, false},
                                           WaitingCase{"UICommand", false, true, false, false},
                                           WaitingCase{"FastQueryMessage", false, false, true, false},
                                           WaitingCase{"QueriesOutstanding", false, false, false, true}),
                         [](auto const& info) { return std::string(info.param.name); });

TEST_F(Sleeps, AccelerationFollowsTheSettingAndSaysWhenItChanged) {
  EXPECT_FALSE(Control().GetAccelerateForPendingMessage());
  m_stores->Settings().Set(UTF8Ref("Client"), UTF8Ref("_ZLNClient_Resource_AccelerateForPendingMessage"),
                           UTF8Ref("1"), Instant::Now());
  EXPECT_TRUE(Control().UpdateAccelerateForPendingMessage());
  EXPECT_TRUE(Control().GetAccelerateForPendingMessage());
  EXPECT_FALSE(Control().UpdateAccelerateForPendingMessage());
  m_stores->Settings().Set(UTF8Ref("Client"), UTF8Ref("_ZLNClient_Resource_AccelerateForPendingMessage"),
                           UTF8Ref("0"), Instant::Now());
  EXPECT_TRUE(Control().UpdateAccelerateForPendingMessage());
  EXPECT_FALSE(Control().GetAccelerateForPendingMessage());
}

TEST_F(Sleeps, AChildUIAcceleratesFromTheNextSleepOn) {
  m_io.childUI = true;
  Control().Sleep(100, 100, false);
  EXPECT_TRUE(Control().GetAccelerateForUI());
  EXPECT_EQ(m_childUI.checks, 1);
  EXPECT_EQ(DebugLogged("Starting childUI acceleration."), 1);
  Control().Sleep(100, 100, false);
  EXPECT_EQ(m_childUI.checks, 1);
  EXPECT_EQ(m_childUI.resets, 0);
  m_io.childUI = false;
  Control().Sleep(100, 100, false);
  EXPECT_FALSE(Control().GetAccelerateForUI());
  EXPECT_EQ(m_childUI.resets, 1);
  EXPECT_EQ(DebugLogged("Ending childUI acceleration."), 1);
  Control().SetAccelerateForUI(false);
  EXPECT_EQ(m_childUI.resets, 1);
}

TEST_F(Sleeps, ADeepSleepEndsOnTheWakeFlagOrAStop) {
  m_sleeper.afterSlice = [this](std::size_t slice) { m_io.wake = slice == 2; };
  EXPECT_EQ(Control().DeepSleep(10000, 1000), 8000u);
  EXPECT_EQ(m_sleeper.slices, (Slices{1000, 1000}));
  m_sleeper.slices.clear();
  m_io.wake = false;
  // Commands do not end it, and it books no time.
  m_sleeper.afterSlice = [this](std::size_t) { Queue(Command(ClientCommandID::Register)); };
  EXPECT_EQ(Control().DeepSleep(2500, 1000), 0u);
  EXPECT_EQ(m_sleeper.slices, (Slices{1000, 1000, 500}));
  EXPECT_TRUE(m_evaluation.categories.empty());
  m_sleeper.slices.clear();
  m_sleeper.afterSlice = [this](std::size_t slice) {
    if (slice == 3) Control().SetStopRequest(StopReason::StopEventDetectedWhileSleeping);
  };
  EXPECT_EQ(Control().DeepSleep(10000, 1000), 7000u);
  EXPECT_EQ(Control().DeepSleep(0, 1000), 0u);
}

struct ThrowCase {
  char const* name;
  bool stop, command, childUI;
};
void PrintTo(ThrowCase const& c, std::ostream* out) { *out << c.name; }

class GivingWay : public ControlFixture, public ::testing::WithParamInterface<ThrowCase> {};

TEST_P(GivingWay, ThrowIfMessageThrowsAControlActionForAStopACommandOrAChildUI) {
  ThrowCase const& c = GetParam();
  if (c.stop) Control().SetStopRequest(StopReason::StopEventDetected);
  if (c.command) Queue(Command(ClientCommandID::Register));
  Control().SetAccelerateForUI(c.childUI);
  if (!c.stop && !c.command && !c.childUI) {
    EXPECT_NO_THROW(Control().ThrowIfMessage());
    return;
  }
  try {
    Control().ThrowIfMessage();
    ADD_FAILURE() << "no ControlAction";
  } catch (DeferredAction const& action) {
    auto const* control = dynamic_cast<ControlAction const*>(&action);
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(control->Code(), 10);
  }
}

INSTANTIATE_TEST_SUITE_P(Table, GivingWay,
                         ::testing::Values(ThrowCase{"Nothing", false, false, false},
                                           ThrowCase{"Stop", true, false, false},
                                           ThrowCase{"Command", false, true, false},
                                           ThrowCase{"ChildUI", false, false, true}),
                         [](auto const& info) { return std::string(info.param.name); });

TEST_F(Sleeps, ThrowControlActionAlwaysThrowsAnInterruptionOfTheEngine) {
  EXPECT_THROW(Control().ThrowControlAction(), InspectorInterruption);
  EXPECT_THROW(Control().ThrowControlAction(), ControlAction);
}

}  // namespace control_sleep_test
