#pragma once
// The user's answers to action requests. Taking an action removes it from the request store and
// makes its pending progress entry before the agent hears of it, so the windows show the new
// state at once; the answers for several IDs go in one document, in ascending ID order.

#include <cstdint>
#include <set>

class ClientUISession;
class PipeWriter;

// Runs the actions, then emits the session's progress signal; an empty set still sends an empty
// document. An ID not stored throws NoSuchActionRequestID before anything is sent, the earlier
// IDs staying taken.
void TakeActions(PipeWriter& writer, std::set<std::uint64_t> ids, ClientUISession& session);
// Cancels the actions: no progress entry, no signal.
void CancelActions(PipeWriter& writer, std::set<std::uint64_t> ids, ClientUISession& session);
// Takes every forced action whose deadline is earlier than now.
void ForceRunActions(PipeWriter& writer, ClientUISession& session);
