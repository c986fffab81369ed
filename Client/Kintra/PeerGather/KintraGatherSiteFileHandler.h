#pragma once
// The file request of a peer that gathers a site from this agent
// ("/site/file?url=...&file=..."): the named file of the site's folder, opened below that
// folder without following a link, so that neither the name nor a link in the folder leads a
// peer to a file elsewhere.

#include "Universe/HTTP/Legacy/LegacyPlugIn.h"
#include "Universe/HTTP/ZnHttp/HTTPPlugIn.h"
#include "Universe/HTTP/ZnHttp/HttpRequestRouter.h"

// The site-file service as a plug-in. Only its asynchronous form (below) is routed: its thread
// entry is never called and fails as a programming error. Its older entry answers through the
// host's pool: 501 at once when the server serves no files, else as the asynchronous form does.
class KintraGatherSiteFilePlugIn : public LegacyHTTPPlugIn {
 public:
  KintraGatherSiteFilePlugIn();
  void Run(std::unique_ptr<HTTPPlugInInterface> request) override;
  void ProcessRequest(std::shared_ptr<HTTPRequestParameters> const& request, WritingHTTPConnectionPool& pool,
                      HTTPStopFlag const& stop, zn::HTTPServerConfiguration const& configuration,
                      ThreadGroup& threads) override;
};

class KintraGatherSiteFileRouteError : public DebuggableException {};

class KintraGatherSiteFileHandler : public KintraGatherSiteFilePlugIn, public zn::HttpRequestHandler {
 public:
  int ClientCertificateRequirement() const override { return KintraGatherSiteFilePlugIn::ClientCertificateRequirement(); }
  bool RequireDescendant() const override { return KintraGatherSiteFilePlugIn::RequireDescendant(); }
  bool AcceptOnlyHttpsConnections() const override { return KintraGatherSiteFilePlugIn::AcceptOnlyHttpsConnections(); }
  std::string MetricRoute(URLInfo const& url) override { return KintraGatherSiteFilePlugIn::MetricRoute(url); }
  // 405 for a method other than GET; 400 without a query or without a url or file value;
  // 501 for the mailbox site; 404 for a site this agent does not hold and for a file that is
  // not in its folder; else the file.
  void AsyncProcessRequestImpl(std::shared_ptr<zn::HttpSession> session, zn::HttpRequest const& request,
                               zn::HttpCompletion completion) override;
};
