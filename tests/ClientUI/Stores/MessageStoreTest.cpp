#include "ClientUI/Stores/MessageStore.h"

#include <gtest/gtest.h>

#include <string>

#include "ClientUI/Stores/StoreErrors.h"
#include "tests/ClientUI/SessionDoubles.h"

namespace {

MessageRequest Message(std::uint64_t id, std::string const& text, bool completion = false) {
  MessageRequest request;
  request.id = id;
  request.title = UIText(UTF8Ref("Title"));
  request.message = UIText(UTF8Ref(text));
  request.isCompletionMessage = completion;
  return request;
}

MessageRequest Timed(std::uint64_t id, std::string const& text, std::int64_t seconds) {
  MessageRequest request = Message(id, text);
  request.timeout = NullOr<TimeInterval>(TimeInterval::FromSeconds(seconds));
  return request;
}

class MessageStoreTest : public ::testing::Test {
 protected:
  MessageStoreTest() : store(clock.Clock()) {
    store.Changed.connect([this] { ++changed; });
  }

  zln_test::ManualClock clock;
  MessageStore store;
  int changed = 0;
};

TEST_F(MessageStoreTest, ARunningMessageSentAgainChangesNothingUnlessItCompletes) {
  store.AddMessage(Message(1, "Installing"));
  EXPECT_EQ(changed, 1);
  store.AddMessage(Message(1, "Installing"));
  EXPECT_EQ(changed, 1);
  store.AddMessage(Message(1, "Installing", true));
  EXPECT_EQ(changed, 2);
  EXPECT_TRUE(store.GetTheMessage(1).isCompletionMessage);
  store.AddMessage(Message(1, "Done"));
  EXPECT_EQ(changed, 3);
  EXPECT_EQ(AsStringView(store.GetTheMessage(1).message.Ref()), "Done");
  EXPECT_EQ(store.GetRunningMessageIDSet(), std::set<std::uint64_t>{1});
  EXPECT_TRUE(store.GetNotificationIDSet().empty());
}

TEST_F(MessageStoreTest, ATitleChangeIsNoRepeat) {
  store.AddMessage(Message(1, "Same"));
  MessageRequest retitled = Message(1, "Same");
  retitled.title = UIText(UTF8Ref("Other"));
  EXPECT_FALSE(store.HasSameRunningMessage(retitled));
  store.AddMessage(retitled);
  EXPECT_EQ(changed, 2);
}

TEST_F(MessageStoreTest, ANotificationExpiresAfterItsTimeoutNotAtIt) {
  Instant const added = clock.now;
  store.AddMessage(Timed(2, "Hello", 30));
  EXPECT_EQ(store.GetMessageTimeout(2), added + TimeInterval::FromSeconds(30));
  EXPECT_EQ(store.GetNotificationIDSet(), std::set<std::uint64_t>{2});
  clock.now = added + TimeInterval::FromSeconds(30);
  store.RemoveExpiredNotifications();
  EXPECT_TRUE(store.HasMessage(2));
  EXPECT_EQ(changed, 1);
  clock.now += TimeInterval(1);
  store.RemoveExpiredNotifications();
  EXPECT_FALSE(store.HasMessage(2));
  EXPECT_EQ(changed, 2);
}

TEST_F(MessageStoreTest, ATimedMessageForARunningOne) {
  store.AddMessage(Message(3, "Running"));
  store.AddMessage(Timed(3, "Running", 30));
  EXPECT_EQ(changed, 1);
  EXPECT_EQ(store.GetRunningMessageIDSet(), std::set<std::uint64_t>{3});
  EXPECT_TRUE(store.GetNotificationIDSet().empty());

  store.AddMessage(Timed(3, "Finished", 30));
  EXPECT_EQ(changed, 2);
  EXPECT_TRUE(store.GetRunningMessageIDSet().empty());
  EXPECT_EQ(store.GetNotificationIDSet(), std::set<std::uint64_t>{3});

  // And back: a running message replaces the notification of its ID.
  store.AddMessage(Message(3, "Again"));
  EXPECT_TRUE(store.GetNotificationIDSet().empty());
  EXPECT_EQ(store.GetRunningMessageIDSet(), std::set<std::uint64_t>{3});
}

TEST_F(MessageStoreTest, LookupsOfWhatIsNotThereThrowAndEmitNothing) {
  store.AddMessage(Message(1, "Running"));
  changed = 0;
  EXPECT_THROW(store.GetMessageTimeout(1), NoSuchMessageRequest);
  EXPECT_THROW(store.RemoveMessage(8), NoSuchMessageRequest);
  EXPECT_THROW(store.GetTheMessage(8), NoSuchMessageRequest);
  EXPECT_EQ(changed, 0);
  EXPECT_TRUE(store.HasMessage(1));
  store.RemoveMessage(1);
  EXPECT_EQ(changed, 1);
  EXPECT_FALSE(store.HasMessage(1));
}

}  // namespace
