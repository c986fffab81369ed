#include "Client/Kintra/PeerGather/KintraGatherSiteFileHandler.h"

#include <optional>
#include <string>

#include "Client/Kintra/PeerGather/GatherResponses.h"
#include "Client/Sites/Store/Site.h"
#include "Client/Sites/Tags/GatherURLInfo.h"
#include "Files/FileLocation.h"
#include "Network/URL/URL.h"
#include "Universe/HTTP/ZnHttp/HttpRequest.h"

namespace {

// What the request asks for: an error status, or the file below the site's folder.
struct SiteFileAnswer {
  HTTP::StatusCode status = 0;
  FileLocation folder;
  FileLocation file;
};

SiteFileAnswer Decide(zn::HttpRequest const& request) {
  if (request.method != HTTPMethod::GET) return {405};
  URLInfo const& url = request.parsedTarget;
  if (!url.HasQuery()) return {400};
  std::string const siteURL = LastQueryValue(url, "url");
  std::string const name = LastQueryValue(url, "file");
  if (siteURL.empty() || name.empty()) return {400};
  if (GatherURLInfo(UTF8Ref(siteURL)).IsMailboxSite()) return {501};
  Site const* const site = Site::FindSite(URL(UTF8Ref(siteURL)));
  if (site == nullptr) return {404};
  // The name cannot lead out of the folder by its text; the sending opens it below the folder
  // without following a link.
  return {0, site->SiteFolder(), MakeSafeSubLocation(site->SiteFolder(), UTF8Ref(name))};
}

}  // namespace

KintraGatherSiteFilePlugIn::KintraGatherSiteFilePlugIn() : HTTPPlugIn(UTF8Ref("site/file"), ThreadPerRequest) {}

void KintraGatherSiteFilePlugIn::Run(std::unique_ptr<HTTPPlugInInterface>) { throw KintraGatherSiteFileRouteError(); }

void KintraGatherSiteFileHandler::AsyncProcessRequestImpl(std::shared_ptr<zn::HttpSession> session,
                                                          zn::HttpRequest const& request,
                                                          zn::HttpCompletion completion) {
  SiteFileAnswer answer;
  try {
    answer = Decide(request);
  } catch (...) {
    // A query that does not decode or a URL that does not read: the request is malformed.
    answer.status = 400;
  }
  if (answer.status != 0) return session->AsyncSendResponse(ErrorHTTPResponse(answer.status), std::move(completion));
  session->AsyncSendFileBeneath(answer.folder, answer.file, false, std::move(completion));
}
