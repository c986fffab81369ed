#pragma once
// The user's answers to offers, and the requests about them.

#include <cstdint>

class ClientUISession;
class PipeWriter;

// Accepts the offer: it leaves the offer store, the shown popup is closed and a pending progress
// entry made with the offer's title and category, then the agent is told. NoSuchOfferID for an
// offer not stored, before anything changes.
void TakeOffer(PipeWriter& writer, std::uint64_t id, ClientUISession& session);
// Asks for the offer's description page.
void RequestOfferDescription(PipeWriter& writer, std::uint64_t id);
// Asks the agent to hide the offer; changes no store.
void HideOffer(PipeWriter& writer, std::uint64_t id);
