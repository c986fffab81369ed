#include "ClientUI/MainWindow/OffersTab.h"

#include <boost/bind/bind.hpp>

#include "ClientUI/ClientUISession.h"
#include "ClientUI/LocalizedStrings.h"
#include "ClientUI/MainWindow/ClientUITabs.h"
#include "ClientUI/MainWindow/MainDialogController.h"
#include "ClientUI/MainWindow/MainWindowHost.h"
#include "ClientUI/TakeOffer.h"
#include "Network/URL/FileURL/FileURL.h"
#include "Strings/CaseMapping.h"
#include "Strings/StringOperations.h"

namespace {

std::string OffersText(UStringRef<UTF8> const& text) { return std::string(AsStringView(text)); }

std::string OffersLower(UStringRef<UTF8> const& text) { return OffersText(ToLower(text).Ref()); }

}  // namespace

ClientSearchFilter::ClientSearchFilter(OfferStore& store, std::string const& text)
    : m_store(store), m_text(OffersLower(UTF8Ref(text))) {
  RefilterOnSignalForSource(store.Changed, &store);
}

bool ClientSearchFilter::operator()(std::uint64_t const& id) const {
  if (!m_store.HasOffer(id)) return false;
  Offer const& offer = m_store.GetOffer(id);
  if (OffersLower(offer.Title.Ref()).find(m_text) != std::string::npos) return true;
  return OffersLower(offer.Category.Ref()).find(m_text) != std::string::npos;
}

COffersTab::COffersTab(ClientUISession& session, MainWindowHost& host, MainDialogController& controller)
    : m_session(session), m_host(host), m_controller(controller), m_model(session.Offers()) {}

bool COffersTab::OnInitDialog() {
  m_controller.ToggleOffersTabButtons(false);
  // Bound to this trackable tab, so the connections end with it.
  m_model.SelectionChangedSignal.connect(boost::bind(&COffersTab::SelectionChanged, this));
  OfferStore& store = m_session.Offers();
  store.Changed.connect(boost::bind(&COffersTab::OfferDescriptionAvailable, this));
  store.Changed.connect(boost::bind(&COffersTab::AnnounceNewOffers, this));
  BeforeNavigate.connect(boost::bind(&COffersTab::OnBeforeNavigate, this, boost::placeholders::_1));
  m_controller.InitOffersTab(*this, OffersText(LocalizedStrings::SearchCaption().Ref()));
  ShowNoSelectionPage();
  return true;
}

std::set<std::uint64_t> COffersTab::SelectedOffers() const {
  std::set<std::uint64_t> selected;
  for (unsigned row = 0, count = m_model.RowCount(); row < count; ++row) {
    if (m_model.IsSelected(row)) selected.insert(m_model[row]);
  }
  return selected;
}

void COffersTab::SelectionChanged() {
  m_awaitingDescription = false;
  std::set<std::uint64_t> const selected = SelectedOffers();
  if (selected.empty()) {
    m_controller.ToggleOffersTabButtons(false);
    ShowNoSelectionPage();
    return;
  }
  m_controller.ToggleOffersTabButtons(true);
  if (selected.size() != 1) return;
  Offer const& offer = m_session.Offers().GetOffer(*selected.begin());
  m_currentOffer = offer.ID;
  if (offer.URL.empty()) {
    m_awaitingDescription = true;
    RequestOfferDescription(m_session.Writer(), offer.ID);
  } else {
    Navigate(OffersText(offer.URL.Ref()));
  }
}

void COffersTab::OfferDescriptionAvailable() {
  if (!m_awaitingDescription) return;
  OfferStore const& store = m_session.Offers();
  if (!store.HasOffer(m_currentOffer)) return;
  Offer const& offer = store.GetOffer(m_currentOffer);
  if (offer.URL.empty()) return;
  m_awaitingDescription = false;
  Navigate(OffersText(offer.URL.Ref()));
}

void COffersTab::AnnounceNewOffers() {
  OfferStore& store = m_session.Offers();
  if (!m_session.SelfServiceApp().IsNull() || store.OffersToAnnounce().empty()) return;
  std::string text;
  for (std::uint64_t const id : store.OffersToAnnounce()) {
    text += OffersText(store.GetOffer(id).Title.Ref());
    text += "\r\n";
  }
  std::string const title = OffersText(LocalizedStrings::AnnounceOffers(store.OffersToAnnounce().size()).Ref());
  if (m_host.ShowingMainDialog()) store.ClearOffersToAnnounce();
  m_host.DisplayPopup(title, text);
}

bool COffersTab::OnBeforeNavigate(std::string const& url) {
  if (!StartsWithIgnoringCase(UTF8Ref(url), UTF8Ref(c_cidPrefix))) return false;
  if (!m_session.Offers().HasOffer(m_currentOffer)) return false;
  TakeOffer(m_session.Writer(), m_currentOffer, m_session);
  return true;
}

void COffersTab::OnEnChangeSearchbox() {
  auto filter = std::make_unique<ClientSearchFilter>(m_session.Offers(), m_controller.GetOfferSearchText());
  m_model.SetFilter(filter.get());
  m_filter = std::move(filter);
}

void COffersTab::OnCheckToggleHidden() { m_model.ToggleHiddenOffers(); }

void COffersTab::OnBnClickedHideOffers() {
  std::set<std::uint64_t> const selected = SelectedOffers();
  for (std::uint64_t const id : selected) HideOffer(m_session.Writer(), id);
  m_session.Offers().HideOffers(selected);
}

void COffersTab::OnBnClickedAcceptOffers() {
  // Accepting takes the offer out of the store, and so out of the selection.
  std::set<std::uint64_t> const selected = SelectedOffers();
  for (std::uint64_t const id : selected) TakeOffer(m_session.Writer(), id, m_session);
}

void COffersTab::ShowNoSelectionPage() {
  Navigate(OffersText(MacintoshPlatform::MakeFileURL(m_session.NoSelectionPage()).UText()));
}
