#pragma once
// The offers' action scripts, kept so that the self-service child program can be given them
// again whenever it starts. The first script received for an offer ID stays until that ID is
// removed; to change it the agent removes it first.

#include <cstdint>
#include <map>
#include <vector>

#include <boost/signals2/signal.hpp>

#include "Client/UIChannel/Messages/ActionMessages.h"

class ActionScriptStore {
 public:
  boost::signals2::signal<void()> Changed;

  // Stores the scripts of IDs not yet stored; Changed once when any was.
  void UpdateActionScripts(std::vector<ActionScript> const& scripts);
  bool HasActionScript(std::uint64_t id) const { return m_scripts.count(id) != 0; }
  // Throws NoSuchOfferID, and emits nothing, for an ID not stored.
  void RemoveActionScript(std::uint64_t id);

  std::map<std::uint64_t, ActionScript> const& Scripts() const { return m_scripts; }

 private:
  std::map<std::uint64_t, ActionScript> m_scripts;
};
