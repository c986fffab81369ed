// The URL side of the facade: which relay or server the agent talks to, and the URLs of
// registration, reports, gathering, downloads and uploads built from it.
#include <string>

#include "Client/Settings/Facade/OptionsManager.h"
#include "Client/Logging/DebugLog/EMsg.h"
#include "Client/Settings/Facade/OptionsManagerState.h"
#include "Client/Settings/Options/OptionValues.h"
#include "Client/Settings/Sections/ClientSettingValues.h"
#include "Network/Address/IPAddressUnified.h"
#include "Network/URL/URL.h"
#include "Network/URL/URLInfo.h"
#include "Network/URL/URLPath.h"

namespace MacintoshPlatform {

using options_detail::TheState;

namespace {

// A deployment value: the gather URL of the support content site, in the mirror form the gather
// code reads.
constexpr char kTechSupportSite[] =
    "http://support.zelnor.example/cgi-bin/znenterprise/ZLNGatherMirror.exe?url="
    "http://support.zelnor.example/support/support.znsite";

std::string Str(UStringRef<UTF8> const& text) { return std::string(AsStringView(text)); }

void Fill(URL& url, std::string const& text) { url = URL(UTF8Ref(text)); }

// The cached copy follows the stored setting whenever the two differ.
std::string const& Refreshed(std::string& cache, StringOptionId id) {
  std::string stored = GetOptionValueString(id);
  if (stored != cache) cache = std::move(stored);
  return cache;
}

std::string Loopback() {
  ConstData const text = IPAddressUnified::LocalLoopbackPreferredFamilyString(TheState().ipFamilyPreferred, true);
  return std::string(text.begin(), text.end());
}

// "scheme://" loopback [":" port] "/"
std::string LoopbackBase() {
  auto const& s = TheState();
  std::string text = s.actionSiteScheme + "://" + Loopback();
  if (!s.actionSitePort.empty()) text += ":" + s.actionSitePort;
  return text + "/";
}

std::string RelayBase() { return TheState().actionSiteScheme + "://" + TheState().relaySelectAddrPort + "/"; }

// Relay selection dates the relay lists it writes like the selection mode it ran under, so that
// a dated store keeps the two in step.
void SetRelayList(std::string& cache, StringOptionId id, char const* setting, std::string const& value) {
  std::string date;
  bool exists = false;
  if (GetSettingDateString("__RelaySelect_Automatic", date, exists)) SetSettingDateString(setting, date);
  cache = value;
  SetOptionValueString(id, value);
}

void SetFailoverList(std::string& cache, StringOptionId id, std::string const& value) {
  cache = value;
  SetOptionValueString(id, value);
}

}  // namespace

void OptionsManager::SetActionSiteInfo(URL const& actionSite) {
  auto& s = TheState();
  URLInfo const info(actionSite);
  if (info.HasScheme()) s.actionSiteScheme = Str(info.Scheme());
  std::string const host = info.HasAuthority() ? Str(info.UHost()) : std::string();
  if (info.HasAuthority() && info.HasPort()) {
    s.actionSitePort = std::to_string(info.Port());
    s.actionSiteAuthority = host + ":" + s.actionSitePort;
  } else {
    s.actionSiteAuthority = host;
  }
}

void OptionsManager::GetActionSiteScheme(std::string& scheme) { scheme = TheState().actionSiteScheme; }

void OptionsManager::SetConfigurationRoot() {
  auto& s = TheState();
  s.rootServer = true;
  s.localRelay = true;
  s.relaySelectAddrPort.clear();
  SetPrimaryDownloadRelayUrl("");
  SetSecondaryDownloadRelayUrl("");
}

void OptionsManager::SetConfiguration(bool throughLocalRelay, URLPath const& addrPort) {
  SetConfiguration(throughLocalRelay, Str(addrPort.UText()));
}

void OptionsManager::SetConfiguration(bool throughLocalRelay, std::string const& addrPort) {
  auto& s = TheState();
  s.rootServer = false;
  s.localRelay = throughLocalRelay;
  s.relaySelectAddrPort = addrPort;
  if (GetOptionValueBoolean(BooleanOptionId::RelaySelect_Automatic)) {
    SetPrimaryDownloadRelayUrl(s.actionSiteScheme + "://" + s.relaySelectAddrPort + "/" + PathToDownloadRelayUrl());
    SetSecondaryDownloadRelayUrl("");
  }
}

void OptionsManager::SetConfigurationMain(bool throughLocalRelay) {
  SetConfiguration(throughLocalRelay, std::string(TheState().actionSiteAuthority));
}

bool OptionsManager::IsLocalRelayOrServer() { return TheState().localRelay || TheState().rootServer; }
bool OptionsManager::IsControlledThroughLocalRelay() { return TheState().localRelay && !TheState().rootServer; }
void OptionsManager::GetRelaySelectAddrPort(std::string& addrPort) { addrPort = TheState().relaySelectAddrPort; }

void OptionsManager::SetRelayControlServer(std::string const& server) {
  auto& s = TheState();
  if (!server.empty()) EMsg::RelaySelect("Setting control server", server);
  s.relayControlServer = server;
  if (!server.empty() && server.back() != '/') s.relayControlServer += '/';
}

std::string OptionsManager::RelayControlServer() { return TheState().relayControlServer; }
void OptionsManager::SetFallbackServer(std::string const& text) { TheState().fallbackServer = text; }
std::string OptionsManager::FallbackServer() { return TheState().fallbackServer; }
void OptionsManager::SetRegistrationUrl(std::string const& text) { TheState().registrationUrl = text; }
std::string OptionsManager::RegistrationUrl() { return TheState().registrationUrl; }
void OptionsManager::SetReportUrl(std::string const& text) { TheState().reportUrl = text; }
std::string OptionsManager::ReportUrl() { return TheState().reportUrl; }
void OptionsManager::SetMirrorGatherUrl(std::string const& text) { TheState().mirrorGatherUrl = text; }
std::string OptionsManager::MirrorGatherUrl() { return TheState().mirrorGatherUrl; }
void OptionsManager::SetMirrorDownloadUrl(std::string const& text) { TheState().mirrorDownloadUrl = text; }
std::string OptionsManager::MirrorDownloadUrl() { return TheState().mirrorDownloadUrl; }

void OptionsManager::SetPrimaryDownloadRelayUrl(std::string const& url) {
  SetRelayList(TheState().primaryRelay, StringOptionId::RelayServer1, "__RelayServer1", url);
}
std::string OptionsManager::PrimaryDownloadRelayUrl() {
  return Refreshed(TheState().primaryRelay, StringOptionId::RelayServer1);
}
void OptionsManager::SetSecondaryDownloadRelayUrl(std::string const& url) {
  SetRelayList(TheState().secondaryRelay, StringOptionId::RelayServer2, "__RelayServer2", url);
}
std::string OptionsManager::SecondaryDownloadRelayUrl() {
  return Refreshed(TheState().secondaryRelay, StringOptionId::RelayServer2);
}
void OptionsManager::SetManualRelayList(std::string const& list) {
  SetRelayList(TheState().manualRelayList, StringOptionId::ZLNClient_RelaySelect_TertiaryRelayList,
               "_ZLNClient_RelaySelect_TertiaryRelayList", list);
}
std::string OptionsManager::ManualRelayList() {
  return Refreshed(TheState().manualRelayList, StringOptionId::ZLNClient_RelaySelect_TertiaryRelayList);
}
void OptionsManager::SetFailoverRelayUrl(std::string const& url) {
  SetFailoverList(TheState().failoverRelay, StringOptionId::ZLNClient_RelaySelect_FailoverRelay, url);
}
std::string OptionsManager::FailoverRelayUrl() {
  return Refreshed(TheState().failoverRelay, StringOptionId::ZLNClient_RelaySelect_FailoverRelay);
}
void OptionsManager::SetFailoverRelayUrlByAddr(std::string const& text) {
  SetFailoverList(TheState().failoverRelayByAddr, StringOptionId::ZLNClient_RelaySelect_FailoverRelayByAddr, text);
}
std::string OptionsManager::FailoverRelayUrlByAddr() {
  return Refreshed(TheState().failoverRelayByAddr, StringOptionId::ZLNClient_RelaySelect_FailoverRelayByAddr);
}
void OptionsManager::SetFailoverRelayList(std::string const& text) {
  SetFailoverList(TheState().failoverRelayList, StringOptionId::ZLNClient_RelaySelect_FailoverRelayList, text);
}
std::string OptionsManager::FailoverRelayList() {
  return Refreshed(TheState().failoverRelayList, StringOptionId::ZLNClient_RelaySelect_FailoverRelayList);
}

std::string OptionsManager::PathToDownloadRelayUrl() {
  return Refreshed(TheState().pathDownload, StringOptionId::PathToDownloadRelayUrl);
}
std::string OptionsManager::PathToReportRelayCGI() {
  return Refreshed(TheState().pathReport, StringOptionId::PathToReportRelayCGI);
}
std::string OptionsManager::PathToRegistrationRelayCGI() {
  return Refreshed(TheState().pathRegistration, StringOptionId::PathToRegistrationRelayCGI);
}
std::string OptionsManager::PathToGatherRelayCGI() {
  return Refreshed(TheState().pathGather, StringOptionId::PathToGatherRelayCGI);
}

void OptionsManager::GetLastAttemptedRegistrationUrl(URL& url) { Fill(url, TheState().lastAttemptedRegistrationUrl); }

URL OptionsManager::GetTechSupportSite() {
  static URL const site(UTF8Ref(kTechSupportSite));
  return site;
}

// ---- builders ---------------------------------------------------------------------------------

void OptionsManager::GetBaseRelayUrl(URL& url) {
  Fill(url, IsLocalRelayOrServer() ? LoopbackBase() : RelayBase());
}

void OptionsManager::GetRegistrationUrl(URL& url) {
  auto& s = TheState();
  std::string text;
  if (s.rootServer) {
    text = LoopbackBase() + PathToRegistrationRelayCGI();
    EMsg::RelaySelect("Attempting to register via local root.");
    SetSettingValueString("__Relay_Control_Server1", "");
    SetSettingValueString("__Relay_Control_Server2", "");
  } else {
    std::string const parent = s.actionSiteScheme + "://" + s.relaySelectAddrPort;
    SetSettingValueString("__Relay_Control_Server1", parent);
    SetSettingValueString("__Relay_Control_Server2", "");
    if (s.localRelay) {
      text = LoopbackBase() + PathToRegistrationRelayCGI();
      EMsg::RelaySelect("Attempting to register via local relay to potential parent.", parent);
    } else {
      text = parent + "/" + PathToRegistrationRelayCGI();
      EMsg::RelaySelect("Attempting to register with parent.", text);
    }
  }
  Fill(url, text);
  s.lastAttemptedRegistrationUrl = text;
}

void OptionsManager::BuildLocalDownloadRelayUrl(URL& url) {
  Fill(url, (TheState().localRelay ? LoopbackBase() : RelayBase()) + PathToDownloadRelayUrl());
}

void OptionsManager::BuildDynamicDownloadRequestUrl(URL& url) {
  Fill(url, (TheState().localRelay ? LoopbackBase() : RelayBase()) + "DownloadRequest");
}

void OptionsManager::BuildDynamicDownloadFileUrl(URL& url) {
  Fill(url, (TheState().localRelay ? LoopbackBase() : RelayBase()) + PathToDownloadRelayUrl());
}

void OptionsManager::BuildReportUrl(URL& url) {
  auto const& s = TheState();
  Fill(url, s.relayControlServer.empty() ? s.reportUrl
                                         : s.actionSiteScheme + "://" + s.relayControlServer + PathToReportRelayCGI());
}

void OptionsManager::BuildRegistrationUrl(URL& url) {
  auto const& s = TheState();
  Fill(url, s.relayControlServer.empty()
                ? s.registrationUrl
                : s.actionSiteScheme + "://" + s.relayControlServer + PathToRegistrationRelayCGI());
}

void OptionsManager::BuildGatherUrl(bool, std::string const& gatherUrl, URL& url) {
  auto const& s = TheState();
  if (!s.relayControlServer.empty()) {
    Fill(url, s.actionSiteScheme + "://" + s.relayControlServer + PathToGatherRelayCGI() + "?url=" + gatherUrl);
  } else if (!s.mirrorGatherUrl.empty()) {
    Fill(url, s.mirrorGatherUrl + "?url=" + gatherUrl);
  } else {
    Fill(url, gatherUrl);
  }
}

void OptionsManager::BuildUploadParentRelay(URL& url) {
  auto const& s = TheState();
  std::string text =
      s.actionSiteScheme + "://" + (s.relayControlServer.empty() ? s.actionSiteAuthority : s.relayControlServer);
  if (!text.empty() && text.back() == '/') text.pop_back();
  Fill(url, text);
}

void OptionsManager::BuildManualRelayUrl(std::string const& relayHost, URL& url) {
  auto const& s = TheState();
  std::string text = s.actionSiteScheme + "://" + relayHost;
  if (!s.actionSitePort.empty()) text += ":" + s.actionSitePort;
  Fill(url, text + "/" + PathToDownloadRelayUrl() + "/");
}

}  // namespace MacintoshPlatform
