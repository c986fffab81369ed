#include "Client/Sites/Store/UIConnect.h"

#include "Client/Sites/Store/Site.h"
#include "Client/Sites/Store/SiteMapHolder.h"

namespace {

SiteActionHooks* gActionHooks = nullptr;
SiteStopRequest const* gStopRequest = nullptr;

}  // namespace

void UIConnect::SetActionHooks(SiteActionHooks* hooks) { gActionHooks = hooks; }
void UIConnect::SetStopRequest(SiteStopRequest const* stop) { gStopRequest = stop; }

void UIConnect::NewSite(Site const&) {}

void UIConnect::UpdateSite(Site const&) { SiteMapHolder::IncrementInstance(); }

void UIConnect::SiteDataChanged() {}

void UIConnect::MessageSiteStatus(Site const&, SiteStatistics const&) {}

void UIConnect::MessageFileClosing(SiteMessageFile const&) {}

void UIConnect::RemoveAdviceIndices(std::uint32_t first, std::uint32_t last) {
  if (gActionHooks != nullptr) gActionHooks->RemoveAdviceIndices(first, last);
}

void UIConnect::LocationRelevant(SiteMessageLocation& location, bool relevant) {
  if (!location.GetUserNotify()) location.SetUserNotify(true);
  if (gActionHooks != nullptr) gActionHooks->LocationRelevant(location, relevant);
  SiteMapHolder::IncrementInstance();
}

void UIConnect::LocationChanged(SiteMessageLocation const&) {}

void UIConnect::ResetImportantCount() {}

std::uint32_t UIConnect::GetSiteCount() { return Site::Count(); }

Site* UIConnect::GetSite(std::uint32_t index) {
  Site* site = Site::m_list;
  for (; site != nullptr && index != 0; --index) site = site->Next();
  return site;
}

void UIConnect::ProgressSyncSite() {}
void UIConnect::ProgressClearRange() {}
void UIConnect::ProgressSetRangeOnce(std::uint64_t) {}
void UIConnect::ProgressSetSiteMessage(Site const&, std::uint32_t, std::uint32_t) {}
void UIConnect::ProgressDownloadMessage(std::string_view) {}

bool UIConnect::ProgressGetStopped() { return gStopRequest != nullptr && gStopRequest->StopRequested(); }

bool UIConnect::ProgressActive() { return false; }

std::string UIConnect::GetTechSupportSite() { return "https://support.zelnor.example/"; }
std::string UIConnect::GetTechSupportReplyTo() { return "support@zelnor.example"; }
