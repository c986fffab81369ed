/*
 * Holds one process-wide, unowned pointer in an atomic, so installing and fetching it from
 * different threads is no data race.
 */
#include "Client/Sites/MastheadLoading/MastheadSignerServices.h"

#include <atomic>

namespace {
std::atomic<MastheadSignerServices const*> g_services{nullptr};
}  // namespace

void InstallMastheadSignerServices(MastheadSignerServices const* services) { g_services.store(services); }

MastheadSignerServices const* InstalledMastheadSignerServices() { return g_services.load(); }
