#pragma once
// The agent's simple fetch of a URL into a file (and post of a file to a URL) through the request
// engine, returning a TransportStatus. Downloads from outside sites (the header handler's
// outside-site flag) are verified against a CA bundle assembled from the agent's trusted-download
// folder, the administrator's CA settings and the default bundle, all taken from the caller's
// trust settings (DownloadTrust.h); that bundle and the untrusted-sites flag travel with the
// request itself, so another thread's download never changes them.

#include <cstdint>
#include <memory>
#include <optional>

#include "Core/StringFamily/OwnedUString.h"
#include "Files/FileLocation.h"
#include "Network/HTTP/Downloads/DownloadTrust.h"
#include "Network/HTTP/HttpRequestRecords.h"
#include "Network/HTTP/TransportStatus.h"
#include "Network/URL/URL.h"
#include "Network/URL/URLPath.h"

class AuthenticationHandler;
class HeaderHandler;

using DownloadProgressCallback = bool (*)(UStringRef<UTF8> const& stage);
using DownloadStopFunction = bool (*)();

// "{name} (socket error {x}" (no closing parenthesis), x the result read as an unsigned 32-bit
// number: -8 gives "SOCKET CONNECT (socket error 4294967288".
CopiedUString<UTF8> MakeSocketError(HttpRequestResult result);
// The engine's result and HTTP status as a transfer status.
// A failure detail, when not empty, replaces the detail text the result would give.
TransportStatus TransportStatusFromResult(HttpRequestResult result, std::int32_t httpStatus, UStringRef<UTF8> const& url,
                                          UStringRef<UTF8> const& failureDetail = UStringRef<UTF8>());

class DownloadSock {
 public:
  explicit DownloadSock(URL const& url);
  DownloadSock(URL const& url, FileLocation const& postFile);

  // `trust` is what the engine verifies an outside site against; null leaves the engine's own.
  TransportStatus DoDownload(FileLocation const& destination, unsigned long long& byteCount, bool directory,
                             HeaderHandler& headerHandler, AuthenticationHandler& auth,
                             DownloadProgressCallback progress, GetStopFunctor& stop,
                             HttpTrustSettings const* trust = nullptr);

 private:
  CopiedUString<UTF8> m_url;
  FileLocation m_postFile;
};

class Download {
 public:
  // Without trust settings, a download from an outside site takes those of the installed source
  // (CurrentDownloadTrustSettings) when it starts.
  explicit Download(URLPath const& url, std::optional<DownloadTrustSettings> trust = std::nullopt);
  Download(URLPath const& url, FileLocation const& postFile, std::optional<DownloadTrustSettings> trust = std::nullopt);
  ~Download();

  // Both non-zero: http URLs naming the source port go to https on the destination port.
  static void SetPortRedirectionTunnel(std::uint32_t sourcePort, std::uint32_t destinationPort);

  // The byte count is left as it is and the directory flag has no effect.
  TransportStatus DoDownload(FileLocation const& destination, unsigned long long& byteCount, bool directory,
                             HeaderHandler& headerHandler, AuthenticationHandler& auth,
                             DownloadProgressCallback progress, GetStopFunctor& stop);
  TransportStatus DoDownload(FileLocation const& destination, unsigned long long& byteCount, bool directory,
                             HeaderHandler& headerHandler, AuthenticationHandler& auth,
                             DownloadProgressCallback progress, DownloadStopFunction stop);

  // Assembles the outside-site bundle into the given file; the default bundle when nothing was
  // added and the default is not to be ignored.
  FileLocation GetCaCertPath(FileLocation const& bundleFile) const;
  // The same from the given settings: the ".crt" and ".pem" regular files of the storage folder's
  // "TrustedDownloadCerts", then those of the CA folder, then the CA file, each followed by a line
  // feed, then the default bundle unless it is to be ignored. A source that fails is told to the
  // settings' log and the next one is tried. The answer is the bundle file when anything was added
  // or the default is to be ignored, else the default bundle; a bundle file that is not a regular
  // file is left alone and the default bundle answered.
  static FileLocation GetCaCertPath(DownloadTrustSettings const& trust, FileLocation const& bundleFile);
  // Larger than any certificate collection kept in one file: a larger source is not copied.
  static constexpr std::size_t kLargestCaCertificateFile = 8 * 1024 * 1024;
  // "__ZLNData/ZLN Support Test/ca-bundle.crt" of the storage folder when that exists, else the
  // same under "ZLN Support".
  static FileLocation GetDefaultCaCertPath(FileLocation const& storageFolder);
  FileLocation GetDefaultCaCertPath() const;
  bool AllowUntrustedSites() const;

  URL const& RequestedURL() const { return m_url; }

 private:
  DownloadTrustSettings Trust() const;

  URL m_url;
  std::unique_ptr<DownloadSock> m_sock;
  std::optional<DownloadTrustSettings> m_trust;
};

namespace Transport {
TransportStatus GetURL(URL const& url, FileLocation const& destination, unsigned long long& byteCount,
                       HeaderHandler& headerHandler, AuthenticationHandler& auth, DownloadProgressCallback progress,
                       GetStopFunctor& stop);
TransportStatus GetURL(URL const& url, FileLocation const& destination, unsigned long long& byteCount,
                       HeaderHandler& headerHandler, AuthenticationHandler& auth, DownloadProgressCallback progress,
                       DownloadStopFunction stop);
TransportStatus GetURLDirectory(URL const& url, FileLocation const& destination, HeaderHandler& headerHandler,
                                DownloadStopFunction stop, AuthenticationHandler& auth);
}  // namespace Transport
