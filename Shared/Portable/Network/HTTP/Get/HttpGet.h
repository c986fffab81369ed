#pragma once
// The handler-driven GET of the download jobs: one URL over HTTP or HTTPS on the caller's own
// thread, the reply body streamed into the handler in the pieces in which it arrives, every
// failure thrown as one of the Http_err_ types (Network/HTTP/HttpErrors.h), a stop requested by
// the handler's GetStop thrown as its own exception. HTTPS goes through a proxy in a CONNECT
// tunnel; five redirects are followed, and each kind of 401/407 answer (Basic, Bearer) is given
// once.

#include "Core/Time.h"
#include "Files/FileLocation.h"

class AuthenticationHandler;
class HttpHandlerBase;

// How an outside site's certificate is judged: against the CA bundle, or not at all.
struct ClientDownloadTrust {
  FileLocation caBundle;
  bool allowUntrustedSites = false;
};

// clientDownloadTrust true judges the peer as an outside site by the trust that the calling
// thread last set with SetClientDownloadHttpsConf; false as a relay, by the certificate file of
// HttpOverrideHttps or the TLS client credentials of the authentication handler.
void HttpGet(HttpHandlerBase& handler, AuthenticationHandler& auth, TimeInterval const& timeout,
             bool clientDownloadTrust);
// The same for an outside site with the trust given.
void HttpGet(HttpHandlerBase& handler, AuthenticationHandler& auth, TimeInterval const& timeout,
             ClientDownloadTrust const& trust);

// The certificate file relay connections are verified against; set at start-up with the file
// the request engine is given. An empty location turns that check off.
void HttpOverrideHttps(FileLocation const& caFile);
// The trust of outside downloads for the calling thread's following transfers. Each job thread
// sets its own, so that job threads running at the same time do not overwrite each other's.
void SetClientDownloadHttpsConf(FileLocation const& caBundle, bool allowUntrustedSites);
