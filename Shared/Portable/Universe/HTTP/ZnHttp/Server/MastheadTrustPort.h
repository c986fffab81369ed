#pragma once
// What the HTTP server needs of the site layer: the certificates of a masthead's signer chains
// (root, registrar, owner) and the deployment's custom root, which peers' client certificates
// must chain to. The agent installs its source at start-up; a server asked to trust a masthead
// while none is installed fails to start.

#include <atomic>
#include <vector>

#include "Crypto/OpenSSL/OpenSSLOwners.h"

class FileLocation;

namespace zn {

class MastheadTrustPort {
 public:
  virtual ~MastheadTrustPort() = default;
  // Throws when the masthead cannot be loaded or a certificate file cannot be read.
  virtual std::vector<AutoX509> TrustedCertificates(FileLocation const& masthead) = 0;

  // The installed port outlives every server; null installs none.
  static void Install(MastheadTrustPort* port) { Slot().store(port, std::memory_order_release); }
  static MastheadTrustPort* Installed() { return Slot().load(std::memory_order_acquire); }

 private:
  static std::atomic<MastheadTrustPort*>& Slot() {
    static std::atomic<MastheadTrustPort*> port{nullptr};
    return port;
  }
};

}  // namespace zn
