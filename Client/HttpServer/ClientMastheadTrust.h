#pragma once
// The agent's source of the HTTP server's trusted certificates: the root, registrar and owner
// of every authorised signer chain of the masthead (loaded as an action, operator or custom
// site's), then the deployment's custom root file when there is one. Start-up installs it as
// the server's MastheadTrustPort.

#include "Universe/HTTP/ZnHttp/Server/MastheadTrustPort.h"

class ClientMastheadTrust : public zn::MastheadTrustPort {
 public:
  std::vector<AutoX509> TrustedCertificates(FileLocation const& masthead) override;
};
