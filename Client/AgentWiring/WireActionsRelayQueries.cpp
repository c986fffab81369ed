#include <stdexcept>

#include "Client/AgentWiring/WireDownloads.h"

// The action manager's downloads reach the relay queries of the downloads area's wiring; until
// that wiring is linked in, its definition is missing and this one stands in, refusing. Compiled
// on its own, so that the downloads area's definition replaces it at link time.
[[gnu::weak]] RelayQueries& AgentRelayQueries() { throw std::logic_error("relay queries not wired"); }
