#pragma once
// The agent's source of the HTTP server's trusted certificates: the root, registrar and owner
// of every authorised signer chain of the masthead (loaded as an action, operator or custom
// site's), then the deployment's custom root file when there is one. Start-up installs it as
// the server's MastheadTrustPort.

#include "Files/FileLocation.h"
#include "Universe/HTTP/ZnHttp/Server/MastheadTrustPort.h"

class ClientMastheadTrust : public zn::MastheadTrustPort {
 public:
  // The key storage folder whose custom root files join the trust. The HTTP server manager sets
  // it at each refresh of its configuration, on the main thread, which alone reads the options;
  // the trust is read on the server's worker thread. Empty: no custom root.
  static void SetKeyStorageFolder(FileLocation const& folder);
  std::vector<AutoX509> TrustedCertificates(FileLocation const& masthead) override;
};
