#include "ClientUI/MainWindow/ClientUITabs.h"

#include <algorithm>

#include "Client/UIChannel/Messages/UIToClientMessages.h"
#include "ClientUI/ClientUISession.h"
#include "ClientUI/LocalizedStrings.h"
#include "ClientUI/LocalizedText.h"
#include "ClientUI/MainWindow/MainDialogController.h"
#include "ClientUI/PlatformString.h"
#include "ClientUI/Stores/RequestHistory.h"
#include "ClientUI/Stores/StoreErrors.h"
#include "ClientUI/TakeOffer.h"
#include "Core/Ascii/AsciiNumerals.h"
#include "Strings/StringOperations.h"

namespace {

std::string TabsText(UStringRef<UTF8> const& text) { return std::string(AsStringView(text)); }

bool TabsStartsWith(std::string const& url, char const* prefix) {
  return StartsWithIgnoringCase(UTF8Ref(url), UTF8Ref(prefix));
}

}  // namespace

ClientUITabs::ClientUITabs(ClientUISession& session, MainWindowHost& host, MainDialogController& controller)
    : m_items(controller),
      m_offers(session, host, controller),
      m_progress(session.Progress(), session.Writer(), host, controller),
      m_session(session),
      m_host(host),
      m_controller(controller) {}

ClientUITabs::~ClientUITabs() { Disconnect(); }

bool ClientUITabs::DashboardsAllowed() const {
  return m_session.SelfServiceApp().IsNull() || m_session.SelfServiceMode() == 0;
}

void ClientUITabs::Initialize() {
  m_controller.InitTabs();
  m_offers.OnInitDialog();
  m_progress.OnInitDialog();
  std::string firstID;
  if (m_session.SelfServiceApp().IsNull()) {
    m_items.AppendItem(TabsText(LocalizedStrings::Offers().Ref()), m_offers);
    m_ids.emplace_back(kOffersTabID);
    if (firstID.empty()) firstID = kOffersTabID;
  }
  if (!m_session.HideProgressTab()) {
    m_items.AppendItem(TabsText(LocalizedStrings::Progress().Ref()), m_progress);
    m_ids.emplace_back(kProgressTabID);
    if (firstID.empty()) firstID = kProgressTabID;
  }
  if (DashboardsAllowed()) {
    DashboardStore& store = m_session.Dashboards();
    auto const add = [&](ClientDashboard const& dashboard) {
      TabItem& item = CreateDashboardTab(dashboard);
      m_items.AppendItem(TabsText(MacintoshPlatform::MakePlatformString(dashboard.displayName.Ref()).Ref()), item);
      m_ids.emplace_back(TabsText(dashboard.id.Ref()));
      if (firstID.empty()) firstID = m_ids.back();
    };
    if (!store.LegacyDashboard().IsNull()) add(*store.LegacyDashboard());
    for (ClientDashboard const& dashboard : store.FolderDashboards()) add(dashboard);
    m_dashboardConnection =
        store.Changed.connect([this](ClientDashboard const& dashboard) { OnDashboardStoreChange(dashboard); });
  }
  NullOr<UIText> const& initial = m_session.InitialTab();
  if (!initial.IsNull()) {
    try {
      m_items.SetActiveItem(IndexFromID(TabsText(initial->Ref())));
      return;
    } catch (NoSuchTabID const&) {
    }
  }
  if (!firstID.empty()) m_items.SetActiveItem(IndexFromID(firstID));
}

void ClientUITabs::SetActiveTab(std::string const& id) { m_items.SetActiveItem(IndexFromID(id)); }

std::size_t ClientUITabs::IndexFromID(std::string const& id) const {
  auto const found = std::find(m_ids.begin(), m_ids.end(), id);
  if (found == m_ids.end()) throw NoSuchTabID();
  return static_cast<std::size_t>(found - m_ids.begin());
}

void ClientUITabs::RemoveTab(std::string const& id) {
  std::size_t const index = IndexFromID(id);
  m_items.DeleteItem(index);
  m_ids.erase(m_ids.begin() + static_cast<std::ptrdiff_t>(index));
  auto const found = m_dashboardTabs.find(id);
  if (found != m_dashboardTabs.end()) {
    found->second.second.disconnect();
    m_dashboardTabs.erase(found);
  }
}

TabItem& ClientUITabs::CreateDashboardTab(ClientDashboard const& dashboard) {
  auto item = std::make_shared<TabItem>();
  m_controller.CreateDashboard(*item);
  std::string const id = TabsText(dashboard.id.Ref());
  boost::signals2::connection connection =
      item->BeforeNavigate.connect([this, id](std::string const& url) { return OnBeforeNavigate(url, id); });
  auto& entry = m_dashboardTabs[id];
  entry.second.disconnect();
  entry = std::make_pair(item, connection);
  LoadDashboardHTML(dashboard);
  return *item;
}

void ClientUITabs::LoadDashboardHTML(ClientDashboard const& dashboard) {
  auto const found = m_dashboardTabs.find(TabsText(dashboard.id.Ref()));
  if (found == m_dashboardTabs.end()) throw DashboardNotYetCreated();
  found->second.first->Navigate(TabsText(dashboard.pageURL.Ref()));
}

void ClientUITabs::OnDashboardStoreChange(ClientDashboard const& dashboard) {
  std::string const id = TabsText(dashboard.id.Ref());
  if (m_dashboardTabs.count(id) == 0) {
    // The technician page after its tab closed, or a legacy page that came after start: no page
    // shows it, and the rest of the tick must still run.
    if (m_loggedWithoutTab.insert(id).second) {
      UILogMessage line;
      line.message = UIText(UTF8Ref("The page of the dashboard \"" + id +
                                    "\" arrived, but the main window has no tab for that dashboard; it is not shown."));
      line.SetOriginator(UTF8Ref(kClientUIOriginator));
      SendToClient(m_session.Writer(), line);
    }
    return;
  }
  LoadDashboardHTML(dashboard);
}

void ClientUITabs::ToggleTechnicianMode() {
  NullOr<ClientDashboard> const& technician = m_session.Dashboards().TechnicianDashboard();
  if (technician.IsNull()) return;
  if (!m_session.SelfServiceApp().IsNull() && m_session.SelfServiceMode() != 0) return;
  if (m_dashboardTabs.count(kTechnicianDashboardID) == 0) {
    EnableTechnicianMode(*technician);
    return;
  }
  RemoveTab(kTechnicianDashboardID);
  m_session.Progress().SetTechnician(false);
}

void ClientUITabs::EnableTechnicianMode(ClientDashboard const& technician) {
  TabItem& item = CreateDashboardTab(technician);
  m_items.AppendItem(TabsText(MacintoshPlatform::MakePlatformString(technician.displayName.Ref()).Ref()), item);
  m_ids.emplace_back(kTechnicianDashboardID);
  SetActiveTab(kTechnicianDashboardID);
  m_session.Progress().SetTechnician(true);
}

void ClientUITabs::CloseToTray() {
  m_progress.CloseToTray();
  if (!m_session.Dashboards().TechnicianDashboard().IsNull() &&
      std::find(m_ids.begin(), m_ids.end(), kTechnicianDashboardID) != m_ids.end()) {
    RemoveTab(kTechnicianDashboardID);
    m_session.Progress().SetTechnician(false);
  }
}

void ClientUITabs::RefeshCurrentTab() {
  int const active = m_items.GetActiveItem();
  if (active < 0 || static_cast<std::size_t>(active) >= m_ids.size()) return;
  std::string const id = m_ids[static_cast<std::size_t>(active)];
  if (id == kOffersTabID || id == kProgressTabID) return;
  SendPageReloadRequest(id == kTechnicianDashboardID ? kTechnicianReloadLink : kDashboardReloadLink, id);
}

bool ClientUITabs::OnBeforeNavigate(std::string const& url, std::string const& tabId) {
  if (TabsStartsWith(url, c_cidPrefix)) {
    SendPageReloadRequest(url, tabId);
    return true;
  }
  if (TabsStartsWith(url, c_offerPrefix)) {
    std::string const number = url.substr(sizeof(c_offerPrefix) - 1);
    try {
      std::uint64_t const id = ReadAsciiDecimalNumeral64(ConstData(number.data(), number.size()));
      TakeOffer(m_session.Writer(), id, m_session);
    } catch (NoSuchOfferID const&) {
      m_controller.ShowNoSuchOfferError(
          TabsText(LocalizedText("Unable to accept this offer: it may have already run, or may have been removed by "
                                 "your administrator.")
                       .Ref()),
          TabsText(LocalizedText("Offer no longer exists").Ref()));
    } catch (std::exception const&) {
    }
    return true;
  }
  if (TabsStartsWith(url, c_gotoTabPrefix)) {
    try {
      SetActiveTab(url.substr(sizeof(c_gotoTabPrefix) - 1));
    } catch (NoSuchTabID const&) {
    }
    return true;
  }
  return false;
}

void ClientUITabs::SendPageReloadRequest(std::string const& href, std::string const& tabId) {
  if (!m_session.Dashboards().TryQueueRefresh(UIText(UTF8Ref(tabId)))) return;
  SendToClient(m_session.Writer(), LoadRequest(UIText(UTF8Ref(href)), UIText(UTF8Ref(tabId))));
}

void ClientUITabs::Disconnect() {
  m_dashboardConnection.disconnect();
  for (auto& [id, entry] : m_dashboardTabs) entry.second.disconnect();
}
