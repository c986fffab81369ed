#pragma once
// A gather URL classified by its site tag, and the gather URLs of the sister sites (operator,
// mailbox, custom, action) built from it. A GatherURLInfo is a view: the URL text it was made
// from must outlive it.

#include <cstdint>
#include <string_view>

#include "Network/URL/URL.h"
#include "Network/URL/URLInfo.h"

class GatherURLInfo {
 public:
  // The tag is the text after the last "/" of the path, as written (not decoded); empty without
  // a path or when the path ends in "/". A path that is not ASCII throws URLPathNonAscii.
  explicit GatherURLInfo(UStringRef<UTF8> const& text);
  explicit GatherURLInfo(URL const& url) : GatherURLInfo(url.UText()) {}
  explicit GatherURLInfo(URL&&) = delete;

  URLInfo const& Info() const { return m_info; }
  std::string_view SiteTag() const { return m_tag; }

  // Each false for an empty tag.
  bool IsActionSite() const;
  bool IsOperatorSite() const;
  bool IsMailboxSite() const;
  bool IsCustomSite() const;
  // A site published outside the deployment: a tag of none of the four kinds above.
  bool IsExternalSite() const;
  bool IsRepositorySite() const;

  // NotANumeral, NumeralTooLarge.
  std::uint32_t OperatorSiteNumber() const;
  std::uint32_t MailboxSiteNumber() const;

  // The same scheme and authority (when there are), the path with its last component replaced
  // by the tag, percent-encoded as one component; no query or fragment.
  URL BuildSisterURL(std::string_view tag) const;
  URL BuildActionSiteURL() const;

 private:
  URLInfo m_info;
  std::string_view m_tag;
};

URL BuildOperatorGatherURL(URL const& url, std::uint32_t number);
URL BuildMailboxSiteGatherURL(URL const& url, std::uint64_t computerID);
// The action site URL text, which must end in "/actionsite" (BadActionsiteURL), with those
// last 10 characters replaced by the tag unchanged. The tag must begin with "CustomSite_" (ASCII
// letter case ignored) and be a single path component of printable ASCII (BadSiteTag).
URL BuildCustomSiteGatherURL(URL const& actionSiteURL, std::string_view tag);
