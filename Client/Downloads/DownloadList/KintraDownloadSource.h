#pragma once
// The peer-download facility as the source walk of a download sees it: asked first for a file by
// its hash, it answers with a peer that offers the file, and it drops a peer after a failed
// transfer. The peer-sharing subsystem implements it and guards its own state; a configuration
// only points at it.

#include <string_view>

#include "Core/NullOr.h"

class IPSubnetUnified;
class URL;
struct KintraAddress;

class KintraDownloadSource {
 public:
  KintraDownloadSource() = default;
  KintraDownloadSource(KintraDownloadSource const&) = delete;
  KintraDownloadSource& operator=(KintraDownloadSource const&) = delete;
  virtual ~KintraDownloadSource() = default;

  // True with the peer's URL, address and subnet when a peer offers the file with this hash.
  virtual bool GetDownloadURL(std::string_view hashValue, URL& source, NullOr<KintraAddress>& peer,
                              NullOr<IPSubnetUnified>& peerSubnet) = 0;
  // The peer at this URL failed to deliver the file with this hash.
  virtual void RemovePeerFromList(URL const& peerUrl, std::string_view hashValue) = 0;
};
