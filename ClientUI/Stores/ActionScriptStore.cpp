#include "ClientUI/Stores/ActionScriptStore.h"

#include "ClientUI/Stores/StoreErrors.h"

void ActionScriptStore::UpdateActionScripts(std::vector<ActionScript> const& scripts) {
  bool stored = false;
  for (ActionScript const& script : scripts) stored = m_scripts.emplace(script.id, script).second || stored;
  if (stored) Changed();
}

void ActionScriptStore::RemoveActionScript(std::uint64_t id) {
  if (m_scripts.erase(id) == 0) throw NoSuchOfferID();
  Changed();
}
