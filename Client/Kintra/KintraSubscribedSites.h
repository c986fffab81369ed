#pragma once
// The site election's view of the agent's subscribed sites: a site by its locator hash with its
// version, many-version and gather URL, and, before an action, operator or custom site is offered
// to a peer, the parent relay's word on the site's current version. The parent answers a GET of
// the mirror gather URL followed by "/-siteversion?url={site URL}&useCRC=1" with the CRC of the
// site's many-version in the reply header "x-zln-siteversion:".
//
// The lookups read the site store from the IO manager thread, as the peer gather plug-in does.

#include <functional>
#include <string>

#include "Client/Kintra/KintraCommunicationHandler.h"
#include "Network/HTTP/TransportStatus.h"

class AuthenticationHandler;
class HeaderHandler;
class URL;

// The URL of the site-version question: the site URL is one percent-encoded query value, so a
// site URL holding "&", "#" or "%" reaches the parent whole.
std::string KintraSiteVersionURL(std::string const& mirrorGatherUrl, std::string const& siteUrl);

// The reply header's value read as an unsigned decimal; 0 when it is missing or unreadable.
std::uint32_t KintraSiteVersionCRC(std::string const& headerValue);

class KintraSubscribedSites : public KintraHeldSites {
 public:
  // One GET whose reply body is discarded; the header handler captures the reply's headers.
  using Transfer = std::function<TransportStatus(URL const& url, HeaderHandler& headers)>;

  // The mirror gather URL is read from the configuration at each question. Without a transfer
  // the question is a plain GET with the default credentials that ends when `stop` says so.
  KintraSubscribedSites(KintraConfiguration& configuration, bool (*stop)(), Transfer transfer = {});

  bool FindSite(std::string const& siteHash, KintraHeldSite& site) override;
  // False without a mirror gather URL, when the transfer fails or the parent's CRC is another.
  bool ParentConfirms(KintraHeldSite const& site, std::uint32_t crc) override;

 private:
  KintraConfiguration& m_configuration;
  Transfer m_transfer;
};
