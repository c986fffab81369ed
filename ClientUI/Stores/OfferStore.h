#pragma once
// The offers the agent makes to the user, one per offer ID in ascending order, the IDs still to
// be announced, and the folder that receives the offers' description pages.

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <boost/signals2/signal.hpp>

#include "Client/UIChannel/Messages/OfferMessages.h"
#include "Client/UIChannel/Messages/ProgressMessages.h"
#include "Files/FileLocation.h"

struct Offer {
  Offer() = default;
  // Everything from the notification; no page yet.
  explicit Offer(OfferNotification const& notification);

  void UpdateURL(UIText url) { URL = std::move(url); }

  std::uint64_t ID = 0;
  UIText Title;
  UIText Category;
  // Empty until the description page is written, then the page's "file" URL.
  UIText URL;
  bool Hidden = false;
  bool IsGroup = false;
  bool Relevant = false;
  bool BeenAccepted = false;
  bool HasSubactions = false;
  UIText SubactionIds;
  UIText PostActionBehavior;
  UIText MetaData;
  UIText CorrelationTag;
  UIText ActionStateString;
  Instant ActionIssueDate{0};
  std::uint64_t ContentID = 0;
  UIText SiteURL;
  std::vector<UIText> ActionTags;
  Instant EndsOn{0};
};

class OfferStore {
 public:
  boost::signals2::signal<void()> Changed;

  // New offers are stored (and queued for announcement when they ask for it); a known offer
  // takes only the new title, category and hidden flag. Then each description of a stored offer
  // is written into the page folder under its file name and becomes the offer's URL; a
  // description of an unknown offer writes nothing. A page that cannot be written ends the call
  // with the file error, without Changed.
  void UpdateOffers(std::vector<OfferNotification> const& offers, std::vector<OfferDescription> const& descriptions);
  void UpdateOfferRelevance(std::vector<OfferRelevanceChange> const& changes);
  // Takes the action state text of every notification that carries one for a stored offer.
  void UpdateOfferActionState(std::vector<ProgressNotification> const& notifications);
  // Marks the offers the user (or the child UI program) accepted.
  void UpdateOfferBeenAccepted(std::vector<std::uint64_t> const& acceptedIDs);
  // Hides them in ascending order; at the first ID not stored throws NoSuchOfferID, the earlier
  // ones staying hidden, without Changed.
  void HideOffers(std::set<std::uint64_t> const& ids);
  // Also leaves the set to announce; throws NoSuchOfferID for an ID not stored.
  void RemoveOffer(std::uint64_t id);

  bool HasOffer(std::uint64_t id) const { return m_offers.count(id) != 0; }
  // Throws NoSuchOfferID for an ID not stored.
  Offer const& GetOffer(std::uint64_t id) const;
  bool HasVisibleOffers() const;

  std::map<std::uint64_t, Offer> const& Offers() const { return m_offers; }
  std::set<std::uint64_t> const& OffersToAnnounce() const { return m_toAnnounce; }
  void ClearOffersToAnnounce() { m_toAnnounce.clear(); }

  FileLocation const& PageFolder() const { return m_pageFolder; }
  void SetPageFolder(FileLocation folder) { m_pageFolder = std::move(folder); }

 private:
  std::map<std::uint64_t, Offer> m_offers;
  // Every ID here is also in m_offers.
  std::set<std::uint64_t> m_toAnnounce;
  FileLocation m_pageFolder;
};
