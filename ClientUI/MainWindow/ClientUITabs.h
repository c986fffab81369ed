#pragma once
// Which pages the main window has, in which order, and which one shows: Offers (without a
// self-service program), Progress (unless hidden), one web page per dashboard found at start
// (where dashboards are allowed) and the technician page while technician mode is on. It also
// follows the links of the pages: "cid:" asks the agent to rebuild the page (one request per tab
// until its page comes back), "takeoffer:" accepts an offer, "gototab:" selects a page by its ID.
// Prefixes are compared without ASCII case, IDs exactly. A page the dashboard store announces
// for a dashboard without a page is passed over (and logged to the agent once per dashboard).
// Main thread only.

#include <cstddef>
#include <deque>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>

#include <boost/signals2/connection.hpp>

#include "ClientUI/DashboardStore.h"
#include "ClientUI/MainWindow/OffersTab.h"
#include "ClientUI/MainWindow/ProgressTab.h"
#include "ClientUI/MainWindow/TabItem.h"
#include "Core/Exceptions/Exceptions.h"

class ClientUISession;
class MainDialogController;
class MainWindowHost;

class NoSuchTabID : public DebuggableException {};
class DashboardNotYetCreated : public DebuggableException {};

inline constexpr char c_cidPrefix[] = "cid:";
inline constexpr char c_offerPrefix[] = "takeoffer:";
inline constexpr char c_gotoTabPrefix[] = "gototab:";
inline constexpr char kOffersTabID[] = "Offers";
inline constexpr char kProgressTabID[] = "Progress";
inline constexpr char kDashboardReloadLink[] = "cid:load?page=_dashboard.html";
inline constexpr char kTechnicianReloadLink[] = "cid:load?page=_technician.html";

class ClientUITabs {
 public:
  ClientUITabs(ClientUISession& session, MainWindowHost& host, MainDialogController& controller);
  ~ClientUITabs();
  ClientUITabs(ClientUITabs const&) = delete;
  ClientUITabs& operator=(ClientUITabs const&) = delete;

  // Once, from the window's OnInitDialog.
  void Initialize();
  // NoSuchTabID when no page has the ID.
  void SetActiveTab(std::string const& id);
  std::size_t IndexFromID(std::string const& id) const;
  void RemoveTab(std::string const& id);
  TabItem& CreateDashboardTab(ClientDashboard const& dashboard);
  // DashboardNotYetCreated when the dashboard has no page.
  void LoadDashboardHTML(ClientDashboard const& dashboard);
  void OnDashboardStoreChange(ClientDashboard const& dashboard);
  void ToggleTechnicianMode();
  void EnableTechnicianMode(ClientDashboard const& technician);
  void CloseToTray();
  void RefeshCurrentTab();
  bool OnBeforeNavigate(std::string const& url, std::string const& tabId);
  void SendPageReloadRequest(std::string const& href, std::string const& tabId);
  void Disconnect();

  std::deque<std::string> const& TabIDs() const { return m_ids; }
  TabItemVector const& Items() const { return m_items; }
  COffersTab& OffersTab() { return m_offers; }
  CProgressTab& ProgressTab() { return m_progress; }
  bool DashboardsAllowed() const;

 private:
  boost::signals2::connection m_dashboardConnection;
  TabItemVector m_items;
  COffersTab m_offers;
  CProgressTab m_progress;
  ClientUISession& m_session;
  MainWindowHost& m_host;
  MainDialogController& m_controller;
  std::deque<std::string> m_ids;
  std::map<std::string, std::pair<std::shared_ptr<TabItem>, boost::signals2::connection>> m_dashboardTabs;
  // The dashboards whose page came without a page to show it in, already logged.
  std::set<std::string> m_loggedWithoutTab;
};
