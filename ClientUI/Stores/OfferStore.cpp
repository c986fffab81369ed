#include "ClientUI/Stores/OfferStore.h"

#include <string_view>

#include "ClientUI/Stores/StoreErrors.h"
#include "Network/URL/FileURL/FileURL.h"

Offer::Offer(OfferNotification const& notification)
    : ID(notification.id),
      Title(notification.title),
      Category(notification.category),
      Hidden(notification.hidden),
      IsGroup(notification.isGroup),
      Relevant(notification.relevant),
      BeenAccepted(notification.beenAccepted),
      HasSubactions(notification.subactionCount != 0),
      SubactionIds(notification.subactionIDs),
      PostActionBehavior(notification.postActionBehavior),
      MetaData(notification.metadata),
      CorrelationTag(notification.correlationTag),
      ActionStateString(notification.actionStateString),
      ActionIssueDate(notification.actionIssueDate),
      ContentID(notification.contentID),
      SiteURL(notification.siteURL),
      ActionTags(notification.tags.tags),
      EndsOn(notification.endsOn) {}

void OfferStore::UpdateOffers(std::vector<OfferNotification> const& offers,
                              std::vector<OfferDescription> const& descriptions) {
  bool changed = !offers.empty();
  for (OfferNotification const& notification : offers) {
    auto const found = m_offers.find(notification.id);
    if (found != m_offers.end()) {
      // Relevance, acceptance, state and page stay: the agent resends offers it already made.
      found->second.Title = notification.title;
      found->second.Category = notification.category;
      found->second.Hidden = notification.hidden;
      continue;
    }
    m_offers.emplace(notification.id, Offer(notification));
    if (notification.announce) m_toAnnounce.insert(notification.id);
  }
  for (OfferDescription const& description : descriptions) {
    auto const found = m_offers.find(description.id);
    if (found == m_offers.end()) continue;
    // The page goes straight into the page folder: a subfolder named by the agent is not used.
    FileTransfer page = description.htmlDocument;
    page.subFolder = UIText();
    std::string const folder(AsStringView(m_pageFolder.Path()));
    page.WriteToFile(folder);
    FileLocation const location(m_pageFolder, page.fileName.Ref());
    found->second.UpdateURL(UIText(MakeFileURL(location).UText()));
    changed = true;
  }
  if (changed) Changed();
}

void OfferStore::UpdateOfferRelevance(std::vector<OfferRelevanceChange> const& changes) {
  bool any = false;
  for (OfferRelevanceChange const& change : changes) {
    auto const found = m_offers.find(change.id);
    if (found == m_offers.end()) continue;
    found->second.Relevant = change.relevant;
    any = true;
  }
  if (any) Changed();
}

void OfferStore::UpdateOfferActionState(std::vector<ProgressNotification> const& notifications) {
  bool any = false;
  for (ProgressNotification const& notification : notifications) {
    if (notification.status.actionStateString.IsNull()) continue;
    auto const found = m_offers.find(notification.progressID.id);
    if (found == m_offers.end()) continue;
    found->second.ActionStateString = UIText(UTF8Ref(*notification.status.actionStateString));
    any = true;
  }
  if (any) Changed();
}

void OfferStore::UpdateOfferBeenAccepted(std::vector<std::uint64_t> const& acceptedIDs) {
  bool any = false;
  for (std::uint64_t const id : acceptedIDs) {
    auto const found = m_offers.find(id);
    if (found == m_offers.end()) continue;
    found->second.BeenAccepted = true;
    any = true;
  }
  if (any) Changed();
}

void OfferStore::HideOffers(std::set<std::uint64_t> const& ids) {
  for (std::uint64_t const id : ids) {
    auto const found = m_offers.find(id);
    if (found == m_offers.end()) throw NoSuchOfferID();
    found->second.Hidden = true;
  }
  Changed();
}

void OfferStore::RemoveOffer(std::uint64_t id) {
  if (m_offers.erase(id) == 0) throw NoSuchOfferID();
  m_toAnnounce.erase(id);
  Changed();
}

Offer const& OfferStore::GetOffer(std::uint64_t id) const {
  auto const found = m_offers.find(id);
  if (found == m_offers.end()) throw NoSuchOfferID();
  return found->second;
}

bool OfferStore::HasVisibleOffers() const {
  for (auto const& [id, offer] : m_offers)
    if (!offer.Hidden) return true;
  return false;
}
