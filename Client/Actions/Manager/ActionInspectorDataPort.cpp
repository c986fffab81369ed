#include "Client/Actions/Manager/ActionInspectorDataPort.h"

namespace {
ActionInspectorDataPort* g_installed = nullptr;
}  // namespace

void InstallActionInspectorData(ActionInspectorDataPort* port) { g_installed = port; }

bool InstalledActiveActionData(InspectorActionData& data) {
  return g_installed != nullptr && g_installed->GetActiveActionData(data);
}

bool InstalledCurrentActionData(InspectorActionData& data) {
  return g_installed != nullptr && g_installed->GetCurrentActionData(data);
}

bool InstalledActionDataById(std::uint64_t id, InspectorActionData& data, void (*checkInterruption)()) {
  return g_installed != nullptr && g_installed->GetActionDataById(id, data, checkInterruption);
}
