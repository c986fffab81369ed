#pragma once
// The peer-download facility as the source walk of a download sees it: asked first for a file by
// its hash, it answers with a peer that offers the file, and it drops a peer after a failed
// transfer. Peer sharing implements it (KintraDownloadConfigFiles) and guards its own state; a
// download configuration only points at it.

#include <string_view>
#include <vector>

#include "Core/NullOr.h"

class IPSubnetUnified;
class URL;
namespace kintra_peers {
struct KintraAddress;
}

class KintraDownloadConfiguration {
 public:
  KintraDownloadConfiguration() = default;
  KintraDownloadConfiguration(KintraDownloadConfiguration const&) = delete;
  KintraDownloadConfiguration& operator=(KintraDownloadConfiguration const&) = delete;
  virtual ~KintraDownloadConfiguration() = default;

  // True with the peer's URL, the peer and the peer subnet when a peer offers the file with this
  // hash. The peers of `busy` (they refused this download for being busy) are passed over while
  // another peer offers the file.
  virtual bool GetDownloadURL(std::string_view hashValue, URL& source, NullOr<kintra_peers::KintraAddress>& peer,
                              NullOr<IPSubnetUnified>& peerSubnet,
                              std::vector<kintra_peers::KintraAddress> const& busy) = 0;
  // The peer at this URL failed to deliver the file with this hash.
  virtual void RemovePeerFromList(URL const& peerUrl, std::string_view hashValue) = 0;
  // The peer at this URL served other bytes under the hash, or its handshake failed: it is no
  // source of the file any more, even when it was the last one.
  virtual void RefusePeer(URL const& peerUrl, std::string_view hashValue) = 0;
};
