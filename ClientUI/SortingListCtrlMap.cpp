#include "ClientUI/SortingListCtrlMap.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <unordered_map>

#include "ClientUI/ScopedTimer.h"

namespace {

// Orders model rows by one column; always the ascending question, the direction only passed on.
struct column_comparator {
  ListCtrlModel const& model;
  unsigned column;
  bool ascending;

  bool operator()(unsigned a, unsigned b) const { return model.Compare(column, a, b, ascending); }
};

// A descending sort runs the same sort over the list read from its end, so rows that compare
// equal keep their forward order in both directions.
template <typename Sorter>
void SortRows(std::vector<unsigned>& rows, column_comparator const& comparator, Sorter sorter) {
  if (comparator.ascending) {
    sorter(rows.begin(), rows.end(), comparator);
  } else {
    sorter(rows.rbegin(), rows.rend(), comparator);
  }
}

bool SlotNamedIn(NullOr<unsigned> const& slot, ListColumns const& columns) {
  return !slot.IsNull() && columns.count(*slot) != 0;
}

}  // namespace

SortingListCtrlMap::SortingListCtrlMap(ListCtrlModel const& model, ListCtrlColumnSettingsModel& settings,
                                       NullOrRef<Director> director)
    : SortingListCtrlMap(director) {
  SetModel(model, settings);
}

SortingListCtrlMap::SortingListCtrlMap(NullOrRef<Director> director) : m_director(director) {
  if (!m_director.IsNull()) {
    m_connections.emplace_back(m_director->connect([this](bool postpone) { DirectorCallback(postpone); }));
  }
}

void SortingListCtrlMap::SetModel(ListCtrlModel const& model, ListCtrlColumnSettingsModel& settings) {
  m_model = &model;
  m_settings = &settings;
  ConnectModel();
  InitializeRowMap();
}

void SortingListCtrlMap::ConnectModel() {
  m_connections.emplace_back(m_model->ChangedSignal.connect([this] { Changed(); }));
  m_connections.emplace_back(
      m_model->ColumnsChangedSignal.connect([this](ListColumns const& columns) { ColumnsChanged(columns); }));
  m_connections.emplace_back(m_settings->SettingsChangedSignal.connect([this] { TriggerChanged(); }));
}

void SortingListCtrlMap::InitializeRowMap() {
  m_rows.resize(m_model->RowCount());
  std::iota(m_rows.begin(), m_rows.end(), 0u);
}

void SortingListCtrlMap::DirectorCallback(bool postpone) {
  m_postponed = postpone;
  if (!postpone && m_pending) {
    m_pending = false;
    Changed();
  }
}

void SortingListCtrlMap::TriggerChanged() {
  if (!m_director.IsNull() && m_postponed) {
    m_pending = true;
    return;
  }
  Changed();
}

void SortingListCtrlMap::ColumnsChanged(ListColumns const& columns) {
  ScopedTimer const timer("ColumnsChanged");
  if (m_settings == nullptr) return;
  if (SlotNamedIn(m_settings->GetSortColumn(), columns) || SlotNamedIn(m_settings->GetSubSortColumn(), columns)) TriggerChanged();
}

SortingSettings SortingListCtrlMap::CurrentSettings() const {
  SortingSettings settings;
  settings.sortColumn = m_settings->GetSortColumn();
  settings.subSortColumn = m_settings->GetSubSortColumn();
  settings.sortAscending = m_settings->GetSortAscending();
  settings.subSortAscending = m_settings->GetSubSortAscending();
  return settings;
}

void SortingListCtrlMap::Changed() {
  ScopedTimer const timer("Changed");
  if (m_model == nullptr) return;
  std::size_t const count = m_model->RowCount();
  std::size_t const mapped = m_rows.size();
  NullOrConstRef<ListRowIdentities> const old = m_model->GetOldRowMap();
  bool const incremental = !old.IsNull() && old->size() == mapped && mapped >= count;
  SortingSettings const settings = CurrentSettings();
  if (!m_model->IsDirtySorted() && incremental && count > 0 &&
      double(count) * std::log(double(count)) > double(mapped) && settings == m_lastSettings && AvoidSorting()) {
    return;
  }
  FullSort(settings);
}

void SortingListCtrlMap::FullSort(SortingSettings const& settings) {
  InitializeRowMap();
  m_lastSettings = settings;
  m_model->PrepareForCompare();
  m_model->ResetDirtySorted();
  if (settings.sortColumn.IsNull()) return;
  if (!settings.subSortColumn.IsNull()) {
    SortRows(m_rows, column_comparator{*m_model, *settings.subSortColumn, settings.subSortAscending},
             [](auto first, auto last, column_comparator const& comparator) { std::sort(first, last, comparator); });
  }
  SortRows(m_rows, column_comparator{*m_model, *settings.sortColumn, settings.sortAscending},
           [](auto first, auto last, column_comparator const& comparator) {
             std::stable_sort(first, last, comparator);
           });
}

bool SortingListCtrlMap::AvoidSorting() {
  ScopedTimer const timer("AvoidSorting");
  NullOrConstRef<ListRowIdentities> const now = m_model->GetRowMap();
  NullOrConstRef<ListRowIdentities> const old = m_model->GetOldRowMap();
  std::size_t const count = m_model->RowCount();
  if (now.IsNull() || old.IsNull() || now->size() != count) return false;
  std::unordered_map<unsigned, unsigned> newRows;
  newRows.reserve(count);
  for (unsigned row = 0; row < count; ++row) {
    if (!newRows.emplace((*now)[row], row).second) return false;
  }
  std::vector<unsigned> placed;
  placed.reserve(count);
  for (unsigned const oldRow : m_rows) {
    if (oldRow >= old->size()) return false;
    auto const found = newRows.find((*old)[oldRow]);
    if (found == newRows.end()) continue;
    placed.push_back(found->second);
    // An identity the old rows named twice would place one row twice.
    newRows.erase(found);
  }
  bool const complete = placed.size() == count;
  m_rows.swap(placed);
  return complete;
}

SortingListCtrlColumnMap::SortingListCtrlColumnMap(ListCtrlModel const& model, ListCtrlColumnSettingsModel& settings) {
  SetModel(model, settings);
}

void SortingListCtrlColumnMap::SetModel(ListCtrlModel const& model, ListCtrlColumnSettingsModel& settings) {
  m_model = &model;
  m_settings = &settings;
  ConnectModel();
}

void SortingListCtrlColumnMap::ConnectModel() {
  m_connection = m_settings->SettingsChangedSignal.connect([this] { Changed(); });
  Changed();
}

void SortingListCtrlColumnMap::Changed() {
  m_columns.clear();
  if (m_model == nullptr) return;
  for (unsigned column = 0, count = m_model->ColumnCount(); column < count; ++column) {
    if (m_settings->GetVisible(column)) m_columns.push_back(column);
  }
  ListCtrlColumnSettingsModel const& settings = *m_settings;
  std::stable_sort(m_columns.begin(), m_columns.end(),
                   [&settings](unsigned a, unsigned b) { return settings.CompareOrder(a, b); });
}

MappingListCtrlModel::MappingListCtrlModel(ListCtrlModel& model, SortingListCtrlMap const& rows,
                                           SortingListCtrlColumnMap const& columns)
    : m_model(model),
      m_rows(rows),
      m_columns(columns),
      m_changed(model.ChangedSignal.connect([this] { ListCtrlModel::Changed(); })),
      m_columnsChanged(model.ColumnsChangedSignal.connect(
          [this](ListColumns const& changed) { ListCtrlModel::ColumnsChanged(changed); })) {}

unsigned const* SortingListCtrlMap::ModelRow(unsigned viewRow) const {
  if (m_model == nullptr || viewRow >= m_rows.size() || m_rows[viewRow] >= m_model->RowCount()) return nullptr;
  return &m_rows[viewRow];
}

unsigned const* MappingListCtrlModel::ModelColumn(unsigned column) const {
  std::vector<unsigned> const& columns = m_columns.Columns();
  return column < columns.size() ? &columns[column] : nullptr;
}

unsigned MappingListCtrlModel::RowCount() const { return m_model.RowCount(); }
unsigned MappingListCtrlModel::ColumnCount() const { return static_cast<unsigned>(m_columns.Columns().size()); }

ListText MappingListCtrlModel::Title(unsigned column) const {
  unsigned const* c = ModelColumn(column);
  return c ? m_model.Title(*c) : ListText();
}

ListText MappingListCtrlModel::HeaderToolTipText(unsigned column) const {
  unsigned const* c = ModelColumn(column);
  return c ? m_model.HeaderToolTipText(*c) : ListText();
}

template <typename Result, typename... Parameters, typename... Arguments>
Result MappingListCtrlModel::ForCell(Result (ListCtrlModel::*member)(unsigned, unsigned, Parameters...) const,
                                     unsigned row, unsigned column, Result otherwise,
                                     Arguments const&... arguments) const {
  unsigned const* r = m_rows.ModelRow(row);
  unsigned const* c = ModelColumn(column);
  return r && c ? (m_model.*member)(*r, *c, arguments...) : otherwise;
}

ListText MappingListCtrlModel::Text(unsigned row, unsigned column) const {
  return ForCell(&ListCtrlModel::Text, row, column, ListText());
}

int MappingListCtrlModel::TextWeight(unsigned row, unsigned column) const {
  return ForCell(&ListCtrlModel::TextWeight, row, column, DefaultTextWeight());
}

ListColor MappingListCtrlModel::TextColor(unsigned row, unsigned column) const {
  return ForCell(&ListCtrlModel::TextColor, row, column, DefaultTextColor());
}

ListColor MappingListCtrlModel::BackColor(unsigned row, unsigned column) const {
  return ForCell(&ListCtrlModel::BackColor, row, column, DefaultBackColor());
}

bool MappingListCtrlModel::HasSpecialToolTip(unsigned row, unsigned column) const {
  return ForCell(&ListCtrlModel::HasSpecialToolTip, row, column, false);
}

ListText MappingListCtrlModel::ToolTipText(unsigned row, unsigned column) const {
  return ForCell(&ListCtrlModel::ToolTipText, row, column, ListText());
}

int MappingListCtrlModel::Image(unsigned row) const {
  unsigned const* r = m_rows.ModelRow(row);
  return r ? m_model.Image(*r) : 0;
}

unsigned MappingListCtrlModel::ImageWidth(unsigned row) const {
  unsigned const* r = m_rows.ModelRow(row);
  return r ? m_model.ImageWidth(*r) : 0;
}

bool MappingListCtrlModel::IsTopLevel(unsigned row) const {
  unsigned const* r = m_rows.ModelRow(row);
  return r ? m_model.IsTopLevel(*r) : true;
}

bool MappingListCtrlModel::IsCollapsible(unsigned row) const {
  unsigned const* r = m_rows.ModelRow(row);
  return r && m_model.IsCollapsible(*r);
}

bool MappingListCtrlModel::IsCollapsed(unsigned row) const {
  unsigned const* r = m_rows.ModelRow(row);
  return r && m_model.IsCollapsed(*r);
}

void MappingListCtrlModel::Collapse(unsigned row) {
  if (unsigned const* r = m_rows.ModelRow(row)) m_model.Collapse(*r);
}

void MappingListCtrlModel::Expand(unsigned row) {
  if (unsigned const* r = m_rows.ModelRow(row)) m_model.Expand(*r);
}

ListText MappingListCtrlModel::EmptyListMessage() const { return m_model.EmptyListMessage(); }

bool MappingListCtrlModel::Less(unsigned column, unsigned rowA, unsigned rowB) const {
  unsigned const* a = m_rows.ModelRow(rowA);
  unsigned const* b = m_rows.ModelRow(rowB);
  unsigned const* c = ModelColumn(column);
  return a && b && c && m_model.Less(*c, *a, *b);
}

bool MappingListCtrlModel::IContains(unsigned row, unsigned column, UStringRef<UTF8> const& text) const {
  return ForCell(&ListCtrlModel::IContains, row, column, false, text);
}

bool MappingListCtrlModel::IsLastChild(unsigned row, unsigned otherRow) const {
  if (otherRow >= RowCount()) return true;
  unsigned const* r = m_rows.ModelRow(row);
  unsigned const* other = m_rows.ModelRow(otherRow);
  return r && other && m_model.IsLastChild(*r, *other);
}

MappingListCtrlSelectionModel::MappingListCtrlSelectionModel(ListCtrlSelectionModel& selection,
                                                             SortingListCtrlMap const& rows)
    : m_selection(selection),
      m_rows(rows),
      m_selectionChanged(selection.SelectionChangedSignal.connect(
          [this](ListRows const& modelRows) { DoSelectionChanged(modelRows); })),
      m_focusChanged(selection.FocusChangedSignal.connect(
          [this](NullOr<unsigned> const& modelRow) { DoFocusChanged(modelRow); })) {}

unsigned MappingListCtrlSelectionModel::ViewRow(unsigned modelRow) const {
  std::vector<unsigned> const& rows = m_rows.Rows();
  auto const found = std::find(rows.begin(), rows.end(), modelRow);
  return found == rows.end() ? 0u : static_cast<unsigned>(found - rows.begin());
}

// A view row the row map does not hold yet is neither selected nor the focus, and setting it
// changes nothing.
bool MappingListCtrlSelectionModel::IsSelected(unsigned row) const {
  unsigned const* r = m_rows.ModelRow(row);
  return r && m_selection.IsSelected(*r);
}

bool MappingListCtrlSelectionModel::IsFocus(unsigned row) const {
  unsigned const* r = m_rows.ModelRow(row);
  return r && m_selection.IsFocus(*r);
}

void MappingListCtrlSelectionModel::SetSelected(unsigned row, bool selected) {
  if (unsigned const* r = m_rows.ModelRow(row)) m_selection.SetSelected(*r, selected);
}

void MappingListCtrlSelectionModel::SetSelected(ListRows const& viewRows, bool selected) {
  ListRows modelRows;
  for (unsigned const row : viewRows) {
    if (unsigned const* r = m_rows.ModelRow(row)) modelRows.insert(*r);
  }
  m_selection.SetSelected(modelRows, selected);
}

void MappingListCtrlSelectionModel::SelectAll(bool selected) { m_selection.SelectAll(selected); }
unsigned MappingListCtrlSelectionModel::SelectionSize() const { return m_selection.SelectionSize(); }

void MappingListCtrlSelectionModel::SetFocus(NullOr<unsigned> const& row) {
  if (row.IsNull()) {
    m_selection.SetFocus(NullOr<unsigned>());
  } else if (unsigned const* r = m_rows.ModelRow(*row)) {
    m_selection.SetFocus(NullOr<unsigned>(*r));
  }
}

NullOr<unsigned> MappingListCtrlSelectionModel::GetFocus() {
  NullOr<unsigned> const focus = m_selection.GetFocus();
  return focus.IsNull() ? focus : NullOr<unsigned>(ViewRow(*focus));
}

void MappingListCtrlSelectionModel::DoSelectionChanged(ListRows const& modelRows) {
  ListRows viewRows;
  for (unsigned const row : modelRows) viewRows.insert(ViewRow(row));
  SelectionChangedSignal(viewRows);
}

void MappingListCtrlSelectionModel::DoFocusChanged(NullOr<unsigned> const& modelRow) {
  FocusChangedSignal(modelRow.IsNull() ? modelRow : NullOr<unsigned>(ViewRow(*modelRow)));
}

MappingListCtrlColumnSettingsModel::MappingListCtrlColumnSettingsModel(ListCtrlColumnSettingsModel& settings,
                                                                       SortingListCtrlColumnMap const& columns)
    : m_settings(settings),
      m_columns(columns),
      m_changed(settings.SettingsChangedSignal.connect([this] { SettingsChangedSignal(); })) {}

unsigned const* MappingListCtrlColumnSettingsModel::ModelColumn(unsigned column) const {
  std::vector<unsigned> const& columns = m_columns.Columns();
  return column < columns.size() ? &columns[column] : nullptr;
}

NullOr<unsigned> MappingListCtrlColumnSettingsModel::ViewColumn(NullOr<unsigned> const& modelColumn) const {
  if (modelColumn.IsNull() || !m_settings.GetVisible(*modelColumn)) return NullOr<unsigned>();
  std::vector<unsigned> const& columns = m_columns.Columns();
  auto const found = std::find(columns.begin(), columns.end(), *modelColumn);
  return NullOr<unsigned>(found == columns.end() ? 0u : static_cast<unsigned>(found - columns.begin()));
}

bool MappingListCtrlColumnSettingsModel::GetVisible(unsigned column) const {
  unsigned const* c = ModelColumn(column);
  return c && m_settings.GetVisible(*c);
}

void MappingListCtrlColumnSettingsModel::SetVisible(unsigned column, bool visible) {
  if (unsigned const* c = ModelColumn(column)) m_settings.SetVisible(*c, visible);
}

unsigned MappingListCtrlColumnSettingsModel::GetWidth(unsigned column) const {
  unsigned const* c = ModelColumn(column);
  return c ? m_settings.GetWidth(*c) : 0;
}

void MappingListCtrlColumnSettingsModel::SetWidth(unsigned column, unsigned width) {
  if (unsigned const* c = ModelColumn(column)) m_settings.SetWidth(*c, width);
}

bool MappingListCtrlColumnSettingsModel::CompareOrder(unsigned columnA, unsigned columnB) const {
  unsigned const* a = ModelColumn(columnA);
  unsigned const* b = ModelColumn(columnB);
  return a && b && m_settings.CompareOrder(*a, *b);
}

void MappingListCtrlColumnSettingsModel::SetOrder(std::vector<unsigned> const& viewColumns) {
  std::vector<unsigned> modelColumns;
  modelColumns.reserve(viewColumns.size());
  for (unsigned const column : viewColumns) {
    if (unsigned const* c = ModelColumn(column)) modelColumns.push_back(*c);
  }
  m_settings.SetOrder(modelColumns);
}

NullOr<unsigned> MappingListCtrlColumnSettingsModel::GetSortColumn() const {
  return ViewColumn(m_settings.GetSortColumn());
}

NullOr<unsigned> MappingListCtrlColumnSettingsModel::GetSubSortColumn() const {
  return ViewColumn(m_settings.GetSubSortColumn());
}

bool MappingListCtrlColumnSettingsModel::GetSortAscending() const { return m_settings.GetSortAscending(); }
bool MappingListCtrlColumnSettingsModel::GetSubSortAscending() const { return m_settings.GetSubSortAscending(); }

void MappingListCtrlColumnSettingsModel::Sort(unsigned column) {
  if (unsigned const* c = ModelColumn(column)) m_settings.Sort(*c);
}
