#pragma once
// The action request dialog's list: one row per pending request of the session's action request
// store, with its title and the time left until its deadline. The model is at once the list
// model, the selection (by action ID), the column settings and the row identity map. Sorted by
// deadline first: the nearest deadline on top, requests without one at the bottom, equal
// deadlines in title order. Main thread only.

#include <cstdint>
#include <set>
#include <vector>

#include <boost/signals2/connection.hpp>
#include <boost/signals2/signal.hpp>

#include "ClientUI/ListCtrlColumnSettingsModel.h"
#include "ClientUI/ListCtrlModel.h"
#include "ClientUI/Stores/UIClock.h"

class ActionRequestStore;
struct ActionRequest;

class ActionRequestListCtrlModel : public DefaultListCtrlModel,
                                   public ListCtrlMap<std::uint64_t>,
                                   public DefaultListCtrlColumnSettingsModel,
                                   public DefaultListCtrlSelectionModel<std::uint64_t> {
 public:
  // The store outlives the model, which only reads it. The clock gives the "now" of the
  // deadline texts; the application hands over the session's.
  explicit ActionRequestListCtrlModel(ActionRequestStore& store, UIClock clock = SystemUIClock());

  // For whoever changes what the dialog model shows besides the store (the dialog model
  // recomputes on it); this model never emits it.
  boost::signals2::signal<void()> RecomputeSignal;

  unsigned RowCount() const override { return static_cast<unsigned>(m_rows.size()); }
  unsigned ColumnCount() const override { return 2; }
  ListText Title(unsigned column) const override;
  ListText Text(unsigned row, unsigned column) const override;
  unsigned ImageWidth(unsigned row) const override;
  ListText EmptyListMessage() const override;
  // Column 1 by deadline instant, a request with a deadline before one without; column 0, and
  // column 1 for a request gone from the store, by text. Never raises for a gone request.
  bool Less(unsigned column, unsigned rowA, unsigned rowB) const override;
  std::uint64_t operator[](unsigned row) const override;

  unsigned InitialWidth(unsigned column) const override;
  NullOr<unsigned> InitialSortColumn() const override;
  NullOr<unsigned> InitialSubSortColumn() const override;
  bool InitialSortAscending() const override;
  bool InitialSubSortAscending() const override;
  bool AllowColumnToggling() const override;

  // Column 0 the title, column 1 the deadline text (empty without a deadline). A column beyond
  // 1 or an ID the store does not hold is a requirement failure.
  ListText TextByID(std::uint64_t id, unsigned column) const;

  // Rebuilds the rows; Changed only when they differ.
  void Filter();
  // Filter, then both columns changed: the texts are reloaded and the deadline order refreshed.
  void ActionsChanged();
  // The dialog model's timer: the deadline texts count down without a store change.
  void TimedInvalidate();
  // Not owned; null lists every pending request. Its refilter signal is not followed.
  void SetFilter(::Filter<std::uint64_t>* filter);

  // The requests the dialog has shown to the user.
  void SetRead(std::uint64_t id, bool read);
  bool IsRead(std::uint64_t id) const { return m_read.count(id) != 0; }

 private:
  ActionRequest const* Find(std::uint64_t id) const;
  ListText CellText(ActionRequest const& request, unsigned column) const;

  ActionRequestStore const& m_store;
  UIClock m_clock;
  std::vector<std::uint64_t> m_rows;
  ::Filter<std::uint64_t>* m_filter = nullptr;
  std::set<std::uint64_t> m_read;
  boost::signals2::scoped_connection m_storeConnection;
};
