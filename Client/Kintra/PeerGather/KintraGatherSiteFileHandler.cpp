#include "Client/Kintra/PeerGather/KintraGatherSiteFileHandler.h"

#include <optional>
#include <string>

#include "Client/Kintra/PeerGather/GatherResponses.h"
#include "Client/Sites/Store/Site.h"
#include "Client/Sites/Tags/GatherURLInfo.h"
#include "Files/FileLocation.h"
#include "Network/URL/URL.h"
#include "Files/FileErrors.h"
#include "Universe/HTTP/Legacy/WritingHTTPConnectionPool.h"
#include "Universe/HTTP/ZnHttp/CGIUtility.h"
#include "Universe/HTTP/ZnHttp/HttpRequest.h"
#include "Universe/HTTP/ZnHttp/Server/HTTPServerConfiguration.h"

namespace {

// What the request asks for: an error status, or the file below the site's folder.
struct SiteFileAnswer {
  HTTP::StatusCode status = 0;
  FileLocation folder;
  FileLocation file;
  std::string name;
};

SiteFileAnswer Refused(HTTP::StatusCode status) {
  SiteFileAnswer answer;
  answer.status = status;
  return answer;
}

SiteFileAnswer Decide(HTTPMethod method, URLInfo const& url) {
  if (method != HTTPMethod::GET) return Refused(405);
  if (!url.HasQuery()) return Refused(400);
  std::string const siteURL = CGIUtility::LastQueryValue(url, "url");
  std::string const name = CGIUtility::LastQueryValue(url, "file");
  if (siteURL.empty() || name.empty()) return Refused(400);
  if (GatherURLInfo(UTF8Ref(siteURL)).IsMailboxSite()) return Refused(501);
  Site const* const site = Site::FindSite(URL(UTF8Ref(siteURL)));
  if (site == nullptr) return Refused(404);
  // The name cannot lead out of the folder by its text; the sending opens it below the folder
  // without following a link.
  SiteFileAnswer answer;
  answer.folder = site->SiteFolder();
  answer.file = MakeSafeSubLocation(site->SiteFolder(), UTF8Ref(name));
  answer.name = name;
  return answer;
}

}  // namespace

KintraGatherSiteFilePlugIn::KintraGatherSiteFilePlugIn() : LegacyHTTPPlugIn(UTF8Ref("site/file"), ThreadPerRequest) {}

void KintraGatherSiteFilePlugIn::Run(std::unique_ptr<HTTPPlugInInterface>) { throw KintraGatherSiteFileRouteError(); }

void KintraGatherSiteFileHandler::AsyncProcessRequestImpl(std::shared_ptr<zn::HttpSession> session,
                                                          zn::HttpRequest const& request,
                                                          zn::HttpCompletion completion) {
  SiteFileAnswer answer;
  try {
    answer = Decide(request.method, request.parsedTarget);
  } catch (...) {
    // A query that does not decode or a URL that does not read: the request is malformed.
    answer.status = 400;
  }
  if (answer.status != 0) return session->AsyncSendResponse(ErrorHTTPResponse(answer.status), std::move(completion));
  session->AsyncSendFileBeneath(answer.folder, answer.file, false, std::move(completion));
}

void KintraGatherSiteFilePlugIn::ProcessRequest(std::shared_ptr<HTTPRequestParameters> const& request,
                                                WritingHTTPConnectionPool& pool, HTTPStopFlag const&,
                                                zn::HTTPServerConfiguration const& configuration, ThreadGroup&) {
  if (!configuration.ServeFiles) return pool.SendResponse(request, ErrorHTTPResponse(501), false);
  SiteFileAnswer answer;
  try {
    answer = Decide(request->method, URLInfo(request->url));
  } catch (...) {
    answer.status = 400;
  }
  if (answer.status != 0) return pool.SendResponse(request, ErrorHTTPResponse(answer.status), false);
  FileLocation location;
  try {
    // No component below the folder may be a link; the pool refuses a final one itself.
    location = MakeSafeSubLocationNoFollow(answer.folder, UTF8Ref(answer.name));
  } catch (...) {
    return pool.SendResponse(request, ErrorHTTPResponse(404), false);
  }
  SendFileAnsweringRangeErrors(pool, request, location, false, false, false);
}
