#include "ClientUI/Models/OfferListCtrlModel.h"

#include <string_view>

#include "ClientUI/LocalizedText.h"
#include "ClientUI/Models/ListColumnDefinitions.h"
#include "ClientUI/Stores/OfferStore.h"
#include "ClientUI/TextOrder.h"

namespace {

constexpr ListColumnDefinition kOfferColumns[] = {{"Title", 597}, {"Category", 150}};

// The category of an offer that is a dashboard page; a byte prefix, so "Dashboard:" is listed.
constexpr std::string_view kDashboardCategory = "dashboard:";

bool IsDashboardPage(Offer const& offer) { return AsStringView(offer.Category.Ref()).starts_with(kDashboardCategory); }

}  // namespace

OfferListCtrlModel::OfferListCtrlModel(OfferStore& store)
    : DefaultListCtrlSelectionModel<std::uint64_t>(*this, *this), m_store(store) {
  m_storeConnection = store.Changed.connect([this] { OffersChanged(); });
  Filter();
}

ListText OfferListCtrlModel::Title(unsigned column) const { return LocalizedText(ColumnDefinition(kOfferColumns, column).title); }

ListText OfferListCtrlModel::Text(unsigned row, unsigned column) const { return TextByID((*this)[row], column); }

Offer const& OfferListCtrlModel::Entry(std::uint64_t id) const {
  auto const found = m_store.Offers().find(id);
  RequireListArgument(found != m_store.Offers().end(), "m_store.HasOffer(id)");
  return found->second;
}

UIText const& OfferListCtrlModel::Cell(std::uint64_t id, unsigned column) const {
  ColumnDefinition(kOfferColumns, column);
  Offer const& offer = Entry(id);
  return column == 0 ? offer.Title : offer.Category;
}

ListText OfferListCtrlModel::TextByID(std::uint64_t id, unsigned column) const { return UIText(Cell(id, column)).Release(); }

bool OfferListCtrlModel::Less(unsigned column, unsigned rowA, unsigned rowB) const {
  return CompareUTF8Strings(Cell((*this)[rowA], column), Cell((*this)[rowB], column));
}


ListColor OfferListCtrlModel::TextColor(unsigned row, unsigned) const {
  return GetSysColor(m_store.GetOffer((*this)[row]).Hidden ? kGrayTextColor : kWindowTextColor);
}

unsigned OfferListCtrlModel::ImageWidth(unsigned) const { return 16; }

ListText OfferListCtrlModel::EmptyListMessage() const {
  return LocalizedText(m_store.Offers().empty() ? "There are no Offers available at this time."
                                                : "No Offers contain the current search text.");
}

std::uint64_t OfferListCtrlModel::operator[](unsigned row) const {
  RequireListArgument(row < m_rows.size(), "row < RowCount()");
  return m_rows[row];
}

unsigned OfferListCtrlModel::InitialWidth(unsigned column) const { return ColumnDefinition(kOfferColumns, column).initialWidth; }
NullOr<unsigned> OfferListCtrlModel::InitialSortColumn() const { return NullOr<unsigned>(1u); }
NullOr<unsigned> OfferListCtrlModel::InitialSubSortColumn() const { return NullOr<unsigned>(0u); }
bool OfferListCtrlModel::InitialSortAscending() const { return false; }
bool OfferListCtrlModel::InitialSubSortAscending() const { return false; }
bool OfferListCtrlModel::AllowColumnToggling() const { return false; }

void OfferListCtrlModel::Filter() {
  std::vector<std::uint64_t> rows;
  for (auto const& [id, offer] : m_store.Offers()) {
    if (m_hideHiddenOffers && offer.Hidden) continue;
    if (m_filter != nullptr && !(*m_filter)(id)) continue;
    if (IsDashboardPage(offer)) continue;
    rows.push_back(id);
  }
  if (rows == m_rows) return;
  m_rows.swap(rows);
  Changed();
}

void OfferListCtrlModel::OffersChanged() {
  Filter();
  ColumnsChanged({0, 1});
}

void OfferListCtrlModel::SetFilter(::Filter<std::uint64_t>* filter) {
  m_filterConnection.disconnect();
  if (filter != nullptr) m_filterConnection = filter->RefilterSignal.connect([this] { Filter(); });
  m_filter = filter;
  Filter();
}

void OfferListCtrlModel::ToggleHiddenOffers() {
  m_hideHiddenOffers = !m_hideHiddenOffers;
  Filter();
}
