#include "Client/Kintra/KintraSubscribedSites.h"

#include "Client/Kintra/KintraConfiguration.h"
#include "Client/Relays/Registration/HeaderHandlers/ITClientHeaderHandler.h"
#include "Client/Sites/Store/Site.h"
#include "Client/Sites/Tags/GatherURLInfo.h"
#include "Core/Ascii/AsciiNumerals.h"
#include "Files/TemporaryFiles.h"
#include "Network/HTTP/AuthenticationHandler.h"
#include "Network/HTTP/Downloads/Download.h"
#include "Network/URL/URL.h"
#include "Network/URL/URLEncoding.h"
#include "Strings/PercentCoding/PercentCoding.h"

namespace {

constexpr char kSiteVersionHeader[] = "x-zln-siteversion:";

// The answer carries nothing but the header; a body beyond this is not the parent's answer.
constexpr std::uint64_t kMaxSiteVersionBodyBytes = 64 * 1024;

bool ConfirmedWithParent(URL const& url) {
  try {
    GatherURLInfo const info(url);
    return info.IsActionSite() || info.IsOperatorSite() || info.IsCustomSite();
  } catch (...) {
    // A gather URL whose tag cannot be read is none of the three: it is offered plainly.
    return false;
  }
}

TransportStatus PlainGet(URL const& url, HeaderHandler& headers, DownloadStopFunction stop) {
  TemporaryFileLocation const body;
  AuthenticationHandler auth;
  unsigned long long bytes = 0;
  return Transport::GetURL(url, body.Location(), bytes, headers, auth, nullptr, stop);
}

}  // namespace

std::string KintraSiteVersionURL(std::string const& mirrorGatherUrl, std::string const& siteUrl) {
  return mirrorGatherUrl + "/-siteversion?url=" +
         PercentEncode(ConstData(std::string_view(siteUrl)), URLEncoder::Unreserved()) + "&useCRC=1";
}

std::uint32_t KintraSiteVersionCRC(std::string const& headerValue) {
  std::uint32_t value = 0;
  if (TryReadAsciiDecimalNumeral(ConstData(std::string_view(headerValue)), value) != ReadNumeralResult::Read) return 0;
  return value;
}

KintraSubscribedSites::KintraSubscribedSites(KintraConfiguration& configuration, bool (*stop)(), Transfer transfer)
    : m_configuration(configuration), m_transfer(std::move(transfer)) {
  if (!m_transfer) m_transfer = [stop](URL const& url, HeaderHandler& headers) { return PlainGet(url, headers, stop); };
}

bool KintraSubscribedSites::FindSite(std::string const& siteHash, KintraHeldSite& site) {
  Site const* const found = Site::FindSiteByLocatorHash(siteHash);
  if (found == nullptr) return false;
  site.version = static_cast<std::int32_t>(found->Version());
  site.manyVersion = found->GetManyVersion();
  site.gatherUrl = std::string(AsStringView(found->GetURL().UText()));
  site.confirmWithParent = ConfirmedWithParent(found->GetURL());
  return true;
}

bool KintraSubscribedSites::ParentConfirms(KintraHeldSite const& site, std::uint32_t crc) {
  std::string const mirror = m_configuration.mirrorGatherUrl;
  if (mirror.empty()) return false;
  try {
    ITClientHeaderHandler headers(kSiteVersionHeader);
    headers.maximumBodyBytes = kMaxSiteVersionBodyBytes;
    TransportStatus const status = m_transfer(URL(UTF8Ref(KintraSiteVersionURL(mirror, site.gatherUrl))), headers);
    if (!status.GetSuccess()) {
      KintraLog::LogDebugMessage("Kintra: The parent's site version of " + site.gatherUrl + " could not be read: " +
                                 std::string(AsStringView(status.TransportStatusCodeAsText())) + ".");
      return false;
    }
    return KintraSiteVersionCRC(headers.Value(0)) == crc;
  } catch (std::exception const& e) {
    KintraLog::LogDebugMessage("Kintra: The parent's site version of " + site.gatherUrl +
                               " could not be asked: " + e.what() + ".");
    return false;
  }
}
