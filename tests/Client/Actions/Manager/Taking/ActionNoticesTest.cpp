// The notices' fields: the command an action includes and the action request filled by its
// positions.

#include "Client/Actions/Manager/Taking/ActionNotices.h"

#include <gtest/gtest.h>

#include <string>

#include "Client/Actions/Scripts/Messages/ActionData.h"

namespace action_notices_test {

namespace {

TEST(IncludedRestartCommand, IsTheActionsOwnUnlessARestartIsTaken) {
  ActionData data;
  bool useDelay = false;
  std::uint32_t delay = 4;
  EXPECT_EQ(IncludedRestartCommand(0, data, 4, useDelay, delay), 0u);
  data.postActionShutdown.Start();
  data.postActionShutdown.Receive(ConstData(std::string_view("shutdown 30")));
  EXPECT_EQ(IncludedRestartCommand(0, data, 4, useDelay, delay), 29u);
  EXPECT_FALSE(useDelay);
  EXPECT_EQ(delay, 4u);
  EXPECT_EQ(IncludedRestartCommand(28, data, 4, useDelay, delay), 0u);
  EXPECT_TRUE(useDelay);
  EXPECT_EQ(delay, 30u);
}

TEST(ActionRequestPositions, FillTheFieldsTheChannelReads) {
  TimeObject const deadline(Instant(1'700'000'000'000'000), TimeZone(0));
  std::unique_ptr<UIActionData> const item =
      MakeUIActionData(5, "title", "short", "pre", "preview", true, false, 8, 9, true, "group", deadline, false, true,
                       false, true, 28, 29, false, true, "source", "meta", 23, "site", {"a", "b"}, Instant(26));
  EXPECT_EQ(item->Type(), 1u);
  EXPECT_EQ(item->actionID, 5u);
  EXPECT_EQ(item->title, "title");
  EXPECT_EQ(item->shortDescription, "short");
  EXPECT_EQ(item->preActionMessage, "pre");
  EXPECT_EQ(item->previewText, "preview");
  EXPECT_TRUE(item->cancellable);
  EXPECT_FALSE(item->hasPreview);
  EXPECT_EQ(item->deadlineDelay, 8u);
  EXPECT_EQ(item->forceRunDelay, 9u);
  EXPECT_TRUE(item->forceRun);
  EXPECT_EQ(item->userGroup, "group");
  EXPECT_EQ(item->deadline, deadline);
  EXPECT_FALSE(item->requestSave);
  EXPECT_TRUE(item->includeRemoteSessions);
  EXPECT_FALSE(item->hasDeadlineBehaviour);
  EXPECT_FALSE(item->watchesSessionConstraint);
  EXPECT_TRUE(item->needsLoggedInUser);
  EXPECT_EQ(item->postActionCommand, 28);
  EXPECT_EQ(item->includedCommand, 29);
  EXPECT_FALSE(item->availabilityCheckOnly);
  EXPECT_TRUE(item->useCannedStrings);
  EXPECT_EQ(item->sourceActionTitle, "source");
  EXPECT_EQ(item->metadata, "meta");
  EXPECT_EQ(item->contentID, 23u);
  EXPECT_EQ(item->siteURL, "site");
  EXPECT_EQ(item->actionTags, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(item->endsOn, Instant(26));
  // Nothing answered yet.
  EXPECT_FALSE(item->userAccepted);
  EXPECT_FALSE(item->constraintCode.has_value());
}

}  // namespace

}  // namespace action_notices_test
