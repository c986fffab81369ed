#pragma once
// What the download-list scan asks of the client download manager: before a prefetch plug-in
// runs, the files collected so far are offered to the peer download cache. The client download
// manager implements it; until the peer client is active it does nothing.

#include <cstdint>
#include <string>

class DownloadList;

class DownloadCachePort {
 public:
  virtual ~DownloadCachePort() = default;
  // `disposition` is the source of the files for the peer cache (1: before a plug-in runs).
  virtual void AddListToKintraCache(std::string const& siteName, std::uint64_t actionId, DownloadList const& list,
                                    int disposition) = 0;
};
