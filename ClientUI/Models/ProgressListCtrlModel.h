#pragma once
// The progress tab's list: one row per entry of the session's progress store that the selected
// history mode shows, with the action's title, category and status text, and, while history
// columns are shown (a history mode or technician mode), its issuer, creation time and last
// activity time. The model is at once the list model, the selection (by progress key), the
// column settings and the row identity map. Main thread only.

#include <array>
#include <vector>

#include <boost/signals2/connection.hpp>

#include "Client/UIChannel/Messages/ProgressMessages.h"
#include "ClientUI/ListCtrlColumnSettingsModel.h"
#include "ClientUI/ListCtrlModel.h"

class ProgressStore;
struct ProgressInfo;

// Passes the keys the store holds and shows in its selected mode; fires its refilter signal on
// every change of the store.
class HistoryModeFilter : public Filter<ProgressID> {
 public:
  explicit HistoryModeFilter(ProgressStore& store);
  bool operator()(ProgressID const& id) const override;

 private:
  ProgressStore const& m_store;
};

class ProgressListCtrlModel : public DefaultListCtrlModel,
                              public ListCtrlMap<ProgressID>,
                              public DefaultListCtrlColumnSettingsModel,
                              public DefaultListCtrlSelectionModel<ProgressID> {
 public:
  // The store outlives the model, which only reads it.
  explicit ProgressListCtrlModel(ProgressStore& store);

  unsigned RowCount() const override { return static_cast<unsigned>(m_rows.size()); }
  unsigned ColumnCount() const override { return 6; }
  ListText Title(unsigned column) const override;
  ListText Text(unsigned row, unsigned column) const override;
  unsigned ImageWidth(unsigned row) const override;
  ListText EmptyListMessage() const override;
  // The two times by time, an entry with a time first; every other column by its text.
  bool Less(unsigned column, unsigned rowA, unsigned rowB) const override;
  ProgressID operator[](unsigned row) const override;

  // The first three columns always; the history columns while they are shown.
  bool GetVisible(unsigned column) const override;
  unsigned InitialWidth(unsigned column) const override;
  NullOr<unsigned> InitialSortColumn() const override;
  NullOr<unsigned> InitialSubSortColumn() const override;
  bool InitialSortAscending() const override;
  bool InitialSubSortAscending() const override;
  bool AllowColumnToggling() const override;

  ListText TextByID(ProgressID const& id, unsigned column) const;
  // The status column; throws NoSuchProgressID for a key the store does not hold.
  ListText GetProgressText(ProgressID const& id) const;
  // "{downloaded} of {toDownload} downloaded... ({percent}%)" with both counts; with a total of
  // 0 the same without the percentage; without either count the wait for the download; with
  // only one of them nothing.
  static ListText DownloadProgressString(UIActionStatus const& status);

  // Rebuilds the rows; Changed only when they differ.
  void Filter();
  void ProgressChanged();
  // Tells the views when the history columns appeared or went.
  void UpdateColumnModel();

 private:
  ProgressInfo const* Find(ProgressID const& id) const;
  // A key the store does not hold is a requirement failure.
  ProgressInfo const& Entry(ProgressID const& id) const;
  static ListText CellText(ProgressInfo const& info, unsigned column);
  static ListText StatusText(UIActionStatus const& status);

  // What Less compares of one entry in one column: a text, or for the two time columns a time.
  struct SortKey {
    CopiedUString<UTF8> text;
    bool hasTime = false;
    Instant time{0};
  };
  SortKey const& SortKeyOf(unsigned row, unsigned column) const;
  void ForgetSortKeys();

  ProgressStore const& m_store;
  HistoryModeFilter m_filter;
  std::vector<ProgressID> m_rows;
  bool m_showHistoryColumns = false;
  // Per column, per row; empty until a comparison asks, emptied at every change of the store.
  mutable std::array<std::vector<SortKey>, 6> m_sortKeys;
  std::vector<boost::signals2::scoped_connection> m_connections;
};
