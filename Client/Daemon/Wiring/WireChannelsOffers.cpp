#include "Client/Daemon/Wiring/WireChannelsOffers.h"

#include "Client/Actions/Manager/Manager/ActionManager.h"
#include "Client/Actions/Manager/Manager/ActionReadiness.h"
#include "Client/Actions/Manager/Taking/ActionNotices.h"
#include "Client/Actions/Manager/Taking/TakingSupport.h"
#include "Client/Reports/ReportManager/ReportManager.h"
#include "Client/UIChannel/Offers/OZKOfferPorts.h"

namespace {

class OfferActionAnswers final : public OZKActionServices {
 public:
  std::int32_t IncludedRestartCommand(ActionData const& action) override {
    bool useDelay = false;
    std::uint32_t delay = 0;
    return static_cast<std::int32_t>(::IncludedRestartCommand(0, action, 0, useDelay, delay));
  }
  bool GetActionIssueDate(ActionData const& action, Instant& date) override {
    bool found = false;
    Instant const issued = ::GetActionIssueDate(action, found);
    if (found) date = issued;
    return found;
  }
  OZKSubActions GetSubActionIds(std::uint32_t leaderIndex) override {
    OZKSubActions subActions;
    std::uint32_t type = 0;
    // Written only when one of the sub-actions names an issue date.
    Instant issued = Instant::Never();
    subActions.ids = ::GetSubActionIds(ActionManager::The().Advice(), leaderIndex, subActions.count, type, &issued);
    subActions.commandType = static_cast<std::int32_t>(type);
    subActions.hasIssueDate = !issued.IsNever();
    if (subActions.hasIssueDate) subActions.issueDate = issued;
    return subActions;
  }
  std::uint32_t FindSubActionAdviceListIndex(std::uint32_t leaderIndex, std::uint32_t n) override {
    return ::FindSubActionAdviceListIndex(ActionManager::The().Advice(), leaderIndex, n);
  }
  Instant GetEndsOnTimeFromHeaderSet(ActionGroupHeaderSet const& headers, std::uint64_t actionId) override {
    return ::GetEndsOnTimeFromHeaderSet(&headers, actionId);
  }
  std::string GetLastActionStateString(std::uint64_t actionId) override {
    return ReportManager::The().GetLastActionStateString(actionId);
  }
};

}  // namespace

OZKActionServices& AgentOZKActionServices() {
  static OfferActionAnswers answers;
  return answers;
}
