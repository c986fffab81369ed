#include "Client/UIChannel/RemoveRequestSender.h"

#include "Client/UIChannel/Messages/UIMessageValues.h"

void SendRemoveRequest(IOChannelsSender& channels, std::uint64_t id, std::uint32_t /*answeringChannel*/) {
  RemoveRequest request;
  request.id = id;
  request.type = RemoveRequest::kAll;
  request.deleted = false;
  // The answering channel is told too: its UI drops the request like the others.
  channels.SendToIOChannels(std::string(AsStringView(ConvertToXML(request).Ref())), std::string(), true,
                            std::nullopt);
}
