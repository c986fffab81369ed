#include "Client/Kintra/PeerGather/KintraGatherPlugIn.h"

#include <string>
#include <string_view>

#include "Client/Kintra/PeerGather/GatherResponses.h"
#include "Client/Settings/Storage/StoragePath.h"
#include "Client/Sites/Store/Site.h"
#include "Client/Sites/Tags/GatherURLInfo.h"
#include "Core/Ascii/Ascii.h"
#include "Core/Ascii/AsciiNumerals.h"
#include "Inspectors/Portable/Versions/ManyVersion/ManyVersion.h"
#include "Network/URL/URL.h"
#include "Network/URL/URLInfo.h"
#include "Universe/HTTP/ZnHttp/CGIUtility.h"
#include "Universe/HTTP/ZnHttp/ZLNGatherHeaders.h"

namespace {

std::string_view View(UStringRef<UTF8> const& text) { return AsStringView(text); }

// The requester's site version: decimal, 0 when empty or not a number.
std::uint32_t RequesterVersion(UStringRef<UTF8> const& text) {
  std::uint32_t version = 0;
  if (TryReadAsciiDecimalNumeral(ConstData(View(text)), version) != ReadNumeralResult::Read) version = 0;
  return version;
}

// The answer; `started` is set once the success answer has begun.
void Answer(HTTPPlugInInterface& request, bool& started) {
  if (!IsRefererValid(request)) return StartReceiveAndEnd(request.Response(), ErrorHTTPResponse(401));
  ZLNGatherHeaders const fields(request);
  bool const agent = View(fields.userAgent.Ref()).find("Zelnor") != std::string_view::npos;
  if (!request.GetURL().HasQuery()) {
    return HttpResponse(request, agent, GatherMirrorStatus::MissingParameters, UTF8Ref("Missing required parameter(s)."));
  }
  if (request.Method() != HTTPMethod::GET) {
    return HttpResponse(request, agent, GatherMirrorStatus::IncorrectSubmitMethod, UTF8Ref("Incorrect submit method."));
  }
  std::uint32_t const version = RequesterVersion(fields.clientSiteVersion.Ref());
  ManyVersion manyVersion;
  if (!fields.clientSiteManyVersion.Ref().empty()) manyVersion = TextToManyVersion(ConstData(View(fields.clientSiteManyVersion.Ref())));
  std::string const siteURL = CGIUtility::LastQueryValue(request.GetURL(), "url");
  if (siteURL.empty()) {
    return HttpResponse(request, agent, GatherMirrorStatus::NoURLParameter, UTF8Ref("No url parameter in URL query!"));
  }
  if (GatherURLInfo(UTF8Ref(siteURL)).IsMailboxSite()) {
    return StartReceiveAndEnd(request.Response(), ErrorHTTPResponse(501));
  }
  Site* const site = Site::FindSite(URL(UTF8Ref(siteURL)));
  if (site == nullptr || !site->DominatesOtherVersion(version, manyVersion)) {
    return HttpResponse(request, agent, GatherMirrorStatus::SiteNotAvailable, UTF8Ref("Site not available on peer."));
  }
  HTTPResponseReceiver& response = request.Response();
  started = true;
  StartStandardGatherResponse(response, site->Version());
  if (site->EqualOtherVersion(version, manyVersion)) {
    // The requester is current.
    response.InsertField(UTF8Ref("content-length"), UTF8Ref("0"));
    response.StartBody();
    return response.ReceiveEnd();
  }
  SendFileList(response, StoragePath::SiteFileList(site->DataFolder()));
}

}  // namespace

KintraGatherPlugIn::KintraGatherPlugIn() : HTTPPlugIn(UTF8Ref("site"), ThreadPerRequest) {}

void KintraGatherPlugIn::Run(std::unique_ptr<HTTPPlugInInterface> request) {
  bool started = false;
  try {
    Answer(*request, started);
  } catch (HTTPPlugInAbortException const&) {
    throw;
  } catch (...) {
    std::string const text = HTTPPlugInExceptionText();
    request->LogError(UTF8Ref("ZLNPeerGather: "), UTF8Ref(text));
    // Once the head is out (started, and no longer held) only the connection's end can tell
    // the peer.
    if (started && !request->ResponseStarted()) throw;
    request->Response().reset();
    StartReceiveAndEnd(request->Response(), CgiHTTPResponse(500, UTF8Ref(text)));
  }
}
