/*
 * Captures what SendRemoveRequest passes to the channels and compares its single document byte for
 * byte, tabs and line breaks included.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Client/UIChannel/RemoveRequestSender.h"

namespace {

// Each call appends to all four vectors, so one index describes one call.
struct RecordingChannels : IOChannelsSender {
  void SendToIOChannels(std::string const& document, std::string const& group, bool includeRemote,
                        std::optional<std::uint32_t> excluded) override {
    documents.push_back(document);
    groups.push_back(group);
    remote.push_back(includeRemote);
    exclusions.push_back(excluded);
  }
  std::vector<std::string> documents;
  std::vector<std::string> groups;
  std::vector<bool> remote;
  std::vector<std::optional<std::uint32_t>> exclusions;
};

TEST(RemoveRequestSenderTest, EveryChannelTheAnsweringOneIncludedIsToldToDropAll) {
  RecordingChannels channels;
  // The 42 becomes the ID element. The 7 appears neither in the document nor as an exclusion, so
  // no channel is left out.
  SendRemoveRequest(channels, 42, 7);
  ASSERT_EQ(channels.documents.size(), 1u);
  EXPECT_EQ(channels.documents[0],
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ClientToUI>\n\t<RemoveRequest>\n\t\t<RemoveType>All</RemoveType>"
            "\n\t\t<ID>42</ID>\n\t\t<Deleted>false</Deleted>\n\t</RemoveRequest>\n</ClientToUI>");
  EXPECT_EQ(channels.groups[0], "");
  EXPECT_TRUE(channels.remote[0]);
  EXPECT_FALSE(channels.exclusions[0].has_value());
}

}  // namespace
