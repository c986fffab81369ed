#pragma once
// The offers tab's list: one row per offer of the session's offer store that the user may see,
// with its title and category. Offers whose category marks them as dashboard pages are never
// listed; hidden offers only on request, in the gray text colour. The model is at once the list
// model, the selection (by offer ID), the column settings and the row identity map. Main thread
// only.

#include <cstdint>
#include <vector>

#include <boost/signals2/connection.hpp>

#include "Client/UIChannel/Messages/UIMessageValues.h"
#include "ClientUI/ListCtrlColumnSettingsModel.h"
#include "ClientUI/ListCtrlModel.h"

class OfferStore;
struct Offer;

class OfferListCtrlModel : public DefaultListCtrlModel,
                           public ListCtrlMap<std::uint64_t>,
                           public DefaultListCtrlColumnSettingsModel,
                           public DefaultListCtrlSelectionModel<std::uint64_t> {
 public:
  // The store outlives the model, which only reads it.
  explicit OfferListCtrlModel(OfferStore& store);

  unsigned RowCount() const override { return static_cast<unsigned>(m_rows.size()); }
  unsigned ColumnCount() const override { return 2; }
  ListText Title(unsigned column) const override;
  ListText Text(unsigned row, unsigned column) const override;
  // Gray for a hidden offer; throws NoSuchOfferID for an offer no longer stored.
  ListColor TextColor(unsigned row, unsigned column) const override;
  unsigned ImageWidth(unsigned row) const override;
  ListText EmptyListMessage() const override;
  // The two offers' texts of the column in the UI's text order.
  bool Less(unsigned column, unsigned rowA, unsigned rowB) const override;
  std::uint64_t operator[](unsigned row) const override;

  unsigned InitialWidth(unsigned column) const override;
  NullOr<unsigned> InitialSortColumn() const override;
  NullOr<unsigned> InitialSubSortColumn() const override;
  bool InitialSortAscending() const override;
  bool InitialSubSortAscending() const override;
  bool AllowColumnToggling() const override;

  // Column 0 the title, column 1 the category.
  ListText TextByID(std::uint64_t id, unsigned column) const;

  // Rebuilds the rows; Changed only when they differ.
  void Filter();
  void OffersChanged();
  // Not owned: the offers tab owns the search filter and replaces it on every search. The old
  // filter's refilter signal no longer rebuilds the rows; null lists every offer.
  void SetFilter(::Filter<std::uint64_t>* filter);
  void ToggleHiddenOffers();
  bool HidesHiddenOffers() const { return m_hideHiddenOffers; }

 private:
  // An ID the store does not hold is a requirement failure.
  Offer const& Entry(std::uint64_t id) const;
  UIText const& Cell(std::uint64_t id, unsigned column) const;

  OfferStore const& m_store;
  bool m_hideHiddenOffers = true;
  std::vector<std::uint64_t> m_rows;
  ::Filter<std::uint64_t>* m_filter = nullptr;
  boost::signals2::scoped_connection m_filterConnection;
  boost::signals2::scoped_connection m_storeConnection;
};
