#include "Client/Actions/Records/ClientPendingRestartContext.h"

#include <stdexcept>

#include "Client/Actions/Records/PendingRestarts.h"
#include "Inspectors/Portable/Engine/EngineErrors.h"

bool ClientPendingRestartContext::IsAnyRestartPending() const { return ::IsAnyRestartPending(); }

bool ClientPendingRestartContext::IsRestartPending(std::string_view name) const {
  return ::IsRestartPending(UTF8Ref(name));
}

std::string ClientPendingRestartContext::GetPendingRestartName(unsigned index) const {
  try {
    return std::string(AsStringView(::GetPendingRestartName(index).Ref()));
  } catch (std::out_of_range const&) {
    // Past the last name the list of names ends.
    throw NoSuchObject();
  }
}
