#include "Client/Sites/Subscription/CurrentSite.h"

#include "Client/Sites/Store/SiteMapHolder.h"
#include "Network/URL/URL.h"

CurrentSite::CurrentSite(std::string_view url) : m_previous(SiteMapHolder::GetCurrentSite()) {
  SiteMapHolder::SetCurrentSite(SiteMapHolder::SearchForSiteLocator(URL(UTF8Ref(url))));
}

CurrentSite::~CurrentSite() { SiteMapHolder::SetCurrentSite(m_previous); }
