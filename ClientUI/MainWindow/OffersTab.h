#pragma once
// The Offers page of the main window: the offers the agent made to the user, searchable, with
// hidden ones on request, hidden or accepted in a group, and the description page of the one
// offer selected alone beside the list. Newly announced offers are told in the popup notice
// until the window shows. Main thread only.

#include <cstdint>
#include <memory>
#include <set>
#include <string>

#include <boost/signals2/trackable.hpp>

#include "ClientUI/ListCtrlModel.h"
#include "ClientUI/MainWindow/TabItem.h"
#include "ClientUI/Models/OfferListCtrlModel.h"

class ClientUISession;
class MainDialogController;
class MainWindowHost;
class OfferStore;

// Passes the offers whose title or category, lower-cased, holds the lower-cased search text; an
// empty text passes every offer still stored. Asks for a refilter at every change of the store.
class ClientSearchFilter : public Filter<std::uint64_t> {
 public:
  ClientSearchFilter(OfferStore& store, std::string const& text);
  bool operator()(std::uint64_t const& id) const override;

 private:
  OfferStore const& m_store;
  std::string m_text;
};

class COffersTab : public TabItem, public boost::signals2::trackable {
 public:
  COffersTab(ClientUISession& session, MainWindowHost& host, MainDialogController& controller);

  bool OnInitDialog();
  // The list's selection changed.
  void SelectionChanged();
  // Both at every change of the offer store, in this order.
  void OfferDescriptionAvailable();
  void AnnounceNewOffers();
  // A "cid:" link accepts the offer shown, while the store still holds it.
  bool OnBeforeNavigate(std::string const& url);
  void OnEnChangeSearchbox();
  void OnCheckToggleHidden();
  void OnBnClickedHideOffers();
  void OnBnClickedAcceptOffers();
  void ShowNoSelectionPage();

  OfferListCtrlModel& Model() { return m_model; }
  // The offers selected, in ascending order.
  std::set<std::uint64_t> SelectedOffers() const;
  std::uint64_t CurrentOffer() const { return m_currentOffer; }
  bool AwaitingDescription() const { return m_awaitingDescription; }

 private:
  ClientUISession& m_session;
  MainWindowHost& m_host;
  MainDialogController& m_controller;
  OfferListCtrlModel m_model;
  std::uint64_t m_currentOffer = 0;
  bool m_awaitingDescription = false;
  std::unique_ptr<ClientSearchFilter> m_filter;
};
