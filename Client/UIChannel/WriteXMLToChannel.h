#pragma once
// Hands one message's document to a channel's outgoing queue, from which its writer sends it.

#include <string>

#include "Client/UIChannel/IOChannel.h"
#include "Client/UIChannel/Messages/UIMessageValues.h"

template <typename Message>
void WriteXMLToChannel(IOChannel& channel, Message const& message) {
  channel.Send(UIMessage{channel.ChannelID(), std::string(AsStringView(ConvertToXML(message).Ref()))});
}
