// The offer manager's questions about an offer's action, answered from the action manager's
// records: the command the action includes, its issue date and a group's sub-actions.

#include "Client/Daemon/Wiring/WireChannelsOffers.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "Client/Actions/Manager/Manager/ActionManager.h"
#include "Client/Actions/Scripts/ActionParameterTable.h"
#include "Client/Actions/Scripts/Messages/ActionData.h"
#include "Client/Evaluation/ContentStore/AdviceList.h"
#include "Client/UIChannel/Offers/OZKOfferPorts.h"

namespace wire_channels_offers_test {

struct RestartCase {
  char const* line;
  std::int32_t command;
};

class WireChannelsOfferRestart : public ::testing::TestWithParam<RestartCase> {};

TEST_P(WireChannelsOfferRestart, IsTheOneThePostActionLineNames) {
  ActionData action;
  if (*GetParam().line != '\0') {
    action.postActionShutdown.Start();
    action.postActionShutdown.Receive(ConstData(std::string_view(GetParam().line)));
  }
  EXPECT_EQ(AgentOZKActionServices().IncludedRestartCommand(action), GetParam().command);
}

INSTANTIATE_TEST_SUITE_P(Lines, WireChannelsOfferRestart,
                         ::testing::Values(RestartCase{"", 0}, RestartCase{"restart", 28},
                                           RestartCase{"shutdown 30", 29}));

TEST(WireChannelsOfferIssueDate, IsTheActionsParameterWhenItHasOne) {
  ActionData action;
  Instant date(123);
  EXPECT_FALSE(AgentOZKActionServices().GetActionIssueDate(action, date));
  EXPECT_EQ(date, Instant(123));
  action.parameters = std::make_unique<ActionParameterTable>();
  ASSERT_EQ(action.parameters->Add(UTF8Ref("\"action issue date\"=\"Tue, 15 Dec 2026 10:00:00 +0000\""), false),
            ActionParameterTable::kAdded);
  ASSERT_TRUE(AgentOZKActionServices().GetActionIssueDate(action, date));
  EXPECT_EQ(date, Instant(1'797'328'800'000'000));
}

TEST(WireChannelsOfferSubActions, AnIndexWithoutAGroupHasNone) {
  OZKSubActions const none = AgentOZKActionServices().GetSubActionIds(0);
  EXPECT_EQ(none.count, 0u);
  EXPECT_EQ(none.ids, "");
  EXPECT_EQ(none.commandType, 0);
  EXPECT_FALSE(none.hasIssueDate);
  EXPECT_EQ(none.issueDate, Instant());
  // At or past the end of the advice list: no sub-action there.
  EXPECT_GE(AgentOZKActionServices().FindSubActionAdviceListIndex(0, 0), ActionManager::The().Advice().EntryCount());
}

}  // namespace wire_channels_offers_test
