#include "ClientUI/Stores/ActionRequestStore.h"

#include <utility>

#include "ClientUI/Stores/StoreErrors.h"

ActionRequestStore::ActionRequestStore(UIClock clock, UITranslator translate)
    : m_clock(std::move(clock)), m_translate(std::move(translate)) {}

void ActionRequestStore::UpdateActions(std::vector<ActionRequest> const& requests) {
  // Deadlines are kept to the whole second: the limit is rounded up so that the minute is never
  // cut short.
  Instant forceRunLimit = m_clock() + kForceRunLead;
  std::int64_t const partial = forceRunLimit.Microseconds() % TimeInterval::kMicrosecondsPerSecond;
  if (partial > 0) forceRunLimit += TimeInterval(TimeInterval::kMicrosecondsPerSecond - partial);
  bool anyNew = false;
  for (ActionRequest const& received : requests) {
    anyNew = anyNew || !HasAction(received.id);
    ActionRequest& stored = m_actions.insert_or_assign(received.id, received).first->second;
    if (stored.useCannedStrings) {
      // With both flags the restart texts win.
      if (stored.restart) {
        stored.SetTitle(m_translate(kRestartNow).Ref());
        stored.SetDescription(m_translate(kRestartNowDescription).Ref());
      } else if (stored.shutdown) {
        stored.SetTitle(m_translate(kShutdownNow).Ref());
        stored.SetDescription(m_translate(kShutdownNowDescription).Ref());
      }
    }
    NullOr<Instant> const deadline = stored.Deadline();
    if (stored.forceRun && !deadline.IsNull() && *deadline < forceRunLimit)
      stored.deadline = TimeObject(forceRunLimit, TimeZone(0));
    Changed();
  }
  if (anyNew) ActionsAdded();
}

ActionRequest const& ActionRequestStore::GetAction(std::uint64_t id) const {
  auto const found = m_actions.find(id);
  if (found == m_actions.end()) throw NoSuchActionRequestID();
  return found->second;
}

void ActionRequestStore::RemoveAction(std::uint64_t id) {
  if (m_actions.erase(id) == 0) throw NoSuchActionRequestID();
  Changed();
}

std::optional<TimeInterval> ActionRequestStore::TimeUntilPowerOff() const {
  Instant const now = m_clock();
  std::optional<TimeInterval> shortest;
  for (auto const& [id, request] : m_actions) {
    if (!request.forceRun || !(request.restart || request.shutdown)) continue;
    NullOr<Instant> const deadline = request.Deadline();
    if (deadline.IsNull()) continue;
    TimeInterval const left = *deadline - now;
    if (!shortest || left < *shortest) shortest = left;
  }
  return shortest;
}

bool ActionRequestStore::PowerOffImminent() const {
  std::optional<TimeInterval> const left = TimeUntilPowerOff();
  return left && *left < kImminentPowerOff;
}
