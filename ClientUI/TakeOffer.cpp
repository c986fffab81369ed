/*
 * Answers offers: taking one updates the session's stores first and then writes to the agent
 * through the pipe, while the other two requests only send a message.
 */
#include "ClientUI/TakeOffer.h"

#include "ClientUI/ClientUISession.h"
#include "ClientUI/Stores/RequestHistory.h"

void TakeOffer(PipeWriter& writer, std::uint64_t id, ClientUISession& session) {
  // Copied out because the removal comes before the title and category are used.
  Offer const offer = session.Offers().GetOffer(id);
  session.Offers().RemoveOffer(id);
  session.ClearPopupSignal();
  session.Progress().CreateProgress(PendingProgressID(id), offer.Title, offer.Category, false);
  ActionTaken taken;
  taken.id = id;
  taken.isOffer = true;
  taken.SetOriginator(UTF8Ref(kClientUIOriginator));
  SendToClient(writer, taken);
}

void RequestOfferDescription(PipeWriter& writer, std::uint64_t id) {
  SendToClient(writer, DescriptionRequest(id, NullOr<UIText>(UIText(UTF8Ref(kClientUIOriginator)))));
}

void HideOffer(PipeWriter& writer, std::uint64_t id) { SendToClient(writer, HideOfferMessage(id)); }
