#pragma once
// What the self-service offer manager asks of the action manager about one offer's action: the
// post-action command, the issue date, a group's sub-actions and their advice indices, the time
// an offer ends, and the last action state the reports hold. Start-up installs the action
// manager's answers (OZKOfferManager::SetActionServices); until then an offer cannot be
// announced and a group's scripts cannot be found.

#include <cstdint>
#include <string>

#include "Core/Exceptions/Exceptions.h"
#include "Core/Time.h"

class ActionData;
class ActionGroupHeaderSet;

// An offer needed the action manager's answers before any were installed.
class NoOZKActionServices : public DebuggableException {};

// A group's sub-actions as the offer announcement names them.
struct OZKSubActions {
  std::uint32_t count = 0;
  // Their ids, as the UI reads them.
  std::string ids;
  // Replaces the post-action command of the group.
  std::int32_t commandType = 0;
  // Used when the group's own action names no issue date.
  bool hasIssueDate = false;
  Instant issueDate;
};

class OZKActionServices {
 public:
  OZKActionServices() = default;
  OZKActionServices(OZKActionServices const&) = delete;
  OZKActionServices& operator=(OZKActionServices const&) = delete;
  virtual ~OZKActionServices() = default;

  // 28 restart, 29 shut down, anything else none.
  virtual std::int32_t IncludedRestartCommand(ActionData const& action) = 0;
  // The action's "action issue date" parameter, when it has one.
  virtual bool GetActionIssueDate(ActionData const& action, Instant& date) = 0;
  virtual OZKSubActions GetSubActionIds(std::uint32_t leaderIndex) = 0;
  // The advice index of the group's sub-action n (from 0); at or past the advice list's count
  // when there is none.
  virtual std::uint32_t FindSubActionAdviceListIndex(std::uint32_t leaderIndex, std::uint32_t n) = 0;
  virtual Instant GetEndsOnTimeFromHeaderSet(ActionGroupHeaderSet const& headers, std::uint64_t actionId) = 0;
  virtual std::string GetLastActionStateString(std::uint64_t actionId) = 0;
};
