#pragma once
// The UI's offers view, dashboard pages and self-service application: one offer published to a
// session, an offer's page on request, an offer's change of relevance, a dashboard page, and the
// content-message tags of a site.

#include <cstdint>

#include "Client/UIChannel/Messages/UIMessageValues.h"
#include "Core/Time.h"

struct OfferNotification {
  static constexpr char kElement[] = "OfferAvailable";

  std::uint64_t id = 0;
  UIText title;
  UIText category;
  bool announce = false;
  bool hidden = false;
  bool isGroup = false;
  bool relevant = false;
  bool beenAccepted = false;
  std::uint32_t subactionCount = 0;
  UIText subactionIDs;
  // "Restart", "Shutdown" or "None".
  UIText postActionBehavior;
  UIText metadata;
  UIText correlationTag;
  UIText actionStateString;
  Instant actionIssueDate{0};
  std::uint64_t contentID = 0;
  UIText siteURL;
  ActionTags tags;
  Instant endsOn{0};
};
void XMLSave(XMLWriter& writer, OfferNotification const& value);
void XMLLoad(XMLElement const& element, OfferNotification& value);

struct OfferDescription {
  static constexpr char kElement[] = "OfferDescription";

  OfferDescription() = default;
  // The page file's bytes under its own name; reading failures propagate.
  OfferDescription(std::uint64_t id, FileLocation const& page) : id(id), htmlDocument(FileTransfer::FromFile(page)) {}

  std::uint64_t id = 0;
  FileTransfer htmlDocument;
};
void XMLSave(XMLWriter& writer, OfferDescription const& value);
void XMLLoad(XMLElement const& element, OfferDescription& value);

struct OfferRelevanceChange {
  static constexpr char kElement[] = "OfferRelevanceChange";

  std::uint64_t id = 0;
  bool relevant = false;
};
void XMLSave(XMLWriter& writer, OfferRelevanceChange const& value);
void XMLLoad(XMLElement const& element, OfferRelevanceChange& value);

struct PageAvailable {
  static constexpr char kElement[] = "PageAvailable";

  PageAvailable() = default;
  PageAvailable(std::string const& page, UIText fileName, UIText subFolder)
      : htmlDocument(page, std::move(fileName), std::move(subFolder)) {}

  FileTransfer htmlDocument;
};
void XMLSave(XMLWriter& writer, PageAvailable const& value);
void XMLLoad(XMLElement const& element, PageAvailable& value);

struct SiteCorvaneTagsNotification {
  static constexpr char kElement[] = "SiteCorvaneTagsNotification";

  UIText siteCorvaneTags;
};
void XMLSave(XMLWriter& writer, SiteCorvaneTagsNotification const& value);
void XMLLoad(XMLElement const& element, SiteCorvaneTagsNotification& value);
