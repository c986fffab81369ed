#pragma once
// How a view sees a list: the row map (view row i shows model row Rows()[i], sorted by the
// column settings), the column map (view column j shows model column Columns()[j], the visible
// columns in display order) and three adapters that present the model, the selection and the
// column settings in view rows and view columns. A view owns one set, built in this order:
// row map, column map, mapped model, mapped selection, mapped column settings. Slots of one
// signal run in connection order, so on the model's Changed the model's own selection slot runs
// first, then the re-sort, then the mapped model tells the view; on the settings' Changed the
// re-sort runs before the column map is rebuilt.
//
// Between a change of the model's rows and the re-sort that follows it, an earlier slot may see a
// row map shorter than RowCount or naming rows that are gone: the adapters answer such a view row
// (and a view column the column map does not hold) as empty instead of reading past either list. Main thread only; every re-sort runs
// synchronously inside the signal that caused it.

#include <vector>

#include <boost/signals2/connection.hpp>
#include <boost/signals2/signal.hpp>

#include "ClientUI/ListCtrlColumnSettingsModel.h"
#include "ClientUI/ListCtrlModel.h"
#include "Core/NullOr.h"

struct SortingSettings {
  NullOr<unsigned> sortColumn;
  NullOr<unsigned> subSortColumn;
  bool sortAscending = false;
  bool subSortAscending = false;

  friend bool operator==(SortingSettings const& a, SortingSettings const& b) {
    return a.sortColumn == b.sortColumn && a.subSortColumn == b.subSortColumn && a.sortAscending == b.sortAscending &&
           a.subSortAscending == b.subSortAscending;
  }
};

class SortingListCtrlMap {
 public:
  // While the director reports true, re-sorts caused by the settings or by the sort columns'
  // texts wait, and are applied once when it reports false.
  using Director = boost::signals2::signal<void(bool)>;

  // Starts as the identity; the first sort happens at the first change notification.
  SortingListCtrlMap(ListCtrlModel const& model, ListCtrlColumnSettingsModel& settings,
                     NullOrRef<Director> director = NullOrRef<Director>());
  explicit SortingListCtrlMap(NullOrRef<Director> director = NullOrRef<Director>());
  SortingListCtrlMap(SortingListCtrlMap const&) = delete;
  SortingListCtrlMap& operator=(SortingListCtrlMap const&) = delete;

  void SetModel(ListCtrlModel const& model, ListCtrlColumnSettingsModel& settings);

  std::vector<unsigned> const& Rows() const { return m_rows; }
  // The model row a view row shows; null while the map lags behind the model's rows (a view row
  // beyond the map, or one that names a model row that is gone).
  unsigned const* ModelRow(unsigned viewRow) const;

  // The re-sort: connected to the model's Changed, so a change of rows re-sorts at once.
  void Changed();
  // Re-sorts when the columns name the sort column or the sub-sort column.
  void ColumnsChanged(ListColumns const& columns);
  void TriggerChanged();
  void DirectorCallback(bool postpone);
  // Keeps rows where they were when only model row numbers changed; true when every current row
  // was placed. Two rows with one identity, or identities that do not cover the rows, give
  // false and leave the map to the full sort.
  bool AvoidSorting();

 private:
  void ConnectModel();
  void InitializeRowMap();
  SortingSettings CurrentSettings() const;
  void FullSort(SortingSettings const& settings);

  ListCtrlModel const* m_model = nullptr;
  ListCtrlColumnSettingsModel* m_settings = nullptr;
  std::vector<unsigned> m_rows;
  SortingSettings m_lastSettings;
  NullOrRef<Director> m_director;
  bool m_postponed = false;
  bool m_pending = false;
  std::vector<boost::signals2::scoped_connection> m_connections;
};

class SortingListCtrlColumnMap {
 public:
  // The column map exists from construction.
  SortingListCtrlColumnMap(ListCtrlModel const& model, ListCtrlColumnSettingsModel& settings);
  SortingListCtrlColumnMap() = default;
  SortingListCtrlColumnMap(SortingListCtrlColumnMap const&) = delete;
  SortingListCtrlColumnMap& operator=(SortingListCtrlColumnMap const&) = delete;

  void SetModel(ListCtrlModel const& model, ListCtrlColumnSettingsModel& settings);

  std::vector<unsigned> const& Columns() const { return m_columns; }

  // The visible model columns, sorted stably by their display order.
  void Changed();

 private:
  void ConnectModel();

  ListCtrlModel const* m_model = nullptr;
  ListCtrlColumnSettingsModel* m_settings = nullptr;
  std::vector<unsigned> m_columns;
  boost::signals2::scoped_connection m_connection;
};

// The model in view rows and view columns. Its ColumnsChanged passes the model's columns on as
// they are (model columns).
class MappingListCtrlModel : public ListCtrlModel {
 public:
  MappingListCtrlModel(ListCtrlModel& model, SortingListCtrlMap const& rows, SortingListCtrlColumnMap const& columns);

  unsigned RowCount() const override;
  unsigned ColumnCount() const override;
  ListText Title(unsigned column) const override;
  ListText Text(unsigned row, unsigned column) const override;
  int TextWeight(unsigned row, unsigned column) const override;
  ListColor TextColor(unsigned row, unsigned column) const override;
  ListColor BackColor(unsigned row, unsigned column) const override;
  int Image(unsigned row) const override;
  unsigned ImageWidth(unsigned row) const override;
  bool HasSpecialToolTip(unsigned row, unsigned column) const override;
  ListText ToolTipText(unsigned row, unsigned column) const override;
  ListText HeaderToolTipText(unsigned column) const override;
  ListText EmptyListMessage() const override;
  bool Less(unsigned column, unsigned rowA, unsigned rowB) const override;
  bool IContains(unsigned row, unsigned column, UStringRef<UTF8> const& text) const override;
  bool IsTopLevel(unsigned row) const override;
  bool IsLastChild(unsigned row, unsigned otherRow) const override;
  bool IsCollapsible(unsigned row) const override;
  bool IsCollapsed(unsigned row) const override;
  void Collapse(unsigned row) override;
  void Expand(unsigned row) override;

 private:
  // The model column of a view column; none for a column the map does not hold.
  unsigned const* ModelColumn(unsigned column) const;
  // The wrapped model's answer for the cell a view row and a view column show, the arguments
  // passed on after the model row and column; `otherwise` while either map does not hold it.
  template <typename Result, typename... Parameters, typename... Arguments>
  Result ForCell(Result (ListCtrlModel::*member)(unsigned, unsigned, Parameters...) const, unsigned row,
                 unsigned column, Result otherwise, Arguments const&... arguments) const;

  ListCtrlModel& m_model;
  SortingListCtrlMap const& m_rows;
  SortingListCtrlColumnMap const& m_columns;
  boost::signals2::scoped_connection m_changed;
  boost::signals2::scoped_connection m_columnsChanged;
};

// The selection in view rows. A model row the row map does not hold is view row 0.
class MappingListCtrlSelectionModel : public ListCtrlSelectionModel {
 public:
  MappingListCtrlSelectionModel(ListCtrlSelectionModel& selection, SortingListCtrlMap const& rows);

  bool IsSelected(unsigned row) const override;
  void SetSelected(unsigned row, bool selected) override;
  void SetSelected(ListRows const& rows, bool selected) override;
  void SelectAll(bool selected) override;
  bool IsFocus(unsigned row) const override;
  void SetFocus(NullOr<unsigned> const& row) override;
  NullOr<unsigned> GetFocus() override;
  unsigned SelectionSize() const override;

  void DoSelectionChanged(ListRows const& modelRows);
  void DoFocusChanged(NullOr<unsigned> const& modelRow);

 private:
  unsigned ViewRow(unsigned modelRow) const;

  ListCtrlSelectionModel& m_selection;
  SortingListCtrlMap const& m_rows;
  boost::signals2::scoped_connection m_selectionChanged;
  boost::signals2::scoped_connection m_focusChanged;
};

// The column settings in view columns; the sort columns are none while hidden.
// A view column the map does not hold reads as a hidden column and changes nothing.
class MappingListCtrlColumnSettingsModel : public ListCtrlColumnSettingsModel {
 public:
  MappingListCtrlColumnSettingsModel(ListCtrlColumnSettingsModel& settings, SortingListCtrlColumnMap const& columns);

  bool GetVisible(unsigned column) const override;
  void SetVisible(unsigned column, bool visible) override;
  unsigned GetWidth(unsigned column) const override;
  void SetWidth(unsigned column, unsigned width) override;
  bool CompareOrder(unsigned columnA, unsigned columnB) const override;
  void SetOrder(std::vector<unsigned> const& columns) override;
  NullOr<unsigned> GetSortColumn() const override;
  NullOr<unsigned> GetSubSortColumn() const override;
  bool GetSortAscending() const override;
  bool GetSubSortAscending() const override;
  void Sort(unsigned column) override;
  bool AllowColumnToggling() const override { return true; }
  bool Enabled(unsigned) const override { return true; }

 private:
  unsigned const* ModelColumn(unsigned column) const;
  NullOr<unsigned> ViewColumn(NullOr<unsigned> const& modelColumn) const;

  ListCtrlColumnSettingsModel& m_settings;
  SortingListCtrlColumnMap const& m_columns;
  boost::signals2::scoped_connection m_changed;
};
