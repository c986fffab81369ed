/*
 * Recomputes the whole dialog state from the pending requests and the list's selection, then
 * publishes it value by value. Store changes, the list's recompute signal and the timer all end in
 * OnStateChanged, which first lets RecalculateState derive the shared flags and the earliest
 * deadline, and then feeds the Update functions. PopulateSnoozeCombo rebuilds the snooze choices
 * only when m_snoozeRefreshTime has come; a changed deadline or a snooze moves that time to the
 * smallest instant to force a rebuild. The user's take and cancel go to free functions with the
 * session's writer, while a snooze goes to the session itself.
 */
#include "ClientUI/Models/ActionRequestDialogModel.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "ClientUI/ActionSummaries.h"
#include "ClientUI/ClientUISession.h"
#include "ClientUI/LocalizedText.h"
#include "ClientUI/Models/ActionRequestListCtrlModel.h"
#include "ClientUI/TakeAction.h"
#include "Strings/FormattedValues.h"

namespace {

constexpr TimeInterval kMinute = TimeInterval::FromSeconds(60);

UIText Localized(std::string_view english, std::initializer_list<UStringRef<UTF8>> arguments = {}) {
  return UIText(LocalizedText(english, arguments).Ref());
}

bool SameText(UIText const& a, UIText const& b) { return AsStringView(a.Ref()) == AsStringView(b.Ref()); }

// Stores before emitting, so a slot that reads the getter sees the new value. An equal value emits
// nothing, which keeps the four recomputations a second from redrawing an unchanged dialog.
template <typename T>
void Update(T& stored, T const& value, ActionRequestDialogModel::Signal& changed) {
  if (stored == value) return;
  stored = value;
  changed();
}

void UpdateText(UIText& stored, UIText const& value, ActionRequestDialogModel::Signal& changed) {
  if (SameText(stored, value)) return;
  stored = value;
  changed();
}

// When a snooze choice is offered.
enum class Offered { kWithDeadline, kNoTray, kTray, kAlways };

// One row of the snooze table. The minutes follow SnoozeItem's sign rule, so -15 means a quarter
// of an hour before the earliest deadline.
struct SnoozeCandidate {
  char const* text;
  int minutes;
  Offered when;
};

// In the order the list shows them. The leading space of the first "in" text is the English
// key's own.
constexpr SnoozeCandidate kSnoozeCandidates[] = {
    {"15 minutes before deadline", -15, Offered::kWithDeadline},
    {"5 minutes before deadline", -5, Offered::kWithDeadline},
    {" in 1 minute", 1, Offered::kNoTray},
    {"in 5 minutes", 5, Offered::kAlways},
    {"in 10 minutes", 10, Offered::kAlways},
    {"in 15 minutes", 15, Offered::kAlways},
    {"in 30 minutes", 30, Offered::kAlways},
    {"in 45 minutes", 45, Offered::kNoTray},
    {"in 1 hour", 60, Offered::kAlways},
    {"in 3 hours", 180, Offered::kTray},
    {"in 6 hours", 360, Offered::kTray},
    {"in 12 hours", 720, Offered::kTray},
    {"in 2 hours", 120, Offered::kNoTray},
    {"in 4 hours", 240, Offered::kNoTray},
    {"in 6 hours", 360, Offered::kNoTray},
    {"in 8 hours", 480, Offered::kNoTray},
    {"in 16 hours", 960, Offered::kNoTray},
    {"in 1 day", 1440, Offered::kAlways},
    {"in 2 days", 2880, Offered::kNoTray},
    {"in 3 days", 4320, Offered::kNoTray},
    {"in 4 days", 5760, Offered::kNoTray},
    {"in 5 days", 7200, Offered::kNoTray},
};

// Lists of different length compare unequal, because std::equal is given both ends.
bool SameItems(ActionRequestDialogModel::SnoozeItems const& a, ActionRequestDialogModel::SnoozeItems const& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](auto const& x, auto const& y) {
    return x.minutes == y.minutes && SameText(x.text, y.text);
  });
}

std::int64_t Distance(TimeInterval a, TimeInterval b) {
  std::int64_t const difference = (a - b).Microseconds();
  return difference < 0 ? -difference : difference;
}

}  // namespace

// The slots are lambdas, which signals2 does not track through the trackable base, so scoped
// connections hold them. m_connections is the last member and so the first destroyed: no slot can
// run on members already gone.
ActionRequestDialogModel::ActionRequestDialogModel(ClientUISession& session, ActionRequestListCtrlModel& listModel)
    : m_session(session), m_listModel(listModel) {
  m_connections.emplace_back(session.ActionRequests().Changed.connect([this] { OnStateChanged(); }));
  m_connections.emplace_back(listModel.RecomputeSignal.connect([this] { OnStateChanged(); }));
  m_connections.emplace_back(m_timer.connect([this] { TimeChanged(); }));
}

ActionRequestDialogModel::~ActionRequestDialogModel() { m_timer.Stop(); }

std::set<std::uint64_t> const& ActionRequestDialogModel::Selected() const { return m_listModel.SelectedItems(); }

// SetKeepOpenWhenEmpty has to be called before this if an empty dialog is to stay, since the first
// OnStateChanged already emits CloseRequested when nothing is pending.
void ActionRequestDialogModel::InitDialog() {
  if (m_listModel.RowCount() == 1) {
    m_listModel.SetSelected(0u, true);
  } else {
    m_listModel.SelectAll(false);
  }
  OnStateChanged();
  m_timer.Start(kPeriod);
}

// Only the timer stops. The store and list connections last as long as the model, so its values
// stay current without a window.
void ActionRequestDialogModel::DisconnectDialog() { m_timer.Stop(); }

// Time passing changes no request, so this tick is what notices that a deadline has come within
// the margin or that the snooze choices are due for a rebuild.
void ActionRequestDialogModel::TimeChanged() {
  m_listModel.TimedInvalidate();
  OnStateChanged();
}

// Runs in full on every trigger and relies on the Update functions to drop what did not change.
// The branch is chosen by the list's rows, while the details come from the store, so a selected ID
// must still be in the store.
void ActionRequestDialogModel::OnStateChanged() {
  ActionRequestStore const& store = m_session.ActionRequests();
  if (m_listModel.RowCount() != 0) {
    UpdateSnoozeButtonText(Localized("Snooze"));
    UpdateTakeAllActions(true);
    // Must come before the updates below: they read m_anyPreview, m_cancelAllowed and
    // m_snoozeAllowed, which are set here.
    RecalculateState();
    UpdateDetailsVisible(m_anyPreview);
    // A copy, so the title, description and button states all describe the same selection even if
    // a slot called on the way changes the list's own set.
    std::set<std::uint64_t> const selected = Selected();
    if (selected.size() == 1) {
      ActionRequest const& request = store.GetAction(*selected.begin());
      UpdateTakeActionText(Localized("Take Action"));
      UpdateCancelActionText(Localized("Cancel Action"));
      UpdateTitleText(Localized("{actionTitle}", {request.title.Ref()}));
      UpdateDetailsEnable(!request.preview.IsNull());
      // A request selected alone has its description on show, so it counts as read.
      m_listModel.SetRead(request.id, true);
    } else {
      UpdateDetailsEnable(false);
      UpdateTakeActionText(Localized("Take Actions"));
      UpdateCancelActionText(Localized("Cancel Actions"));
      UpdateTitle(static_cast<unsigned>(selected.size()));
    }
    UpdateDescription(selected);
    UpdateTakeAction(!selected.empty());
    // m_cancelAllowed is also true for an empty selection, hence the second condition.
    UpdateCancelAction(m_cancelAllowed && !selected.empty());
    // Comes before the snooze updates because it can still clear m_snoozeAllowed.
    PopulateSnoozeCombo();
    UpdateSnoozeButton(m_snoozeAllowed);
    UpdateSnoozeCombo(m_snoozeAllowed);
    UpdateSnoozeCaption(m_snoozeAllowed);
    // Once snoozing is no longer possible the window is held on top, whatever the session's own
    // setting.
    UpdateTopMost(!m_snoozeAllowed || m_session.AlwaysTopmost());
    return;
  }
  if (!m_keepOpenWhenEmpty) {
    CloseRequested();
    return;
  }
  // With nothing pending the snooze button serves as the Close button, so it stays enabled while
  // the other controls go off. RecalculateState is not run here, and the deadline and snooze
  // choices keep their last values.
  UpdateSnoozeButtonText(Localized("Close"));
  UpdateSnoozeButton(true);
  UpdateSnoozeCaptionText(UIText());
  UpdateTopMost(m_session.AlwaysTopmost());
  UpdateSnoozeCombo(false);
  UpdateCancelActionText(Localized("Cancel Action"));
  UpdateCancelAction(false);
  UpdateDetailsEnable(false);
  UpdateDetailsVisible(false);
  UpdateTakeAllActions(false);
  UpdateTakeActionText(Localized("Take Action"));
  UpdateTakeAction(false);
  UpdateTitle(0);
  UpdateDescriptionText(UIText());
}

// Cancelling depends on the selected requests only, and one that is not cancellable forbids it for
// the whole selection. The deadline, the preview flag and the snooze permission look at every
// pending request, selected or not.
void ActionRequestDialogModel::RecalculateState() {
  ActionRequestStore const& store = m_session.ActionRequests();
  m_cancelAllowed = true;
  m_anyPreview = false;
  m_snoozeAllowed = m_session.AllowSnooze();
  Instant const now = m_session.Now();
  for (std::uint64_t const id : Selected()) {
    if (!store.GetAction(id).cancellable) m_cancelAllowed = false;
  }
  Instant const oldDeadline = m_earliestDeadline;
  m_hasDeadline = false;
  // The largest instant is the neutral start for std::min and also stands for "no deadline" in the
  // limit check of AddSnoozeItem.
  m_earliestDeadline = kLargestInstant;
  for (auto const& entry : store.Actions()) {
    ActionRequest const& request = entry.second;
    NullOr<Instant> const deadline = request.Deadline();
    if (!deadline.IsNull()) {
      m_hasDeadline = true;
      m_earliestDeadline = std::min(m_earliestDeadline, *deadline);
      // At 12:00 a deadline at 12:05 or earlier forbids snoozing, while one at 12:06 still allows
      // it. One such request is enough.
      if (*deadline <= now + kDeadlineMargin) m_snoozeAllowed = false;
    }
    if (!request.preview.IsNull()) m_anyPreview = true;
  }
  // Choices are measured against the earliest deadline, so a new one makes them stale at once.
  if (m_earliestDeadline != oldDeadline) m_snoozeRefreshTime = kSmallestInstant;
}

// Falls back to the number of pending rows when fewer than two are selected: none selected out of
// three rows gives "There are 3 pending actions." A single selection gets its title from
// OnStateChanged instead.
void ActionRequestDialogModel::UpdateTitle(unsigned selected) {
  if (selected >= 2) {
    AutoUString<UTF8> const count = MacintoshPlatform::FormattedNumber(static_cast<unsigned long long>(selected));
    UpdateTitleText(Localized("{x} actions selected", {count.Ref()}));
    return;
  }
  unsigned const rows = m_listModel.RowCount();
  if (rows == 0) {
    UpdateTitleText(Localized("There are no pending actions."));
  } else if (rows == 1) {
    UpdateTitleText(Localized("There is 1 pending action."));
  } else {
    AutoUString<UTF8> const count = MacintoshPlatform::FormattedNumber(static_cast<unsigned long long>(rows));
    UpdateTitleText(Localized("There are {x} pending actions.", {count.Ref()}));
  }
}

// Builds the main text first, then wraps it with the titles of applied actions that need a reboot.
// Those titles come from the selected requests alone, so the summary shown without a selection has
// no such addition.
void ActionRequestDialogModel::UpdateDescription(std::set<std::uint64_t> const& selected) {
  ActionRequestStore const& store = m_session.ActionRequests();
  Instant const now = m_session.Now();
  UIText description;
  if (selected.size() == 1) {
    ActionRequest const& request = store.GetAction(*selected.begin());
    if (m_session.DisplaySingleActionSummary()) {
      AutoUString<UTF8> const summary = ActionSummary(request, now);
      description = Localized("{actionDescription}{_lf}{_lf}{actionSummary}", {request.description.Ref(), summary.Ref()});
    } else {
      description = request.description;
    }
  } else if (!selected.empty()) {
    description = UIText(ActionSummary(selected, store, false, now).Ref());
  } else {
    description = UIText(ActionSummary(GetAllActions(), store, true, now).Ref());
  }

  std::vector<UIText> rebootTitles;
  for (std::uint64_t const id : selected) {
    ActionRequest const& request = store.GetAction(id);
    // Only a request that names its source action and asks for a restart or shutdown counts as a
    // reboot request.
    if (!request.sourceActionTitle.IsNull() && (request.restart || request.shutdown)) {
      rebootTitles.push_back(*request.sourceActionTitle);
    }
  }
  if (rebootTitles.size() == 1) {
    description = Localized(
        "{actionDescription}{_lf}{_lf}The following applied action requires a reboot:{_lf}{rebootRequiredSummary}",
        {description.Ref(), rebootTitles.front().Ref()});
  } else if (rebootTitles.size() > 1) {
    // The separator is put before each title from the second on, so titles A and B give A, line
    // feed, B, with none at either end.
    UIText const lineFeed = Localized("{_lf}");
    std::string joined(AsStringView(rebootTitles.front().Ref()));
    for (std::size_t i = 1; i < rebootTitles.size(); ++i) {
      joined.append(AsStringView(lineFeed.Ref())).append(AsStringView(rebootTitles[i].Ref()));
    }
    description = Localized(
        "{actionDescription}{_lf}{_lf}The following applied actions require a reboot:{_lf}{rebootRequiredSummary}",
        {description.Ref(), UTF8Ref(joined)});
  }
  UpdateDescriptionText(description);
}

// Rebuilds the choices and the preselection, but leaves both alone while snoozing is forbidden or
// the refresh time is still ahead.
void ActionRequestDialogModel::PopulateSnoozeCombo() {
  Instant const now = m_session.Now();
  if (!m_snoozeAllowed || now < m_snoozeRefreshTime) return;
  // Starts at the largest instant so that each choice added can pull it down to its own target.
  // With "in 5 minutes" as the nearest choice at 12:00, the next rebuild comes at 12:05.
  m_snoozeRefreshTime = kLargestInstant;
  SnoozeItems const old = m_snoozeItems;
  m_snoozeItems.clear();
  bool const noTray = m_session.GetTrayMode() == NoTray;
  for (SnoozeCandidate const& candidate : kSnoozeCandidates) {
    bool offered = true;
    switch (candidate.when) {
      case Offered::kWithDeadline: offered = m_hasDeadline; break;
      case Offered::kNoTray: offered = noTray; break;
      case Offered::kTray: offered = !noTray; break;
      case Offered::kAlways: break;
    }
    if (offered) AddSnoozeItem(candidate.text, candidate.minutes, now);
  }
  if (m_snoozeItems.empty()) {
    m_snoozeSelection = 0;
    m_snoozeAllowed = false;
    return;
  }
  // The first item nearest the interval the user chose last: walk on while the next is nearer.
  TimeInterval const interval = m_session.RemindInterval();
  // Stopping at the first step that is no nearer works because the minutes ascend within either
  // tray mode, although the table mixes the two. A tie keeps the earlier item: without a tray, 90
  // minutes lies 30 from both 1 hour and 2 hours, and 1 hour stays selected.
  std::size_t selection = 0;
  while (selection + 1 < m_snoozeItems.size() &&
         Distance(interval, kMinute * m_snoozeItems[selection + 1].minutes) <
             Distance(interval, kMinute * m_snoozeItems[selection].minutes)) {
    ++selection;
  }
  m_snoozeSelection = static_cast<int>(selection);
  // The selection is set before the signal, so a slot reads choices and selection that belong
  // together.
  if (!SameItems(m_snoozeItems, old)) SnoozeListChanged();
}

// Adds the choice only if its target lies after now and no later than the margin before the
// earliest deadline. At 12:00 with a deadline at 12:10 the limit is 12:05: "5 minutes before
// deadline" and "in 5 minutes" both fit exactly, "in 10 minutes" is too late, and "15 minutes
// before deadline" would be 11:55, already past.
void ActionRequestDialogModel::AddSnoozeItem(char const* text, int minutes, Instant now) {
  TimeInterval const offset = kMinute * minutes;
  Instant const target = minutes >= 0 ? now + offset : m_earliestDeadline + offset;
  if (target > m_earliestDeadline - kDeadlineMargin || target <= now) return;
  m_snoozeRefreshTime = std::min(m_snoozeRefreshTime, target);
  m_snoozeItems.push_back({Localized(text), minutes});
}

// Does nothing without pending requests, when the button reads "Close".
void ActionRequestDialogModel::Snooze(int minutes) {
  if (m_session.ActionRequests().Count() == 0) return;
  TimeInterval const offset = kMinute * minutes;
  Instant target = minutes > 0 ? m_session.Now() + offset : m_earliestDeadline + offset;
  // A choice can outlast its fit between rebuilds. "In 1 hour", listed at 12:00 for a deadline at
  // 13:10, gives 13:06 when used at 12:06 and is cut back to 13:05.
  if (m_hasDeadline && target > m_earliestDeadline - kDeadlineMargin) target = m_earliestDeadline - kDeadlineMargin;
  m_session.PostponeTo(target);
  // The choice as made is remembered, not the shortened target, and a negative offset stays
  // negative, so "15 minutes before deadline" can be preselected again.
  m_session.SetRemindInterval(offset);
  // Forces the next recomputation to rebuild the list and preselect by the new interval.
  m_snoozeRefreshTime = kSmallestInstant;
}

std::optional<ActionRequestDialogModel::PreActionMessage> ActionRequestDialogModel::GetPreActionMessage(
    std::uint64_t id) const {
  ActionRequest const& request = m_session.ActionRequests().GetAction(id);
  if (request.preActionMessage.IsNull()) return std::nullopt;
  char const* button = "OK";
  // A request with an included command keeps "OK" even if it restarts or shuts down. Otherwise
  // restart wins when both flags are set.
  if (!request.includedCommand) {
    if (request.restart) {
      button = "Restart Now";
    } else if (request.shutdown) {
      button = "Shutdown Now";
    }
  }
  return PreActionMessage{request.title, *request.preActionMessage, Localized(button)};
}

// The end() hint only speeds up insertion of ascending IDs; the set is the same in any order.
std::set<std::uint64_t> ActionRequestDialogModel::GetAllActions() const {
  std::set<std::uint64_t> ids;
  for (auto const& entry : m_session.ActionRequests().Actions()) ids.insert(ids.end(), entry.first);
  return ids;
}

// The leading :: reaches the free function, since inside the class the plain name finds this
// member first. The same holds for CancelActions.
void ActionRequestDialogModel::TakeActions(std::set<std::uint64_t> const& ids) {
  ::TakeActions(m_session.Writer(), ids, m_session);
}

void ActionRequestDialogModel::CancelActions(std::set<std::uint64_t> const& ids) {
  ::CancelActions(m_session.Writer(), ids, m_session);
}

// "First" means the lowest ID, because the set is ordered. With several selected, a missing
// preview on that one gives an empty text even if another has one.
UIText ActionRequestDialogModel::GetSelectedPreview() const {
  std::set<std::uint64_t> const& selected = Selected();
  if (selected.empty()) return UIText();
  ActionRequest const& request = m_session.ActionRequests().GetAction(*selected.begin());
  return request.preview.IsNull() ? UIText() : *request.preview;
}

// This and the setters below start from empty texts and false flags, so a first value equal to
// those emits nothing. A newly connected listener has to read the current values itself.
void ActionRequestDialogModel::UpdateSnoozeButtonText(UIText const& text) {
  UpdateText(m_snoozeButtonText, text, SnoozeButtonTextChanged);
}
void ActionRequestDialogModel::UpdateSnoozeCaptionText(UIText const& text) {
  UpdateText(m_snoozeCaptionText, text, SnoozeCaptionTextChanged);
}
// Goes through UpdateSnoozeCaptionText, so hiding the caption means publishing an empty text, not
// a separate visibility flag.
void ActionRequestDialogModel::UpdateSnoozeCaption(bool shown) {
  UpdateSnoozeCaptionText(shown ? Localized("Click Snooze to be reminded again:") : UIText());
}
void ActionRequestDialogModel::UpdateSnoozeButton(bool enabled) {
  Update(m_snoozeButtonEnabled, enabled, SnoozeButtonEnabledChanged);
}
void ActionRequestDialogModel::UpdateSnoozeCombo(bool enabled) {
  Update(m_snoozeComboEnabled, enabled, SnoozeComboEnabledChanged);
}
void ActionRequestDialogModel::UpdateCancelActionText(UIText const& text) {
  UpdateText(m_cancelActionText, text, CancelActionTextChanged);
}
void ActionRequestDialogModel::UpdateCancelAction(bool enabled) {
  Update(m_cancelActionEnabled, enabled, CancelActionEnabledChanged);
}
void ActionRequestDialogModel::UpdateDetailsEnable(bool enabled) {
  Update(m_detailsEnabled, enabled, DetailsEnabledChanged);
}
void ActionRequestDialogModel::UpdateDetailsVisible(bool visible) {
  Update(m_detailsVisible, visible, DetailsVisibleChanged);
}
void ActionRequestDialogModel::UpdateTakeAllActions(bool enabled) {
  Update(m_takeAllActionsEnabled, enabled, TakeAllActionsEnabledChanged);
}
void ActionRequestDialogModel::UpdateTakeActionText(UIText const& text) {
  UpdateText(m_takeActionText, text, TakeActionTextChanged);
}
void ActionRequestDialogModel::UpdateTakeAction(bool enabled) {
  Update(m_takeActionEnabled, enabled, TakeActionEnabledChanged);
}
void ActionRequestDialogModel::UpdateTitleText(UIText const& text) { UpdateText(m_title, text, TitleChanged); }
void ActionRequestDialogModel::UpdateDescriptionText(UIText const& text) {
  UpdateText(m_description, text, DescriptionChanged);
}
void ActionRequestDialogModel::UpdateTopMost(bool topMost) { Update(m_topMost, topMost, TopMostChanged); }
