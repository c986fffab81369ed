#pragma once
// How long the action history keeps an action: "_ZLNClient_ActionManager_HistoryKeepDays" days
// (365 unless set) counted back from the server's apparent time. The action manager purges with
// this cutoff when it opens its connection at start-up.

#include <cstdint>

#include "Core/Time.h"

class ActionHistoryIO;

// The instant `keepDays` days of 86,400 seconds before `now`. A span beyond the instants (the
// setting allows 4,294,967,295 days) keeps everything: the never instant, before which nothing
// was issued.
Instant ActionHistoryCutoff(Instant now, std::uint32_t keepDays);

// Purges the actions issued before the cutoff that the setting gives.
void PurgeExpiredActionHistory(ActionHistoryIO& history, Instant apparentServerTime);
