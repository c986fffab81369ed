/*
 * Fills the history pop-up from the level and age the store allows, and turns the entry picked
 * there back into a mode for the store. InitializeCaptions records in m_positions where each
 * choice landed; OnCbnSelchangeHistorydrop searches that array the other way round, and
 * CloseToTray uses it to return to the first choice. OnInitDialog builds the choices once, and
 * every TechnicianChanged signal after that builds them anew.
 */
#include "ClientUI/MainWindow/ProgressTab.h"

#include <string>

#include <gtk/gtk.h>

#include <boost/bind/bind.hpp>

#include "ClientUI/ActionSummaries.h"
#include "ClientUI/Controls/MacModeledListCtrl.h"
#include "ClientUI/LocalizedStrings.h"
#include "ClientUI/LocalizedText.h"
#include "ClientUI/MainWindow/MainDialogController.h"
#include "ClientUI/MainWindow/MainWindowHost.h"
#include "ClientUI/Stores/ProgressStore.h"

namespace {

// Makes an owning string, so the text outlives the temporary LocalizedText its reference came
// from.
std::string ProgressText(UStringRef<UTF8> const& text) { return std::string(AsStringView(text)); }

// The plain text without an age, the text naming the interval with one.
std::string HistoryChoiceText(char const* plain, char const* withInterval, NullOr<TimeInterval> const& age) {
  if (age.IsNull()) return ProgressText(LocalizedText(plain).Ref());
  AutoUString<UTF8> const interval = FormattedDeadline(*age, false, false);
  return ProgressText(LocalizedText(withInterval, {interval.Ref()}).Ref());
}

}  // namespace

// The list widget is fetched during construction, so the controller must already have it when the
// page is made.
CProgressTab::CProgressTab(ProgressStore& store, PipeWriter& writer, MainWindowHost& host,
                           MainDialogController& controller)
    : m_model(store),
      m_details(controller),
      m_list(m_model, store, writer, MacModeledListCtrl::MakerFor(GTK_TREE_VIEW(controller.ProgressListCtrl()), false),
             m_details),
      m_store(store),
      m_writer(writer),
      m_host(host),
      m_controller(controller) {}

void CProgressTab::Details::RunActionHistoryDialog(ProgressStore& store, ProgressID const& id, PipeWriter& writer) {
  m_controller.RunActionHistoryDialog(store, id, writer);
}

void CProgressTab::Details::NoDetailedInformationModal(UStringRef<UTF8> const& message, UStringRef<UTF8> const& title) {
  m_controller.ShowNoDetailedInformation(ProgressText(message), ProgressText(title));
}

bool CProgressTab::OnInitDialog() {
  InitializeCaptions();
  // boost::bind lets signals2 see that the slot belongs to a trackable object, so the connection
  // ends with the page. A lambda capturing this would not be tracked.
  m_store.TechnicianChanged.connect(boost::bind(&CProgressTab::OnTechnicianSignal, this, boost::placeholders::_1));
  m_controller.InitProgressTab(*this, ProgressText(LocalizedStrings::ViewPostponed().Ref()));
  return true;
}

void CProgressTab::InitializeCaptions() {
  m_controller.ProgressHistoryListReset();
  bool const technician = m_store.Technician();
  // Level 1 gives choices 0 and 1, level 2 gives 0 to 2, and level 3 or more gives all four.
  // Choice 1 changes its meaning with the level: all actions at level 1, only those which required
  // user input from level 2 on.
  std::uint32_t const level = technician ? m_store.TechnicianHistoryMode() : m_store.UserHistoryMode();
  NullOr<TimeInterval> const& age = technician ? m_store.MaxTechHistoryAge() : m_store.MaxHistoryAge();
  if (level == 0) {
    m_controller.ShowProgressHistoryCaption(true);
    m_controller.ShowProgressHistoryList(false);
  } else {
    m_controller.ShowProgressHistoryCaption(false);
    m_controller.ShowProgressHistoryList(true);
    auto const add = [this](unsigned choice, std::string const& text) {
      m_positions[choice] = m_controller.ProgressHistoryListAddItem(text);
    };
    add(0, ProgressText(LocalizedText("Show recently run actions").Ref()));
    if (level < 2) {
      add(1, HistoryChoiceText("Show all actions", "Show all actions from the last {interval}", age));
    } else {
      add(1, HistoryChoiceText("Show actions which required user input",
                               "Show actions which required user input in the last {interval}", age));
      add(2, HistoryChoiceText("Show all actions", "Show all actions from the last {interval}", age));
    }
    if (level >= 3) {
      add(3, HistoryChoiceText("Show all actions and all configuration changes",
                               "Show all actions and all configuration changes from the last {interval}", age));
    }
    m_controller.SetProgressHistoryIndex(m_positions[0]);
    // The pop-up and the store's mode are set together, here and in CloseToTray, so that the list
    // shows what the pop-up says.
    m_store.SetSelectedMode(0);
  }
  m_controller.SetProgressHistoryCaption(ProgressText(LocalizedStrings::ProgressCaption().Ref()));
}

// The argument is ignored: InitializeCaptions asks the store again, which must therefore be in its
// new mode before it signals.
void CProgressTab::OnTechnicianSignal(bool) { InitializeCaptions(); }

void CProgressTab::OnCbnSelchangeHistorydrop() {
  int const index = m_controller.GetProgressHistorySelectedIndex();
  if (index < 0) return;
  for (std::uint32_t choice = 0; choice < m_positions.size(); ++choice) {
    if (m_positions[choice] != index) continue;
    m_controller.SetProgressHistoryIndex(index);
    // The store gets the choice's number, not its position in the pop-up.
    m_store.SetSelectedMode(choice);
    return;
  }
}

// The user asked for the window: it stays open without a postponed action, showing that none
// is pending with its Close button, instead of closing as soon as it opened.
void CProgressTab::OnBnClickedViewpostponed() { m_host.ShowActionRequestDialog(true, true, true); }

void CProgressTab::CloseToTray() {
  // Without a position no choice was ever added, as when the level has been 0 all along; the mode
  // is reset even then.
  if (m_positions[0] != kNeverAdded) m_controller.SetProgressHistoryIndex(m_positions[0]);
  m_store.SetSelectedMode(0);
  m_store.FlushHistory();
}
