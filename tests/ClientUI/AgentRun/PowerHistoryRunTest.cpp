// Power history settings an action changes reach the running UIs without a restart, with the real
// agent and the real UI (RealAgentAndUI.h): the agent tells every UI of a new idle threshold and
// of power history switched off, and the frames the second session's UI received carry the new
// values. The real UI keeps no power history of its own: it reads both and goes on. Needs root and
// Xvfb (skipped otherwise).

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "tests/ClientUI/AgentRun/RealAgentAndUI.h"

namespace agent_and_ui {
namespace {

class PowerHistoryRun : public RealAgentAndUI {
 protected:
  // The messages of the type in the frames the second session's UI received, in arrival order.
  template <typename Message>
  std::vector<Message> Received() const {
    std::vector<Message> all;
    for (std::string const& frame : SavedFrames()) {
      std::vector<Message> some;
      if (std::unique_ptr<XMLElement> document = SimpleXML::ParseXMLToTree(UTF8Ref(frame)))
        XMLLoad(*document, Message::kElement, some);
      all.insert(all.end(), some.begin(), some.end());
    }
    return all;
  }
};

TEST_F(PowerHistoryRun, AnActionsPowerHistorySettingsReachTheRunningUIs) {
  std::string const release = m_root + "/release-action";
  PublishActions({test_relay::ActionMessage(
      46, SiteURL(),
      "setting \"_ZLNClient_PowerHistory_IdleThresholdSeconds\"=\"77\" on \"{now}\" for client\r\n"
      "setting \"_ZLNClient_PowerHistory_EnablePowerHistory\"=\"0\" on \"{now}\" for client\r\n",
      "exists file \"" + release + "\"")});
  StartStandIn({"frame=" + ScriptWord(Ready()), "frame=" + ScriptWord(DayOfHistory()),
                "save=" + m_root + "/frames,90000"});
  StartAgentAndUI();
  if (HasFatalFailure()) return;
  ASSERT_TRUE(m_agent->WaitForLog(Started(s_second), 30s)) << m_agent->ClientLog();
  // Before the action, the start-up data alone told the UIs of the threshold.
  EXPECT_TRUE(Received<UpdatePowerHistoryIdleThreshold>().empty());
  EXPECT_TRUE(Received<PowerHistoryEnable>().empty());
  std::ofstream(release) << "now\n";

  EXPECT_TRUE(WithinLimit(90s, [&] {
    std::vector<UpdatePowerHistoryIdleThreshold> const told = Received<UpdatePowerHistoryIdleThreshold>();
    return std::any_of(told.begin(), told.end(), [](UpdatePowerHistoryIdleThreshold const& message) {
      return message.value.Microseconds() == 77'000'000;
    });
  })) << m_agent->ClientLog();
  EXPECT_TRUE(WithinLimit(30s, [&] {
    std::vector<PowerHistoryEnable> const told = Received<PowerHistoryEnable>();
    return !told.empty() && !told.back().value;
  })) << m_agent->ClientLog();
  // The real UI read both on its own channel and goes on.
  EXPECT_TRUE(UIRuns());
  EXPECT_FALSE(EndLogged(s_user)) << m_agent->ClientLog();
}

}  // namespace
}  // namespace agent_and_ui
