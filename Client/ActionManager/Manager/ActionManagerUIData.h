#pragma once
// The items the action manager queues for the IO manager thread are the UI channel's notice
// items (the user interface forgets an action, a site's metadata, a download starting).

#include "Client/UIChannel/UINoticeItems.h"
