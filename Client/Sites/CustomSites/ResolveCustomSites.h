#pragma once
// Makes the subscribed custom sites match the custom-site subscriptions of the "CustomSites"
// settings section: sites no longer subscribed, or whose URL no longer follows from the action
// site's, go; subscriptions without a site are subscribed. Called at start-up and by the action
// commands that add or delete a subscription. Main thread.

#include "Client/Sites/CustomSites/CustomSitePorts.h"

// "CustomSites".
extern char const* const cCustomSitesSection;

// Throws BadActionsiteURL when there is no action site or its URL does not end in
// "/actionsite" (after removing the custom sites, whose URLs then cannot be checked), and the
// failures of subscribing.
void ResolveCustomSites(CustomSiteServices const& services);
