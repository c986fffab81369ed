#pragma once
// The notices taking and completing an action hand the UI channel: the action request by the 26
// positions in which the taker fills it, and the restart or shutdown an action includes.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Client/Actions/Scripts/ScriptLineTexts.h"
#include "Client/UIChannel/UIActionItems.h"
#include "Core/Calendar.h"
#include "Core/Time.h"

class ActionData;

// An action request ("ActionRequest") built from its fields in the taker's order:
//  1 id; 2 title; 3 short description; 4 pre-action message; 5 preview (shown when not empty);
//  6 cancellable; 7 has preview; 8 postpone seconds (the deadline's delay when it carries none);
//  9 wait seconds (the delay after which it may run without an answer); 10 run when the wait
//  ends (with a command); 11 end-user group; 12 deadline (an empty time: none); 13 request save;
//  14 include remote sessions; 15 runs on its own at its deadline (no user required);
//  16 needs a logged-in user; 17 the command it is for (0, 28 restart, 29 shutdown);
//  18 the restart or shutdown it includes; 19 availability check only (no request is shown);
//  20 canned texts; 21 source action title; 22 metadata; 23 content id; 24 site URL; 25 tags;
//  26 ends on.
std::unique_ptr<UIActionData> MakeUIActionData(
    std::uint64_t actionId, std::string title, std::string shortDescription, std::string preActionMessage,
    std::string preview, bool cancellable, bool hasPreview, std::uint32_t postponeSeconds, std::uint32_t waitSeconds,
    bool runAfterWait, std::string endUserGroup, TimeObject deadline, bool requestSave, bool includeRemoteSessions,
    bool runsAtDeadline, bool needsLoggedInUser, std::uint32_t commandType, std::uint32_t includedCommand,
    bool availabilityCheckOnly, bool cannedTexts, std::string sourceActionTitle, std::string metadata,
    std::uint64_t contentId, std::string siteURL, std::vector<std::string> tags, Instant endsOn);

// The restart or shutdown the action's "post-action-shutdown" line includes. For an ordinary
// action (type 0) that command, or 0; while a restart is taken (type not 0), 0, and the line's
// delay, when it gives one, goes to the outputs.
std::uint32_t IncludedRestartCommand(std::uint32_t type, ActionData const& data, std::uint32_t delay, bool& useDelay,
                                     std::uint32_t& delayOut);
