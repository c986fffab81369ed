#include "ClientUI/ActionSummaries.h"

#include <array>
#include <string>
#include <string_view>

#include "ClientUI/LocalizedText.h"
#include "ClientUI/Stores/ActionRequestStore.h"
#include "Strings/FormattedValues.h"

namespace {

constexpr std::int64_t kSummaryMinute = 60'000'000;
constexpr std::int64_t kSummaryHour = 3'600'000'000;
constexpr std::int64_t kSummaryDay = 86'400'000'000;
// A deadline closer than this is one the user must meet now.
constexpr TimeInterval kDueNow = TimeInterval::FromSeconds(300);

AutoUString<UTF8> SummaryNumber(std::int64_t value) {
  return MacintoshPlatform::FormattedNumber(static_cast<unsigned long long>(value));
}

// The text of one count: the singular key for 1, else the plural key with the count.
AutoUString<UTF8> SummaryCounted(std::int64_t count, std::string_view one, std::string_view many) {
  if (count == 1) return LocalizedText(one);
  AutoUString<UTF8> const number = SummaryNumber(count);
  return LocalizedText(many, {number.Ref()});
}

// The five minutes or less before a forced run, to the second.
AutoUString<UTF8> SummaryMinutesAndSeconds(std::int64_t left) {
  std::int64_t const minutes = left / kSummaryMinute;
  std::int64_t const seconds = (left % kSummaryMinute) / 1'000'000;
  AutoUString<UTF8> const secondsText = SummaryNumber(seconds);
  if (minutes == 0) return SummaryCounted(seconds, "1 second", "{seconds} seconds");
  if (minutes == 1) {
    if (seconds == 1) return LocalizedText("1 minute, 1 second");
    return LocalizedText("1 minute, {seconds} seconds", {secondsText.Ref()});
  }
  AutoUString<UTF8> const minutesText = SummaryNumber(minutes);
  if (seconds == 1) return LocalizedText("{minutes} minutes, 1 second", {minutesText.Ref()});
  return LocalizedText("{minutes} minutes, {seconds} seconds", {minutesText.Ref(), secondsText.Ref()});
}

enum class SummaryReboot { None = 0, Restart = 1, Shutdown = 2 };
enum class SummaryTiming { None, Within, Now, Auto };

// One summary text with its translation, taken when the table was made.
struct SummaryEntry {
  std::string_view english;
  CopiedUString<UTF8> translated;
  bool hasDeadline = false;
};

constexpr std::array<std::string_view, 24> kSingleSummaries = {
    "",
    "You should save your work before taking this action.",
    "You must take this action within {DeadlineText}.",
    "You should save your work before taking this action.  You must take this action within {DeadlineText}.",
    "This action will require a system restart.",
    "You should save your work before taking this action, as it will require a system restart.",
    "This action will require a system restart.  You must take this action within {DeadlineText}.",
    "You should save your work before taking this action, as it will require a system restart.  You must take this "
    "action within {DeadlineText}.",
    "This action will require a system shutdown.",
    "You should save your work before taking this action, as it will require a system shutdown.",
    "This action will require a system shutdown.  You must take this action within {DeadlineText}.",
    "You should save your work before taking this action, as it will require a system shutdown.  You must take this "
    "action within {DeadlineText}.",
    "You must take this action now.",
    "You should save your work before taking this action.  You must take this action now.",
    "This action will require a system restart.  You must take this action now.",
    "You should save your work before taking this action, as it will require a system restart.  You must take this "
    "action now.",
    "This action will require a system shutdown.  You must take this action now.",
    "You should save your work before taking this action, as it will require a system shutdown.  You must take this "
    "action now.",
    "This action will run automatically in {DeadlineText}.",
    "You should save your work before taking this action.  This action will run automatically in {DeadlineText}.",
    "This action will require a system restart.  This action will run automatically in {DeadlineText}.",
    "You should save your work before taking this action, as it will require a system restart.  This action will run "
    "automatically in {DeadlineText}.",
    "This action will require a system shutdown.  This action will run automatically in {DeadlineText}.",
    "You should save your work before taking this action, as it will require a system shutdown.  This action will "
    "run automatically in {DeadlineText}.",
};

constexpr std::array<std::string_view, 47> kMultiSummaries = {
    "",
    // The selected actions.
    "You should save your work before taking the selected actions.",
    "There is at least one selected action you must take within {DeadlineText}.",
    "You should save your work before taking the selected actions.  There is at least one selected action you must "
    "take within {DeadlineText}.",
    "The selected actions will require a system restart when they are complete.",
    "You should save your work before taking the selected actions, as they will require a system restart when they "
    "are complete.",
    "The selected actions will require a system restart when they are complete.  There is at least one selected "
    "action you must take within {DeadlineText}.",
    "You should save your work before taking the selected actions, as they will require a system restart when they "
    "are complete.  There is at least one selected action you must take within {DeadlineText}.",
    "The selected actions will require a system shutdown when they are complete.",
    "You should save your work before taking the selected actions, as they will require a system shutdown when they "
    "are complete.",
    "The selected actions will require a system shutdown when they are complete.  There is at least one selected "
    "action you must take within {DeadlineText}.",
    "You should save your work before taking the selected actions, as they will require a system shutdown when they "
    "are complete.  There is at least one selected action you must take within {DeadlineText}.",
    "There is at least one selected action you must take now.",
    "You should save your work before taking the selected actions.  There is at least one selected action you must "
    "take now.",
    "The selected actions will require a system restart when they are complete.  There is at least one selected "
    "action you must take now.",
    "You should save your work before taking the selected actions, as they will require a system restart when they "
    "are complete.  There is at least one selected action you must take now.",
    "The selected actions will require a system shutdown when they are complete.  There is at least one selected "
    "action you must take now.",
    "You should save your work before taking the selected actions, as they will require a system shutdown when they "
    "are complete.  There is at least one selected action you must take now.",
    "At least one of the selected actions will run automatically in {DeadlineText}.",
    "You should save your work before taking the selected actions.  At least one of the selected actions will run "
    "automatically in {DeadlineText}.",
    "The selected actions will require a system restart when they are complete.  At least one of the selected "
    "actions will run automatically in {DeadlineText}.",
    "You should save your work before taking the selected actions, as they will require a system restart when they "
    "are complete.  At least one of the selected actions will run automatically in {DeadlineText}.",
    "The selected actions will require a system shutdown when they are complete.  At least one of the selected "
    "actions will run automatically in {DeadlineText}.",
    "You should save your work before taking the selected actions, as they will require a system shutdown when they "
    "are complete.  At least one of the selected actions will run automatically in {DeadlineText}.",
    // All pending actions.
    "You should save your work before taking these actions.",
    "There is at least one action you must take within {DeadlineText}.",
    "You should save your work before taking these actions.  There is at least one action you must take within "
    "{DeadlineText}.",
    "The pending actions will require a system restart when they are complete.",
    "You should save your work before taking these actions, as they will require a system restart when they are "
    "complete.",
    "The pending actions will require a system restart when they are complete.  There is at least one action you "
    "must take within {DeadlineText}.",
    "You should save your work before taking these actions, as they will require a system restart when they are "
    "complete.  There is at least one action you must take within {DeadlineText}.",
    "The pending actions will require a system shutdown when they are complete.",
    "You should save your work before taking these actions, as they will require a system shutdown when they are "
    "complete.",
    "The pending actions will require a system shutdown when they are complete.  There is at least one action you "
    "must take within {DeadlineText}.",
    "You should save your work before taking these actions, as they will require a system shutdown when they are "
    "complete.  There is at least one action you must take within {DeadlineText}.",
    "There is at least one action you must take now.",
    "You should save your work before taking these actions.  There is at least one action you must take now.",
    "The pending actions will require a system restart when they are complete.  There is at least one action you "
    "must take now.",
    "You should save your work before taking these actions, as they will require a system restart when they are "
    "complete.  There is at least one action you must take now.",
    "The pending actions will require a system shutdown when they are complete.  There is at least one action you "
    "must take now.",
    "You should save your work before taking these actions, as they will require a system shutdown when they are "
    "complete.  There is at least one action you must take now.",
    "At least one of these actions will run automatically in {DeadlineText}.",
    "You should save your work before taking these actions.  At least one of these actions will run automatically in "
    "{DeadlineText}.",
    "The pending actions will require a system restart when they are complete.  At least one of these actions will "
    "run automatically in {DeadlineText}.",
    "You should save your work before taking these actions, as they will require a system restart when they are "
    "complete.  At least one of these actions will run automatically in {DeadlineText}.",
    "The pending actions will require a system shutdown when they are complete.  At least one of these actions will "
    "run automatically in {DeadlineText}.",
    "You should save your work before taking these actions, as they will require a system shutdown when they are "
    "complete.  At least one of these actions will run automatically in {DeadlineText}.",
};

template <std::size_t N>
std::array<SummaryEntry, N> SummaryTable(std::array<std::string_view, N> const& english) {
  std::array<SummaryEntry, N> table;
  for (std::size_t i = 0; i < N; ++i) {
    table[i].english = english[i];
    table[i].translated = CopiedUString<UTF8>(TranslatedText(english[i]));
    table[i].hasDeadline = english[i].find("{DeadlineText}") != std::string_view::npos;
  }
  return table;
}

// The entry of one summary: 0 to 11 none or within (save, within, reboot), then now, then auto.
std::size_t SummaryEntryIndex(bool save, SummaryReboot reboot, SummaryTiming timing) {
  std::size_t const saving = save ? 1 : 0;
  std::size_t const rebooting = std::size_t(reboot);
  switch (timing) {
    case SummaryTiming::None: return saving + 4 * rebooting;
    case SummaryTiming::Within: return saving + 2 + 4 * rebooting;
    case SummaryTiming::Now: return 12 + saving + 2 * rebooting;
    case SummaryTiming::Auto: return 18 + saving + 2 * rebooting;
  }
  return 0;
}

SummaryTiming SummaryTimingOf(bool hasDeadline, bool forceRun, bool dueNow) {
  if (!hasDeadline) return SummaryTiming::None;
  if (forceRun) return SummaryTiming::Auto;
  return dueNow ? SummaryTiming::Now : SummaryTiming::Within;
}

AutoUString<UTF8> SummaryText(SummaryEntry const& entry, Instant deadline, Instant now, bool forceRun) {
  if (!entry.hasDeadline) return FormatTranslated(entry.english, entry.translated.Ref());
  AutoUString<UTF8> const left = FormattedDeadline(deadline, now, forceRun, false);
  return FormatTranslated(entry.english, entry.translated.Ref(), {left.Ref()});
}

}  // namespace

AutoUString<UTF8> FormattedDeadline(TimeInterval leftInterval, bool forceRun, bool fromNow) {
  std::int64_t const left = leftInterval.Microseconds();
  if (left < 0) {
    if (!forceRun) return LocalizedText("Overdue");
    return LocalizedText(fromNow ? "Running..." : "0 seconds");
  }
  AutoUString<UTF8> time;
  if (left > kSummaryDay) {
    std::int64_t const days = left / kSummaryDay + (left % kSummaryDay > kSummaryDay / 2 ? 1 : 0);
    time = SummaryCounted(days, "1 day", "{days} days");
  } else if (left > kSummaryHour) {
    std::int64_t const hours = left / kSummaryHour + (left % kSummaryHour > kSummaryHour / 2 ? 1 : 0);
    time = SummaryCounted(hours, "1 hour", "{hours} hours");
  } else if (left > 5 * kSummaryMinute) {
    AutoUString<UTF8> const minutes = SummaryNumber(left / kSummaryMinute);
    time = LocalizedText("{minutes} minutes", {minutes.Ref()});
  } else if (!forceRun) {
    return LocalizedText("Now");
  } else {
    time = SummaryMinutesAndSeconds(left);
  }
  if (!fromNow) return time;
  return LocalizedText("{time} from now", {time.Ref()});
}

AutoUString<UTF8> FormattedDeadline(Instant deadline, Instant now, bool forceRun, bool fromNow) {
  return FormattedDeadline(deadline - now, forceRun, fromNow);
}

AutoUString<UTF8> ActionSummary(ActionRequest const& request, Instant now) {
  static std::array<SummaryEntry, 24> const table = SummaryTable(kSingleSummaries);
  NullOr<Instant> const deadline = request.Deadline();
  bool const hasDeadline = !deadline.IsNull();
  bool const dueNow = hasDeadline && *deadline < now + kDueNow;
  // A request that restarts and shuts down is told as a restart.
  SummaryReboot const reboot = request.restart    ? SummaryReboot::Restart
                               : request.shutdown ? SummaryReboot::Shutdown
                                                  : SummaryReboot::None;
  SummaryEntry const& entry =
      table[SummaryEntryIndex(request.requestSave, reboot, SummaryTimingOf(hasDeadline, request.forceRun, dueNow))];
  return SummaryText(entry, hasDeadline ? *deadline : now, now, request.forceRun);
}

AutoUString<UTF8> ActionSummary(std::set<std::uint64_t> const& ids, ActionRequestStore const& store, bool allActions,
                                Instant now) {
  static std::array<SummaryEntry, 47> const table = SummaryTable(kMultiSummaries);
  bool save = false, restart = false, shutdown = false, hasDeadline = false, forceRun = false;
  Instant earliest(INT64_MAX);
  for (std::uint64_t const id : ids) {
    ActionRequest const& request = store.GetAction(id);
    save = save || request.requestSave;
    restart = restart || request.restart;
    shutdown = shutdown || request.shutdown;
    NullOr<Instant> const deadline = request.Deadline();
    if (deadline.IsNull()) continue;
    hasDeadline = true;
    // Of equal earliest deadlines the first request's forced run counts.
    if (*deadline < earliest) {
      earliest = *deadline;
      forceRun = request.forceRun;
    }
  }
  bool const dueNow = hasDeadline && earliest < now + kDueNow;
  // Of a set, a shutdown outweighs a restart.
  SummaryReboot const reboot = shutdown ? SummaryReboot::Shutdown
                               : restart ? SummaryReboot::Restart
                                         : SummaryReboot::None;
  std::size_t const index = SummaryEntryIndex(save, reboot, SummaryTimingOf(hasDeadline, forceRun, dueNow));
  SummaryEntry const& entry = table[index == 0 ? 0 : index + (allActions ? 23 : 0)];
  return SummaryText(entry, earliest, now, forceRun);
}
