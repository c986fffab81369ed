/*
 * Keeps a list view and three models, for the rows, the selection and the column settings, in step
 * in both directions. Row and column maps translate between positions in the view and in the
 * models. Model signals arrive in the Slot methods, which push counts, selection and columns to
 * the view through the bridge; events of the view arrive in the On methods, which write to the
 * models or pass on a signal. Two flags keep a selection or column change from echoing back. The
 * progress list at the end decides what a detailed status request opens.
 */
#include "ClientUI/Controls/ModeledListCtrl.h"

#include <algorithm>
#include <string>

#include "ClientUI/ActionResults.h"
#include "ClientUI/Controls/MacModeledListCtrl.h"
#include "ClientUI/LocalizedText.h"
#include "ClientUI/Models/ActionRequestListCtrlModel.h"
#include "ClientUI/Models/ProgressListCtrlModel.h"
#include "ClientUI/ScopedTimer.h"
#include "ClientUI/Stores/ProgressStore.h"
#include "Core/Exceptions/Exceptions.h"

BridgedToObjectiveC::~BridgedToObjectiveC() = default;
DetailedStatusWindows::~DetailedStatusWindows() = default;

// Sets the flag for one scope and puts back the old value, also when an exception leaves the
// scope.
class CModeledListCtrl::Guard {
 public:
  explicit Guard(bool& flag) : m_flag(flag), m_old(flag) { flag = true; }
  ~Guard() { m_flag = m_old; }
  Guard(Guard const&) = delete;
  Guard& operator=(Guard const&) = delete;

 private:
  bool& m_flag;
  bool m_old;
};

CModeledListCtrl::CModeledListCtrl(ListCtrlModel& model, ListCtrlSelectionModel& selection,
                                   ListCtrlColumnSettingsModel& settings, ViewMaker const& viewMaker,
                                   NullOrRef<SortingListCtrlMap::Director> director)
    : m_bridge(viewMaker(*this)),
      m_model(model),
      m_selection(selection),
      m_settings(settings),
      m_rowMap(model, settings, director),
      m_columnMap(model, settings),
      m_mappedModel(model, m_rowMap, m_columnMap),
      m_mappedSelection(selection, m_rowMap),
      m_mappedSettings(settings, m_columnMap) {
  ConnectModel();
}

CModeledListCtrl::~CModeledListCtrl() {
  // The view may outlive the control: its callbacks then find no control and do nothing.
  MacModeledListCtrl* const view = m_bridge.View();
  // Another control may have taken over the view since; its pointer must stay.
  if (view != nullptr && view->getCPPObj() == this) view->setCPPObj(nullptr);
}

void CModeledListCtrl::ConnectModel() {
  // Lets the method run again without doubling its connections. The slots called at the end push
  // the present state, since the signals report only later changes.
  DisconnectTracked();
  Track(m_mappedModel.ChangedSignal.connect([this] { SlotChanged(); }));
  Track(m_mappedModel.ColumnsChangedSignal.connect([this](ListColumns const&) { SlotColumnsChanged(); }));
  Track(m_mappedSelection.SelectionChangedSignal.connect([this](ListRows const& rows) { SlotSelectionChanged(rows); }));
  Track(m_mappedSelection.FocusChangedSignal.connect([this](NullOr<unsigned> const& row) { SlotFocusChanged(row); }));
  Track(m_mappedSettings.SettingsChangedSignal.connect([this] { SlotColumnSettingsChanged(); }));
  SlotChanged();
  SlotSelectionChanged(ListRows());
  SlotFocusChanged(m_mappedSelection.GetFocus());
  SlotColumnSettingsChanged();
}

void CModeledListCtrl::OnDestroy() { DisconnectTracked(); }

void CModeledListCtrl::OnDblClk() { DblClkSignal(); }
void CModeledListCtrl::OnSetFocus() { SetFocusSignal(); }
void CModeledListCtrl::OnKillFocus() { KillFocusSignal(); }

// After a change of the rows (or a re-sort, on ColumnsChanged) the view rows show other items:
// the highlighted rows are pushed again so that they stay on the selected items.
void CModeledListCtrl::SlotChanged() {
  ScopedTimer const timer("SlotChanged");
  // The rows come first, because the view drops a selection request for a row it does not show
  // yet.
  m_bridge.SetNumRows(m_mappedModel.RowCount());
  PushWholeSelection();
}

void CModeledListCtrl::SlotColumnsChanged() {
  ScopedTimer const timer("SlotColumnsChanged");
  m_bridge.Reload();
  PushWholeSelection();
}

void CModeledListCtrl::PushWholeSelection() {
  // The view reports changes made here as selection changes; the guard keeps OnItemChanged from
  // writing a half-pushed selection into the model.
  if (m_selectionGuard) return;
  Guard const guard(m_selectionGuard);
  unsigned const count = m_mappedModel.RowCount();
  // A view row the row map does not hold yet counts as not selected.
  auto selected = [this](unsigned viewRow) {
    unsigned const* const modelRow = m_rowMap.ModelRow(viewRow);
    return modelRow != nullptr && m_selection.IsSelected(*modelRow);
  };
  // Starts from the nearer extreme to need fewer single calls. With 10 rows and 8 selected, all
  // are selected and 2 cleared; with 5 selected, 5 > 5 fails, so all are cleared and 5 set. With
  // one selected item SelectAll is reached only when count is below 2, so it also works in a
  // single-selection view.
  if (m_selection.SelectionSize() > count / 2) {
    m_bridge.SelectAll();
    for (unsigned row = 0; row < count; ++row) {
      if (!selected(row)) m_bridge.SetRowSelectedState(row, false);
    }
  } else {
    m_bridge.DeselectAll();
    for (unsigned row = 0; row < count; ++row) {
      if (selected(row)) m_bridge.SetRowSelectedState(row, true);
    }
  }
}

void CModeledListCtrl::SlotSelectionChanged(ListRows const& rows) {
  if (m_selectionGuard) return;
  m_bridge.SetNumRows(m_mappedModel.RowCount());
  // An empty list stands for the whole selection, as in the call from ConnectModel.
  if (rows.empty()) {
    PushWholeSelection();
    return;
  }
  Guard const guard(m_selectionGuard);
  for (unsigned const row : rows) {
    unsigned const* const modelRow = m_rowMap.ModelRow(row);
    m_bridge.SetRowSelectedState(row, modelRow != nullptr && m_selection.IsSelected(*modelRow));
  }
}

// The focused row itself is not handed to the view; only the row count is refreshed.
void CModeledListCtrl::SlotFocusChanged(NullOr<unsigned> const&) { m_bridge.SetNumRows(m_mappedModel.RowCount()); }

// Existing columns are reused by position. Going from 2 to 4 retitles columns 0 and 1 and adds 2
// and 3; going from 5 to 3 retitles three and deletes position 3 twice. Only then is the order
// baseline reset, when the view's columns match the map.
void CModeledListCtrl::SlotColumnSettingsChanged() {
  if (m_columnGuard) return;
  Guard const guard(m_columnGuard);
  std::vector<unsigned> const& columns = m_columnMap.Columns();
  unsigned const wanted = static_cast<unsigned>(columns.size());
  unsigned column = 0;
  for (unsigned const present = m_bridge.NumColumns(); column < present && column < wanted; ++column) {
    m_bridge.SetColumnTitleAndWidth(column, m_model.Title(columns[column]).Ref(), m_settings.GetWidth(columns[column]));
  }
  for (; column < wanted; ++column) {
    m_bridge.AddColumn();
    m_bridge.SetColumnTitleAndWidth(column, m_model.Title(columns[column]).Ref(), m_settings.GetWidth(columns[column]));
  }
  while (m_bridge.NumColumns() > wanted) m_bridge.DeleteColumn(wanted);
  m_bridge.ResetColumnOrderArray();
  m_bridge.Reload();
}

void CModeledListCtrl::OnItemChanged() {
  if (m_selectionGuard) return;
  Guard const guard(m_selectionGuard);
  unsigned const selectedInView = m_bridge.NumSelectedRows();
  // Takes the majority state first and then corrects the exceptions. With 10 rows and 7 selected,
  // 5 < 7 selects all in the model and the loop clears 3; with 5 selected, the loop sets those 5
  // instead.
  bool const most = m_bridge.NumRows() / 2 < selectedInView;
  m_selection.SelectAll(most);
  for (unsigned row = 0, count = m_mappedModel.RowCount(); row < count; ++row) {
    if (m_bridge.IsRowSelected(row) == most) continue;
    unsigned const* const modelRow = m_rowMap.ModelRow(row);
    if (modelRow != nullptr) m_selection.SetSelected(*modelRow, !most);
  }
}

void CModeledListCtrl::OnColumnClick() {
  if (!m_sortingEnabled) return;
  std::vector<unsigned> const& columns = m_columnMap.Columns();
  int const clicked = m_bridge.ClickedColumn();
  // The click gives a position in the view, which the column map turns into the model's column.
  // Positions outside the map are ignored.
  if (clicked < 0 || static_cast<std::size_t>(clicked) >= columns.size()) return;
  m_settings.Sort(columns[static_cast<std::size_t>(clicked)]);
}

// A rebuild of the columns moves and resizes them itself; the guard keeps that from coming back.
void CModeledListCtrl::OnColumnOrderChanged() {
  if (m_columnGuard) return;
  m_mappedSettings.SetOrder(m_bridge.GetColumnOrderArray());
}

void CModeledListCtrl::OnColumnWidthChanged() {
  if (m_columnGuard) return;
  // A copy: a changed width rebuilds the column map.
  std::vector<unsigned> const columns = m_columnMap.Columns();
  for (unsigned column = 0; column < columns.size() && column < m_bridge.NumColumns(); ++column) {
    m_settings.SetWidth(columns[column], m_bridge.GetColumnWidth(column));
  }
}

void CModeledListCtrl::EnsureVisible(unsigned modelRow, bool) {
  std::vector<unsigned> const& rows = m_rowMap.Rows();
  auto const found = std::find(rows.begin(), rows.end(), modelRow);
  // A model row that the map does not hold scrolls the list to the top.
  m_bridge.EnsureRowVisible(found == rows.end() ? 0u : static_cast<unsigned>(found - rows.begin()));
}

void CModeledListCtrl::UpdateItemCount() { m_bridge.SetNumRows(m_mappedModel.RowCount()); }

void CModeledListCtrl::ToggleColumnVisible(unsigned modelColumn) {
  if (m_model.ColumnCount() != 0) {
    unsigned visible = 0;
    for (unsigned column = 0; column < m_model.ColumnCount(); ++column) {
      if (m_settings.GetVisible(column)) ++visible;
    }
    // Keeps the last visible column from being hidden; showing another one is still allowed.
    if (visible == 1 && m_settings.GetVisible(modelColumn)) return;
  }
  m_settings.SetVisible(modelColumn, !m_settings.GetVisible(modelColumn));
}

std::vector<unsigned> CModeledListCtrl::GetOrderedColumns() const {
  std::vector<unsigned> columns;
  for (unsigned column = 0; column < m_model.ColumnCount(); ++column) {
    if (m_settings.Enabled(column)) columns.push_back(column);
  }
  // Stable, so columns that compare equal keep their model order.
  std::stable_sort(columns.begin(), columns.end(),
                   [this](unsigned a, unsigned b) { return m_settings.CompareOrder(a, b); });
  return columns;
}

CActionRequestListCtrl::CActionRequestListCtrl(ActionRequestListCtrlModel& model, ViewMaker const& viewMaker)
    : CModeledListCtrl(model, model, model, viewMaker), m_requestModel(model) {}

CProgressListCtrl::CProgressListCtrl(ProgressListCtrlModel& model, ProgressStore& store, PipeWriter& writer,
                                     ViewMaker const& viewMaker, DetailedStatusWindows& windows)
    : CModeledListCtrl(model, model, model, viewMaker),
      m_progressModel(model),
      m_store(store),
      m_writer(writer),
      m_windows(windows) {
  Track(DblClkSignal.connect([this] { OnDetailedStatus(); }));
}

void CProgressListCtrl::OnDetailedStatus() {
  // With no selection or several there is no single action to show; the test also makes begin()
  // below valid to read.
  if (m_progressModel.SelectionSize() != 1) return;
  ProgressID const id = *m_progressModel.SelectedItems().begin();
  if (DetailedInfoAvailable(id)) {
    m_windows.RunActionHistoryDialog(m_store, id, m_writer);
    return;
  }
  AutoUString<UTF8> const message = LocalizedText("Detailed information on this action is not yet available.");
  AutoUString<UTF8> const title = LocalizedText("No Details Available");
  m_windows.NoDetailedInformationModal(message.Ref(), title.Ref());
}

bool CProgressListCtrl::DetailedInfoAvailable(ProgressID const& id) const {
  if (id.firstSorting || !m_store.InProgress(id)) return false;
  NullOr<std::string> const& state = m_store.GetProgress(id).Status.actionStateString;
  if (state.IsNull()) return false;
  try {
    ActionResultTag const tag(ConstData(std::string_view(*state)), false);
    // A state that parses still counts as having no details when both counts are 0.
    return tag.firstActiveCount != 0 || tag.activeCount != 0;
  } catch (DebuggableException const&) {
    // The agent's text: one that does not parse tells nothing about the runs.
    return false;
  }
}
