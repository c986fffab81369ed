#include "Client/Actions/Records/ActionHistoryAge.h"

#include "Client/Actions/Records/ActionHistoryIO.h"
#include "Client/Settings/Options/OptionValues.h"
#include "Core/Overflow.h"

namespace {

constexpr std::int64_t kMicrosecondsPerDay = 86'400'000'000;

}  // namespace

Instant ActionHistoryCutoff(Instant now, std::uint32_t keepDays) {
  // Wrapping would turn a long span into a cutoff in the future and purge the whole history.
  std::int64_t const days = keepDays;
  if (!CanMultiply(days, kMicrosecondsPerDay)) return Instant::Never();
  std::int64_t const span = days * kMicrosecondsPerDay;
  if (!CanSubtract(now.Microseconds(), span)) return Instant::Never();
  return Instant(now.Microseconds() - span);
}

void PurgeExpiredActionHistory(ActionHistoryIO& history, Instant apparentServerTime) {
  std::uint32_t const keepDays =
      MacintoshPlatform::GetOptionValueNumeric(NumericOptionId::ZLNClient_ActionManager_HistoryKeepDays);
  history.PurgeActionHistoryItems(ActionHistoryCutoff(apparentServerTime, keepDays));
}
