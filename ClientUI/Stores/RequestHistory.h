#pragma once
// The UI's requests to the agent as whole "UIToClient" documents, and the two about action
// history: of one run, and of the items changed within a range. Sending only queues the text.

#include <span>
#include <string>
#include <vector>

#include "Client/UIChannel/Messages/UIToClientMessages.h"
#include "Client/UIChannel/Pipes/UIPipes.h"

class ProgressStore;

// The originator of the UI's own requests.
inline constexpr char kClientUIOriginator[] = "ClientUI";

template <typename Message>
void SendToClient(PipeWriter& writer, Message const& message) {
  SendToClient(writer, std::string(AsStringView(ConvertToUIToClientXML(message).Ref())));
}

// Nothing is sent for a run the store does not hold.
void SendActionHistoryRequest(PipeWriter& writer, ProgressStore const& progress, ProgressID const& run);
// Both instants as UTC times.
void SendHistoryRangeRequest(PipeWriter& writer, Instant start, Instant end);
