#pragma once
// After a user answers an action or an offer, every open channel (the answering one included)
// is told to drop it: one "RemoveRequest" of type "All", not deleted. The IO manager sends
// documents to its channels; this asks it through the one call that needs.

#include <cstdint>
#include <optional>
#include <string>

class IOChannelsSender {
 public:
  IOChannelsSender() = default;
  IOChannelsSender(IOChannelsSender const&) = delete;
  IOChannelsSender& operator=(IOChannelsSender const&) = delete;
  virtual ~IOChannelsSender() = default;

  // Every initialised channel whose user is in the group (any user for an empty group), remote
  // sessions only when asked, except the excluded channel.
  virtual void SendToIOChannels(std::string const& document, std::string const& group, bool includeRemote,
                                std::optional<std::uint32_t> excludedChannel) = 0;
};

void SendRemoveRequest(IOChannelsSender& channels, std::uint64_t id, std::uint32_t answeringChannel);
