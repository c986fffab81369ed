#include "ClientUI/Models/ProgressListCtrlModel.h"

#include <cstdint>
#include <string_view>

#include "ClientUI/ActionResults.h"
#include "ClientUI/LocalizedText.h"
#include "ClientUI/Models/ListColumnDefinitions.h"
#include "ClientUI/Stores/ProgressStore.h"
#include "ClientUI/TextOrder.h"
#include "Strings/FormattedValues.h"

namespace {

enum : unsigned { kTitle = 0, kCategory, kStatus, kIssuer, kCreationTime, kLastActiveTime };

constexpr ListColumnDefinition kProgressColumns[] = {{"Title", 397},         {"Category", 125},
                                             {"Status", 225},        {"Action Issuer", 120},
                                             {"Action Creation Time", 120}, {"Last Active Time", 120}};

// The two action states whose short status is "Pending Downloads": their status text is the
// download's progress.
bool IsPendingDownloads(std::int8_t state) { return state == 6 || state == 26; }

ListText TimeText(NullOr<TimeObject> const& time) {
  return time.IsNull() ? ListText() : MacintoshPlatform::FormattedLocalTime(static_cast<Instant>(*time));
}

NullOr<TimeObject> const& ColumnTime(ProgressInfo const& info, unsigned column) {
  return column == kCreationTime ? info.IssuedTime : info.LastChange;
}

}  // namespace

HistoryModeFilter::HistoryModeFilter(ProgressStore& store) : m_store(store) {
  RefilterOnSignalForSource(store.Changed, &store);
}

bool HistoryModeFilter::operator()(ProgressID const& id) const {
  return m_store.InProgress(id) && m_store.ShowForCurrentMode(m_store.GetProgress(id));
}

ProgressListCtrlModel::ProgressListCtrlModel(ProgressStore& store)
    : DefaultListCtrlSelectionModel<ProgressID>(*this, *this),
      m_store(store),
      m_filter(store),
      m_showHistoryColumns(store.ShowHistoryColumns()) {
  m_connections.emplace_back(store.Changed.connect([this] { ProgressChanged(); }));
  m_connections.emplace_back(store.Changed.connect([this] { UpdateColumnModel(); }));
  m_connections.emplace_back(store.TechnicianChanged.connect([this](bool) { UpdateColumnModel(); }));
  Filter();
}

ListText ProgressListCtrlModel::Title(unsigned column) const {
  return LocalizedText(ColumnDefinition(kProgressColumns, column).title);
}

ListText ProgressListCtrlModel::Text(unsigned row, unsigned column) const { return TextByID((*this)[row], column); }

ProgressInfo const* ProgressListCtrlModel::Find(ProgressID const& id) const {
  ProgressStore::Entries const& entries = m_store.All();
  auto const found = entries.lower_bound(id);
  return found != entries.end() && found->first == id ? &found->second : nullptr;
}

ProgressInfo const& ProgressListCtrlModel::Entry(ProgressID const& id) const {
  ProgressInfo const* const info = Find(id);
  RequireListArgument(info != nullptr, "m_store.InProgress(id)");
  return *info;
}

ListText ProgressListCtrlModel::TextByID(ProgressID const& id, unsigned column) const {
  ColumnDefinition(kProgressColumns, column);
  return CellText(Entry(id), column);
}

ListText ProgressListCtrlModel::CellText(ProgressInfo const& info, unsigned column) {
  switch (column) {
    case kTitle:
      return UIText(info.Title).Release();
    case kCategory:
      return UIText(info.Category).Release();
    case kStatus:
      return StatusText(info.Status);
    case kIssuer:
      return info.Issuer.IsNull() ? ListText() : UIText(*info.Issuer).Release();
    default:
      return TimeText(ColumnTime(info, column));
  }
}

ListText ProgressListCtrlModel::GetProgressText(ProgressID const& id) const {
  return StatusText(m_store.GetProgress(id).Status);
}

ListText ProgressListCtrlModel::StatusText(UIActionStatus const& status) {
  if (!status.actionStateString.IsNull()) {
    ActionResultTag const tag(ConstData(std::string_view(*status.actionStateString)), false);
    if (!IsPendingDownloads(tag.GetState())) return GetClientActionResultString(ActionResult(tag), status.maxRetryCount);
    return DownloadProgressString(status);
  }
  if (status.bytesDownloaded.IsNull()) return LocalizedText("Waiting for processing...");
  return DownloadProgressString(status);
}

ListText ProgressListCtrlModel::DownloadProgressString(UIActionStatus const& status) {
  bool const hasDownloaded = !status.bytesDownloaded.IsNull();
  bool const hasTotal = !status.bytesToDownload.IsNull();
  if (!hasDownloaded && !hasTotal) return LocalizedText("Waiting for download to become available...");
  if (!hasDownloaded || !hasTotal) return ListText();
  std::uint64_t const downloaded = *status.bytesDownloaded;
  std::uint64_t const total = *status.bytesToDownload;
  ListText const downloadedText = FormattedBytes(downloaded);
  ListText const totalText = FormattedBytes(total);
  // A total of 0 has no share to show.
  if (total == 0) return LocalizedText("{downloaded} of {toDownload} downloaded...", {downloadedText, totalText});
  FormattedObject const percent(static_cast<unsigned long long>(downloaded * 100 / total));
  return LocalizedText("{downloaded} of {toDownload} downloaded... ({percent}%)", {downloadedText, totalText, percent});
}

unsigned ProgressListCtrlModel::ImageWidth(unsigned) const { return 16; }

ListText ProgressListCtrlModel::EmptyListMessage() const { return LocalizedText("No actions have been taken yet."); }

bool ProgressListCtrlModel::Less(unsigned column, unsigned rowA, unsigned rowB) const {
  ColumnDefinition(kProgressColumns, column);
  SortKey const& a = SortKeyOf(rowA, column);
  SortKey const& b = SortKeyOf(rowB, column);
  if (column == kCreationTime || column == kLastActiveTime) {
    if (!a.hasTime) return false;
    if (!b.hasTime) return true;
    return a.time < b.time;
  }
  return CompareUTF8Strings(a.text, b.text);
}

// A sort asks for the same entries' texts many times over: each column's keys are read once, in
// row order, from the first comparison on until the store changes.
ProgressListCtrlModel::SortKey const& ProgressListCtrlModel::SortKeyOf(unsigned row, unsigned column) const {
  RequireListArgument(row < m_rows.size(), "row < RowCount()");
  std::vector<SortKey>& keys = m_sortKeys[column];
  if (keys.empty()) {
    keys.reserve(m_rows.size());
    for (ProgressID const& id : m_rows) {
      ProgressInfo const& info = Entry(id);
      SortKey key;
      if (column == kCreationTime || column == kLastActiveTime) {
        NullOr<TimeObject> const& time = ColumnTime(info, column);
        key.hasTime = !time.IsNull();
        if (key.hasTime) key.time = static_cast<Instant>(*time);
      } else if (column == kTitle) {
        key.text = info.Title;
      } else if (column == kCategory) {
        key.text = info.Category;
      } else {
        key.text = CellText(info, column);
      }
      keys.push_back(std::move(key));
    }
  }
  return keys[row];
}

void ProgressListCtrlModel::ForgetSortKeys() {
  for (std::vector<SortKey>& keys : m_sortKeys) keys.clear();
}

ProgressID ProgressListCtrlModel::operator[](unsigned row) const {
  RequireListArgument(row < m_rows.size(), "row < RowCount()");
  return m_rows[row];
}

bool ProgressListCtrlModel::GetVisible(unsigned column) const {
  ColumnDefinition(kProgressColumns, column);
  return column <= kStatus || m_showHistoryColumns;
}

unsigned ProgressListCtrlModel::InitialWidth(unsigned column) const {
  return ColumnDefinition(kProgressColumns, column).initialWidth;
}

NullOr<unsigned> ProgressListCtrlModel::InitialSortColumn() const {
  return NullOr<unsigned>(m_showHistoryColumns ? unsigned(kLastActiveTime) : unsigned(kCategory));
}

NullOr<unsigned> ProgressListCtrlModel::InitialSubSortColumn() const {
  return NullOr<unsigned>(m_showHistoryColumns ? unsigned(kStatus) : unsigned(kTitle));
}

bool ProgressListCtrlModel::InitialSortAscending() const { return false; }
bool ProgressListCtrlModel::InitialSubSortAscending() const { return false; }
bool ProgressListCtrlModel::AllowColumnToggling() const { return false; }

void ProgressListCtrlModel::Filter() {
  std::vector<ProgressID> rows;
  for (auto const& [key, info] : m_store.All()) {
    if (m_filter(key)) rows.push_back(key);
  }
  if (rows == m_rows) return;
  m_rows.swap(rows);
  ForgetSortKeys();
  Changed();
}

void ProgressListCtrlModel::ProgressChanged() {
  ForgetSortKeys();
  Filter();
  ColumnsChanged({kTitle, kCategory, kStatus, kIssuer, kCreationTime, kLastActiveTime});
}

void ProgressListCtrlModel::UpdateColumnModel() {
  bool const show = m_store.ShowHistoryColumns();
  if (show == m_showHistoryColumns) return;
  m_showHistoryColumns = show;
  SettingsChanged();
}
