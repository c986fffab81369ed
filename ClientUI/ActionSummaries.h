#pragma once
// The sentences under the chosen actions' descriptions that tell what taking them implies
// (saving first, a restart or shutdown, a deadline or an automatic run), and the phrasing of the
// time left until a deadline that they, the request list and the progress tab share.
//
// The summary texts are translated once, when a summary of that kind is first made; a
// translation loaded later does not change them.

#include <cstdint>
#include <set>

#include "Client/UIChannel/Messages/ActionMessages.h"
#include "Core/StringFamily/OwnedUString.h"
#include "Core/Time.h"

class ActionRequestStore;

// "Overdue", "Now", "3 minutes, 5 seconds", "2 hours", "1 day from now" and the like.
AutoUString<UTF8> FormattedDeadline(TimeInterval left, bool forceRun, bool fromNow);
AutoUString<UTF8> FormattedDeadline(Instant deadline, Instant now, bool forceRun, bool fromNow);

// The summary of one request.
AutoUString<UTF8> ActionSummary(ActionRequest const& request, Instant now = Instant::Now());
// The summary of the stored requests of the IDs (NoSuchActionRequestID for one not stored), in
// the "selected actions" wording, or in the "these actions" wording for all pending ones.
AutoUString<UTF8> ActionSummary(std::set<std::uint64_t> const& ids, ActionRequestStore const& store, bool allActions,
                                Instant now = Instant::Now());
