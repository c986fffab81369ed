#pragma once
// The documents the IO manager builds from its records, shared by the live handling of the main
// loop's items and the replay to a UI that starts later, so that both carry the same values.

#include <string>

#include "Client/UIChannel/Messages/ActionMessages.h"
#include "Client/UIChannel/Messages/OfferMessages.h"
#include "Client/UIChannel/Messages/ProgressMessages.h"
#include "Client/UIChannel/Messages/StartupMessages.h"
#include "Client/UIChannel/UIActionItems.h"
#include "Client/UIChannel/UINoticeItems.h"

namespace iomandocuments {

UIText Text(std::string const& text);
std::string Document(AutoUString<UTF8> const& xml);
// "Restart" for 28, "Shutdown" for 29, else "None".
char const* PostActionBehavior(std::int32_t command);
OfferNotification BuildOfferNotification(UIOfferData const& offer, bool isNew, bool hidden);
ActionRequest BuildActionRequest(UIActionData const& action, TimeObject const& deadline);
// ProgressID, IsOffer and Status only.
ProgressNotification BuildProgress(UIActionProgressData const& progress);
// In UTC.
QuietModeStart BuildQuietModeStart(UIStartQuietModeData const& quiet);
ActionScript BuildActionScript(UIActionScriptData const& script);

}  // namespace iomandocuments
