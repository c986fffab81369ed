#pragma once
// The UI's list control: binds a list model, its selection and its column settings to one
// platform list view through a view's row map, column map and the three mapped adapters
// (SortingListCtrlMap.h). Model to view it pushes the row count, the column titles and widths and
// the selection; view to model it turns header clicks, column drags and resizes, selection
// changes, double clicks and Return or keypad Enter into calls on the models. The platform view
// is MacModeledListCtrl (MacModeledListCtrl.h, over a GtkTreeView); the control drives it through
// ModeledListCtrlBridge. The control owns neither the models nor the view; both outlive it.
// Main thread only.

#include <functional>
#include <set>
#include <vector>

#include <boost/signals2/connection.hpp>
#include <boost/signals2/signal.hpp>

#include "Client/UIChannel/Messages/UIMessageValues.h"
#include "ClientUI/ListCtrlColumnSettingsModel.h"
#include "ClientUI/ListCtrlModel.h"
#include "ClientUI/SortingListCtrlMap.h"
#include "Core/NullOr.h"

class MacModeledListCtrl;

// Marks an object a platform object points back to.
class BridgedToObjectiveC {
 public:
  virtual ~BridgedToObjectiveC();
};

// Keeps the signal connections a window made and ends them when it is destroyed.
template <typename Base>
class TrackableWnd : public Base {
 public:
  TrackableWnd() = default;
  TrackableWnd(TrackableWnd const&) = delete;
  TrackableWnd& operator=(TrackableWnd const&) = delete;
  ~TrackableWnd() override { DisconnectTracked(); }

  virtual void OnDestroy() { DisconnectTracked(); }

 protected:
  void Track(boost::signals2::connection connection) { m_connections.push_back(std::move(connection)); }
  void DisconnectTracked() {
    for (boost::signals2::connection& connection : m_connections) connection.disconnect();
    m_connections.clear();
  }

 private:
  std::vector<boost::signals2::connection> m_connections;
};

// The control's handle on its platform view: each operation is one call on the view.
class ModeledListCtrlBridge {
 public:
  // Holds a reference to the view's widget while it lives.
  explicit ModeledListCtrlBridge(MacModeledListCtrl* view);
  ~ModeledListCtrlBridge();
  ModeledListCtrlBridge(ModeledListCtrlBridge const&) = delete;
  ModeledListCtrlBridge& operator=(ModeledListCtrlBridge const&) = delete;

  MacModeledListCtrl* View() const { return m_view; }
  // The view position of the last clicked header, written by the view before OnColumnClick.
  int ClickedColumn() const { return m_clickedColumn; }
  void SetClickedColumn(int column) { m_clickedColumn = column; }

  // Nothing while the view suppresses updates.
  void Reload();
  void SelectAll();
  void DeselectAll();
  // True adds the row to the selection.
  void SetRowSelectedState(unsigned row, bool selected);
  bool IsRowSelected(unsigned row) const;
  void SetNumRows(unsigned count);
  unsigned NumRows() const;
  unsigned NumSelectedRows() const;
  void EnsureRowVisible(unsigned row);
  unsigned NumColumns() const;
  void AddColumn();
  void DeleteColumn(unsigned column);
  unsigned GetColumnWidth(unsigned column) const;
  void SetColumnTitleAndWidth(unsigned column, UStringRef<UTF8> const& title, unsigned width);
  // For each column in display order, its position at the last ResetColumnOrderArray.
  std::vector<unsigned> GetColumnOrderArray() const;
  void ResetColumnOrderArray();

 private:
  MacModeledListCtrl* m_view;
  int m_clickedColumn = 0;
};

class CModeledListCtrl : public TrackableWnd<BridgedToObjectiveC> {
 public:
  // Finds the control's view, points it at the control and returns it; the window code makes it.
  using ViewMaker = std::function<MacModeledListCtrl*(CModeledListCtrl&)>;
  using Signal = boost::signals2::signal<void()>;

  // The view maker runs first; then the maps and the adapters are built and connected, and the
  // view is brought up to date.
  CModeledListCtrl(ListCtrlModel& model, ListCtrlSelectionModel& selection, ListCtrlColumnSettingsModel& settings,
                   ViewMaker const& viewMaker,
                   NullOrRef<SortingListCtrlMap::Director> director = NullOrRef<SortingListCtrlMap::Director>());
  ~CModeledListCtrl() override;

  Signal DblClkSignal;
  Signal SetFocusSignal;
  Signal KillFocusSignal;

  // Ends every connection, then connects the adapters' signals and replays the current state.
  void ConnectModel();

  void OnDestroy() override;
  virtual void SetTextColor() {}
  virtual void OnRClick() {}
  virtual void OnDblClk();
  virtual void OnSetFocus();
  virtual void OnKillFocus();
  // The view's selection changed: the model takes it over.
  virtual void OnItemChanged();
  virtual void OnStateChanged() {}
  // Sorts by the model column under the clicked header, unless sorting is off.
  virtual void OnColumnClick();
  virtual void OnRChildClick() {}
  virtual void OnColumnOrderChanged();
  virtual void OnColumnWidthChanged();
  // Return or keypad Enter released in the view where it was pressed.
  virtual void OnDetailedStatus() {}

  void SlotChanged();
  void SlotColumnsChanged();
  // View rows whose state may have changed; empty: any.
  void SlotSelectionChanged(ListRows const& rows);
  void SlotFocusChanged(NullOr<unsigned> const& row);
  void SlotColumnSettingsChanged();

  void SetSortingEnabled(bool enabled) { m_sortingEnabled = enabled; }
  // Scrolls to the view row showing the model row (view row 0 when none does).
  void EnsureVisible(unsigned modelRow, bool partialOK);
  NullOr<unsigned> GetFocus() { return m_mappedSelection.GetFocus(); }
  ListText GetEmptyListMessage() const { return m_model.EmptyListMessage(); }
  void UpdateItemCount();
  // The last visible column stays.
  void ToggleColumnVisible(unsigned modelColumn);
  // The enabled model columns in display order.
  std::vector<unsigned> GetOrderedColumns() const;

  ModeledListCtrlBridge& Bridge() { return m_bridge; }
  MappingListCtrlModel const& MappedModel() const { return m_mappedModel; }
  SortingListCtrlMap const& RowMap() const { return m_rowMap; }
  SortingListCtrlColumnMap const& ColumnMap() const { return m_columnMap; }
  ListCtrlModel& Model() { return m_model; }
  ListCtrlSelectionModel& Selection() { return m_selection; }
  ListCtrlColumnSettingsModel& Settings() { return m_settings; }

 private:
  // The whole selection, from the bulk state that needs fewer single-row changes.
  void PushWholeSelection();
  // Puts the flag up for the scope, back to its old value on the way out.
  class Guard;

  ModeledListCtrlBridge m_bridge;
  ListCtrlModel& m_model;
  ListCtrlSelectionModel& m_selection;
  ListCtrlColumnSettingsModel& m_settings;
  SortingListCtrlMap m_rowMap;
  SortingListCtrlColumnMap m_columnMap;
  MappingListCtrlModel m_mappedModel;
  MappingListCtrlSelectionModel m_mappedSelection;
  MappingListCtrlColumnSettingsModel m_mappedSettings;
  bool m_sortingEnabled = true;
  bool m_selectionGuard = false;
  bool m_columnGuard = false;
};

class ActionRequestListCtrlModel;

// The action request dialog's list.
class CActionRequestListCtrl : public CModeledListCtrl {
 public:
  CActionRequestListCtrl(ActionRequestListCtrlModel& model, ViewMaker const& viewMaker);
  ActionRequestListCtrlModel& RequestModel() { return m_requestModel; }

 private:
  ActionRequestListCtrlModel& m_requestModel;
};

class PipeWriter;
class ProgressListCtrlModel;
class ProgressStore;

// What the progress list opens for the detailed status of a row: the windows that show it are the
// main window's and the application's.
class DetailedStatusWindows {
 public:
  virtual ~DetailedStatusWindows();
  // Builds the action history dialog of the entry, initialises it and runs it modally.
  virtual void RunActionHistoryDialog(ProgressStore& store, ProgressID const& id, PipeWriter& writer) = 0;
  // The modal message box that tells there is nothing to show yet.
  virtual void NoDetailedInformationModal(UStringRef<UTF8> const& message, UStringRef<UTF8> const& title) = 0;
};

// The progress tab's list: a double click, Return or keypad Enter opens the detailed status of
// the one selected entry.
class CProgressListCtrl : public CModeledListCtrl, public boost::signals2::trackable {
 public:
  CProgressListCtrl(ProgressListCtrlModel& model, ProgressStore& store, PipeWriter& writer, ViewMaker const& viewMaker,
                    DetailedStatusWindows& windows);

  void OnDetailedStatus() override;
  // False for a pending placeholder, an entry without an action state or with one that does not
  // parse, or one the store no longer holds; else whether the action ran at least once.
  bool DetailedInfoAvailable(ProgressID const& id) const;

 private:
  ProgressListCtrlModel& m_progressModel;
  ProgressStore& m_store;
  PipeWriter& m_writer;
  DetailedStatusWindows& m_windows;
};
