#pragma once
// The action requests the agent asked the user to answer and that are still pending, one per
// action ID in ascending order. A request arriving again with a known ID replaces the stored
// one whole; a request leaves only through RemoveAction.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string_view>
#include <vector>

#include <boost/signals2/signal.hpp>

#include "Client/UIChannel/Messages/ActionMessages.h"
#include "ClientUI/Stores/UIClock.h"

// Looks up the translation of a fixed English text; the English text when there is none.
using UITranslator = std::function<UIText(std::string_view english)>;

class ActionRequestStore {
 public:
  // The texts of a request that asks for the agent's canned strings; also the translation keys.
  static constexpr std::string_view kRestartNow = "Restart Now";
  static constexpr std::string_view kRestartNowDescription =
      "Your system administrator is requesting that you restart your computer.  Please save any unsaved work and "
      "then take this action to restart your computer.";
  static constexpr std::string_view kShutdownNow = "Shutdown Now";
  static constexpr std::string_view kShutdownNowDescription =
      "Your system administrator is requesting that you shutdown your computer.  Please save any unsaved work and "
      "then take this action to shutdown your computer.";
  // A forced run is never shown a deadline closer than this to its arrival.
  static constexpr TimeInterval kForceRunLead = TimeInterval::FromSeconds(60);
  // A power-off closer than this is imminent.
  static constexpr TimeInterval kImminentPowerOff = TimeInterval::FromSeconds(300);

  ActionRequestStore(UIClock clock, UITranslator translate);

  // Emitted after every change of one request.
  boost::signals2::signal<void()> Changed;
  // Emitted once per update that brought at least one new ID.
  boost::signals2::signal<void()> ActionsAdded;

  // Adds or replaces each request in list order (canned texts applied, forced deadlines moved
  // to at least a minute ahead), then tells of new IDs once.
  void UpdateActions(std::vector<ActionRequest> const& requests);

  bool HasAction(std::uint64_t id) const { return m_actions.count(id) != 0; }
  // Throws NoSuchActionRequestID for an ID not stored.
  ActionRequest const& GetAction(std::uint64_t id) const;
  // Throws NoSuchActionRequestID, and emits nothing, for an ID not stored.
  void RemoveAction(std::uint64_t id);

  // Over the forced restarts and shutdowns with a deadline: the shortest time left (negative once
  // passed); empty when there is none.
  std::optional<TimeInterval> TimeUntilPowerOff() const;
  bool PowerOffImminent() const;

  std::map<std::uint64_t, ActionRequest> const& Actions() const { return m_actions; }
  std::size_t Count() const { return m_actions.size(); }

 private:
  UIClock m_clock;
  UITranslator m_translate;
  std::map<std::uint64_t, ActionRequest> m_actions;
};
