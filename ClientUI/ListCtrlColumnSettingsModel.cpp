#include "ClientUI/ListCtrlColumnSettingsModel.h"

ListCtrlColumnSettingsModel::~ListCtrlColumnSettingsModel() = default;

bool ListCtrlColumnSettingsModel::Enabled(unsigned) const { return true; }

DefaultListCtrlColumnSettingsModel::ColumnSettings& DefaultListCtrlColumnSettingsModel::GetColumnSettings(
    unsigned column) const {
  auto found = m_columns.find(column);
  if (found == m_columns.end()) {
    ColumnSettings record;
    record.visible = InitialVisibility(column);
    record.width = InitialWidth(column);
    record.order = InitialOrder(column);
    found = m_columns.emplace(column, record).first;
  }
  return found->second;
}

DefaultListCtrlColumnSettingsModel::SortSettings DefaultListCtrlColumnSettingsModel::InitialSortSettings() const {
  SortSettings settings;
  settings.sortColumn = InitialSortColumn();
  settings.subSortColumn = InitialSubSortColumn();
  settings.sortAscending = InitialSortAscending();
  settings.subSortAscending = InitialSubSortAscending();
  return settings;
}

DefaultListCtrlColumnSettingsModel::SortSettings& DefaultListCtrlColumnSettingsModel::GetSortSettings() const {
  if (!m_sort) m_sort = InitialSortSettings();
  return *m_sort;
}

bool DefaultListCtrlColumnSettingsModel::GetVisible(unsigned column) const { return GetColumnSettings(column).visible; }

namespace {
bool IsSortSlot(NullOr<unsigned> const& slot, unsigned column) { return !slot.IsNull() && *slot == column; }
}  // namespace

void DefaultListCtrlColumnSettingsModel::SetVisible(unsigned column, bool visible) {
  ColumnSettings& record = GetColumnSettings(column);
  if (record.visible == visible) return;
  record.visible = visible;
  if (!visible && m_sort) {
    SortSettings& sort = *m_sort;
    if (IsSortSlot(sort.subSortColumn, column)) {
      sort.subSortColumn = NullOr<unsigned>();
    } else if (IsSortSlot(sort.sortColumn, column)) {
      if (!sort.subSortColumn.IsNull()) {
        sort.sortColumn = sort.subSortColumn;
        sort.sortAscending = sort.subSortAscending;
        sort.subSortColumn = NullOr<unsigned>();
        sort.subSortAscending = false;
      } else {
        sort = InitialSortSettings();
      }
    }
  }
  SettingsChanged();
}

unsigned DefaultListCtrlColumnSettingsModel::GetWidth(unsigned column) const { return GetColumnSettings(column).width; }

void DefaultListCtrlColumnSettingsModel::SetWidth(unsigned column, unsigned width) {
  ColumnSettings& record = GetColumnSettings(column);
  if (record.width == width) return;
  record.width = width;
  SettingsChanged();
}

bool DefaultListCtrlColumnSettingsModel::CompareOrder(unsigned columnA, unsigned columnB) const {
  return GetColumnSettings(columnA).order < GetColumnSettings(columnB).order;
}

void DefaultListCtrlColumnSettingsModel::SetOrder(std::vector<unsigned> const& columns) {
  bool changed = false;
  for (std::size_t position = 0; position < columns.size(); ++position) {
    ColumnSettings& record = GetColumnSettings(columns[position]);
    auto const order = static_cast<std::int32_t>(position);
    if (record.order == order) continue;
    record.order = order;
    changed = true;
  }
  if (changed) SettingsChanged();
}

NullOr<unsigned> DefaultListCtrlColumnSettingsModel::GetSortColumn() const { return GetSortSettings().sortColumn; }
NullOr<unsigned> DefaultListCtrlColumnSettingsModel::GetSubSortColumn() const { return GetSortSettings().subSortColumn; }
bool DefaultListCtrlColumnSettingsModel::GetSortAscending() const { return GetSortSettings().sortAscending; }
bool DefaultListCtrlColumnSettingsModel::GetSubSortAscending() const { return GetSortSettings().subSortAscending; }

void DefaultListCtrlColumnSettingsModel::Sort(unsigned column) {
  SortSettings& sort = GetSortSettings();
  if (IsSortSlot(sort.sortColumn, column)) {
    sort.sortAscending = !sort.sortAscending;
  } else if (!sort.sortColumn.IsNull()) {
    sort.subSortColumn = sort.sortColumn;
    sort.subSortAscending = sort.sortAscending;
    sort.sortColumn = NullOr<unsigned>(column);
    sort.sortAscending = true;
  } else {
    sort.sortColumn = NullOr<unsigned>(column);
  }
  SettingsChanged();
}

void DefaultListCtrlColumnSettingsModel::SetSort(unsigned column, bool ascending) {
  SortSettings& sort = GetSortSettings();
  sort.sortColumn = NullOr<unsigned>(column);
  sort.sortAscending = ascending;
  SettingsChanged();
}

bool DefaultListCtrlColumnSettingsModel::InitialVisibility(unsigned) const { return true; }
unsigned DefaultListCtrlColumnSettingsModel::InitialWidth(unsigned) const { return 100; }
int DefaultListCtrlColumnSettingsModel::InitialOrder(unsigned) const { return -1; }
NullOr<unsigned> DefaultListCtrlColumnSettingsModel::InitialSortColumn() const { return NullOr<unsigned>(); }
NullOr<unsigned> DefaultListCtrlColumnSettingsModel::InitialSubSortColumn() const { return NullOr<unsigned>(); }
bool DefaultListCtrlColumnSettingsModel::InitialSortAscending() const { return false; }
bool DefaultListCtrlColumnSettingsModel::InitialSubSortAscending() const { return false; }
