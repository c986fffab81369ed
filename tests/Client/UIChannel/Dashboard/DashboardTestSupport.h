#pragma once
// An evaluation context for the page tests: the engine's plain context with a timing port, so
// that the dashboard time limit can end a long evaluation, published as the advice list's
// evaluation context for the test's lifetime.

#include <gtest/gtest.h>

#include "Client/Evaluation/ContentStore/AdviceListReceiver.h"
#include "Core/Interruption.h"
#include "Core/MainThread.h"
#include "Inspectors/Portable/Client/TimingInspectorInterrupterPort.h"
#include "Inspectors/Portable/Engine/InspectorContext.h"

namespace zln_test {

class PageTimingHelper : public TimingInspectorInterrupterPortHelper {
 public:
  void DoSleep(unsigned milliseconds) override { MilliSecondSleep(milliseconds); }
  bool GetStopRequest() const override { return false; }
  void ThrowIfMessage() override {}
  void ThrowControlAction() override { throw ControlAction(); }
};

class PageContext : public InspectorContext, public TimingInspectorInterrupterPort {
 public:
  explicit PageContext(PageTimingHelper& helper) : TimingInspectorInterrupterPort(helper) {
    // Never paced: the tests measure the evaluation itself.
    SetInterruptSleepTimes(0, 1'000'000, 1'000'000, 100, false);
  }
};

class PageContextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RequireMainThread();
    m_previous = AdviceListReceiver::context;
    AdviceListReceiver::context = &m_context;
  }
  void TearDown() override { AdviceListReceiver::context = m_previous; }

  PageTimingHelper m_helper;
  PageContext m_context{m_helper};
  InspectorContext* m_previous = nullptr;
};

}  // namespace zln_test
