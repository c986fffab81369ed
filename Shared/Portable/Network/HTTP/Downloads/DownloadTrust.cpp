#include "Network/HTTP/Downloads/DownloadTrust.h"

#include <mutex>
#include <utility>

namespace {

std::mutex sSourceLock;

DownloadTrustSource& Source() {
  static DownloadTrustSource source;
  return source;
}

}  // namespace

DownloadTrustSourceNotInstalled::DownloadTrustSourceNotInstalled()
    : ExceptionPL(UTF8Ref("No source of download trust settings is installed: a download from an outside site "
                          "cannot be verified before start-up installs one")) {}

void InstallDownloadTrustSource(DownloadTrustSource source) {
  std::lock_guard<std::mutex> const guard(sSourceLock);
  Source() = std::move(source);
}

DownloadTrustSettings CurrentDownloadTrustSettings() {
  DownloadTrustSource source;
  {
    std::lock_guard<std::mutex> const guard(sSourceLock);
    source = Source();
  }
  if (!source) throw DownloadTrustSourceNotInstalled();
  return source();
}
