#pragma once
// The site request of a peer that gathers a site from this agent ("site?url=..."): answered
// the way a relay's gather program answers it, with the site's signed file list when this agent
// holds the site at a version at least as new as the peer's, "current" when the versions are
// equal, and the error page otherwise. Runs on a plug-in thread of the HTTP server.

#include "Universe/HTTP/ZnHttp/HTTPPlugIn.h"

class KintraGatherPlugIn : public HTTPPlugIn {
 public:
  // On "site", a thread per request.
  KintraGatherPlugIn();
  void Run(std::unique_ptr<HTTPPlugInInterface> request) override;
};
