#include "ClientUI/Models/ActionRequestListCtrlModel.h"

#include <utility>

#include "ClientUI/ActionSummaries.h"
#include "ClientUI/LocalizedText.h"
#include "ClientUI/Models/ListColumnDefinitions.h"
#include "ClientUI/Stores/ActionRequestStore.h"
#include "ClientUI/TextOrder.h"

namespace {

constexpr ListColumnDefinition kRequestColumns[] = {{"Title", 332}, {"Deadline", 180}};
constexpr unsigned kTitleColumn = 0;
constexpr unsigned kDeadlineColumn = 1;

}  // namespace

ActionRequestListCtrlModel::ActionRequestListCtrlModel(ActionRequestStore& store, UIClock clock)
    : DefaultListCtrlSelectionModel<std::uint64_t>(*this, *this), m_store(store), m_clock(std::move(clock)) {
  m_storeConnection = store.Changed.connect([this] { ActionsChanged(); });
  Filter();
}

ListText ActionRequestListCtrlModel::Title(unsigned column) const {
  return LocalizedText(ColumnDefinition(kRequestColumns, column).title);
}

ListText ActionRequestListCtrlModel::Text(unsigned row, unsigned column) const { return TextByID((*this)[row], column); }

ActionRequest const* ActionRequestListCtrlModel::Find(std::uint64_t id) const {
  auto const found = m_store.Actions().find(id);
  return found == m_store.Actions().end() ? nullptr : &found->second;
}

ListText ActionRequestListCtrlModel::CellText(ActionRequest const& request, unsigned column) const {
  if (column == kTitleColumn) return UIText(request.title).Release();
  NullOr<Instant> const deadline = request.Deadline();
  if (deadline.IsNull()) return ListText();
  return FormattedDeadline(*deadline, m_clock(), request.forceRun, true);
}

ListText ActionRequestListCtrlModel::TextByID(std::uint64_t id, unsigned column) const {
  ColumnDefinition(kRequestColumns, column);
  ActionRequest const* const request = Find(id);
  RequireListArgument(request != nullptr, "m_store.HasAction(id)");
  return CellText(*request, column);
}

bool ActionRequestListCtrlModel::Less(unsigned column, unsigned rowA, unsigned rowB) const {
  ColumnDefinition(kRequestColumns, column);
  ActionRequest const* const a = Find((*this)[rowA]);
  ActionRequest const* const b = Find((*this)[rowB]);
  if (column == kDeadlineColumn && a != nullptr && b != nullptr) {
    NullOr<Instant> const deadlineA = a->Deadline();
    if (deadlineA.IsNull()) return false;
    NullOr<Instant> const deadlineB = b->Deadline();
    if (deadlineB.IsNull()) return true;
    return *deadlineA < *deadlineB;
  }
  // A request already gone from the store compares as an empty text.
  ListText const textA = a != nullptr ? CellText(*a, column) : ListText();
  ListText const textB = b != nullptr ? CellText(*b, column) : ListText();
  return CompareUTF8Strings(textA.Ref(), textB.Ref());
}

unsigned ActionRequestListCtrlModel::ImageWidth(unsigned) const { return 16; }

ListText ActionRequestListCtrlModel::EmptyListMessage() const {
  return LocalizedText("There are no pending action requests.");
}

std::uint64_t ActionRequestListCtrlModel::operator[](unsigned row) const {
  RequireListArgument(row < m_rows.size(), "row < RowCount()");
  return m_rows[row];
}

unsigned ActionRequestListCtrlModel::InitialWidth(unsigned column) const {
  return ColumnDefinition(kRequestColumns, column).initialWidth;
}
NullOr<unsigned> ActionRequestListCtrlModel::InitialSortColumn() const { return NullOr<unsigned>(kDeadlineColumn); }
NullOr<unsigned> ActionRequestListCtrlModel::InitialSubSortColumn() const { return NullOr<unsigned>(kTitleColumn); }
bool ActionRequestListCtrlModel::InitialSortAscending() const { return true; }
bool ActionRequestListCtrlModel::InitialSubSortAscending() const { return true; }
bool ActionRequestListCtrlModel::AllowColumnToggling() const { return false; }

void ActionRequestListCtrlModel::Filter() {
  std::vector<std::uint64_t> rows;
  for (auto const& entry : m_store.Actions()) {
    if (m_filter != nullptr && !(*m_filter)(entry.first)) continue;
    rows.push_back(entry.first);
  }
  if (rows == m_rows) return;
  m_rows.swap(rows);
  Changed();
}

void ActionRequestListCtrlModel::ActionsChanged() {
  Filter();
  ColumnsChanged({kTitleColumn, kDeadlineColumn});
}

void ActionRequestListCtrlModel::TimedInvalidate() { ActionsChanged(); }

void ActionRequestListCtrlModel::SetFilter(::Filter<std::uint64_t>* filter) {
  m_filter = filter;
  Filter();
}

void ActionRequestListCtrlModel::SetRead(std::uint64_t id, bool read) {
  if (read) {
    m_read.insert(id);
  } else {
    m_read.erase(id);
  }
}
