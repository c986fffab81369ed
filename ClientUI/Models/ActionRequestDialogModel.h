#pragma once
// Everything the action request dialog shows apart from the list rows: the title and the
// description of the selection, the texts and states of the take, take-all, cancel, preview and
// snooze controls, the snooze choices with the preselected one and whether the window is held on
// screen; and the user's take, cancel and snooze. It reads the session's pending requests and the
// request list's selection, recomputes on every store change and every 250 ms while the dialog is
// open, and publishes each value through a signal of its own, emitted only when the value changed
// (texts compared byte for byte). "Now" is the session's clock. Main thread only.

#include <cstdint>
#include <optional>
#include <set>
#include <vector>

#include <boost/signals2/connection.hpp>
#include <boost/signals2/signal.hpp>
#include <boost/signals2/trackable.hpp>

#include "Client/UIChannel/Messages/UIMessageValues.h"
#include "ClientUI/App/AppTimer.h"
#include "Core/Time.h"

class ActionRequestListCtrlModel;
class ClientUISession;

class ActionRequestDialogModel : public boost::signals2::trackable {
 public:
  using Signal = boost::signals2::signal<void()>;

  // A snooze choice: a positive count is that many minutes from now, a negative one that many
  // minutes before the earliest deadline.
  struct SnoozeItem {
    UIText text;
    int minutes = 0;
  };
  using SnoozeItems = std::vector<SnoozeItem>;

  // The confirmation an action asks for before it is taken.
  struct PreActionMessage {
    UIText title;
    UIText message;
    UIText buttonText;
  };

  static constexpr Instant kLargestInstant = Instant(INT64_MAX);
  static constexpr Instant kSmallestInstant = Instant(INT64_MIN);
  static constexpr TimeInterval kPeriod = TimeInterval::FromMilliseconds(250);
  // Snoozing ends this long before the earliest deadline.
  static constexpr TimeInterval kDeadlineMargin = TimeInterval::FromSeconds(300);

  // Both outlive the model. Connects to the store's Changed and the list's recompute signal; the
  // timer is not started.
  ActionRequestDialogModel(ClientUISession& session, ActionRequestListCtrlModel& listModel);
  ~ActionRequestDialogModel();
  ActionRequestDialogModel(ActionRequestDialogModel const&) = delete;
  ActionRequestDialogModel& operator=(ActionRequestDialogModel const&) = delete;

  // In the order the dialog replays them after connecting (all but CloseRequested).
  Signal SnoozeButtonTextChanged;
  Signal SnoozeCaptionTextChanged;
  Signal SnoozeButtonEnabledChanged;
  Signal SnoozeComboEnabledChanged;
  Signal CancelActionTextChanged;
  Signal CancelActionEnabledChanged;
  Signal DetailsEnabledChanged;
  Signal DetailsVisibleChanged;
  Signal TakeAllActionsEnabledChanged;
  Signal TakeActionTextChanged;
  Signal TakeActionEnabledChanged;
  Signal TitleChanged;
  Signal DescriptionChanged;
  Signal TopMostChanged;
  Signal SnoozeListChanged;
  // On every recomputation while nothing is pending and the dialog is not to stay open.
  Signal CloseRequested;

  // Set by the dialog: with nothing pending it shows "Close" instead of closing.
  void SetKeepOpenWhenEmpty(bool keepOpen) { m_keepOpenWhenEmpty = keepOpen; }
  bool KeepOpenWhenEmpty() const { return m_keepOpenWhenEmpty; }

  // The dialog's window was made: selects a sole request (else nothing), computes the state and
  // starts the 250 ms timer.
  void InitDialog();
  // The window is gone: the timer stops.
  void DisconnectDialog();
  void OnStateChanged();
  // The timer's slot: the list's deadline texts and order, then the state.
  void TimeChanged();

  // Reminds again after the minutes (see SnoozeItem; 0 is the earliest deadline itself), never
  // later than five minutes before the earliest deadline; tells the session, which tells the agent.
  void Snooze(int minutes);
  // Empty when the action asks for no confirmation. Throws NoSuchActionRequestID for an ID the
  // store does not hold.
  std::optional<PreActionMessage> GetPreActionMessage(std::uint64_t id) const;
  std::set<std::uint64_t> GetAllActions() const;
  void TakeActions(std::set<std::uint64_t> const& ids);
  void CancelActions(std::set<std::uint64_t> const& ids);
  // The preview of the first selected action; empty when it has none.
  UIText GetSelectedPreview() const;

  UIText const& SnoozeButtonText() const { return m_snoozeButtonText; }
  UIText const& SnoozeCaptionText() const { return m_snoozeCaptionText; }
  bool SnoozeButtonEnabled() const { return m_snoozeButtonEnabled; }
  bool SnoozeComboEnabled() const { return m_snoozeComboEnabled; }
  UIText const& CancelActionText() const { return m_cancelActionText; }
  bool CancelActionEnabled() const { return m_cancelActionEnabled; }
  bool DetailsEnabled() const { return m_detailsEnabled; }
  bool DetailsVisible() const { return m_detailsVisible; }
  bool TakeAllActionsEnabled() const { return m_takeAllActionsEnabled; }
  UIText const& TakeActionText() const { return m_takeActionText; }
  bool TakeActionEnabled() const { return m_takeActionEnabled; }
  UIText const& Title() const { return m_title; }
  UIText const& Description() const { return m_description; }
  bool TopMost() const { return m_topMost; }
  SnoozeItems const& GetSnoozeItems() const { return m_snoozeItems; }
  int SnoozeSelection() const { return m_snoozeSelection; }
  bool SnoozeAllowed() const { return m_snoozeAllowed; }
  Instant EarliestDeadline() const { return m_earliestDeadline; }
  AppTimer& Timer() { return m_timer; }

  // Each stores its value and emits its signal when the value changed.
  void UpdateSnoozeButtonText(UIText const& text);
  void UpdateSnoozeCaptionText(UIText const& text);
  // The caption "Click Snooze to be reminded again:" when true, empty when false.
  void UpdateSnoozeCaption(bool shown);
  void UpdateSnoozeButton(bool enabled);
  void UpdateSnoozeCombo(bool enabled);
  void UpdateCancelActionText(UIText const& text);
  void UpdateCancelAction(bool enabled);
  void UpdateDetailsEnable(bool enabled);
  void UpdateDetailsVisible(bool visible);
  void UpdateTakeAllActions(bool enabled);
  void UpdateTakeActionText(UIText const& text);
  void UpdateTakeAction(bool enabled);
  void UpdateTitleText(UIText const& text);
  void UpdateDescriptionText(UIText const& text);
  void UpdateTopMost(bool topMost);
  // The title of a selection of n actions other than one.
  void UpdateTitle(unsigned selected);
  // The description of the selected actions (all of them when none is selected).
  void UpdateDescription(std::set<std::uint64_t> const& selected);

 private:
  void RecalculateState();
  void PopulateSnoozeCombo();
  void AddSnoozeItem(char const* text, int minutes, Instant now);
  std::set<std::uint64_t> const& Selected() const;

  ClientUISession& m_session;
  ActionRequestListCtrlModel& m_listModel;
  AppTimer m_timer;

  bool m_keepOpenWhenEmpty = false;
  Instant m_earliestDeadline = kLargestInstant;
  bool m_hasDeadline = false;
  Instant m_snoozeRefreshTime = kSmallestInstant;
  bool m_snoozeAllowed = true;
  bool m_cancelAllowed = true;
  bool m_anyPreview = false;
  SnoozeItems m_snoozeItems;
  int m_snoozeSelection = 0;

  UIText m_snoozeButtonText;
  UIText m_snoozeCaptionText;
  bool m_snoozeButtonEnabled = false;
  bool m_snoozeComboEnabled = false;
  UIText m_cancelActionText;
  bool m_cancelActionEnabled = false;
  bool m_detailsEnabled = false;
  bool m_detailsVisible = false;
  bool m_takeAllActionsEnabled = false;
  UIText m_takeActionText;
  bool m_takeActionEnabled = false;
  UIText m_title;
  UIText m_description;
  bool m_topMost = false;

  std::vector<boost::signals2::scoped_connection> m_connections;
};
