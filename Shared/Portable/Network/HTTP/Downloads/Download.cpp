#include "Network/HTTP/Downloads/Download.h"

#include <sys/stat.h>

#include <cerrno>
#include <string>
#include <string_view>
#include <utility>

#include "Core/Ascii/AsciiNumerals.h"
#include "Files/FileErrors.h"
#include "Files/FileIO.h"
#include "Files/FileLoop.h"
#include "Files/FileStrings.h"
#include "Files/TemporaryFiles.h"
#include "Network/HTTP/ClientTLS/ClientCredentialsTLS.h"
#include "Network/HTTP/Engine/HttpRequestEngine.h"
#include "Network/HTTP/HeaderHandler.h"
#include "Network/HostSelection/TunnelURL.h"
#include "Network/URL/URLPath.h"

namespace {

namespace R = HttpRequestResults;
using Code = TransportStatus::TransportStatusCode;

constexpr TimeInterval kDownloadTimeout = TimeInterval::FromSeconds(60);

bool sUseRedirectionTunnel = false;
std::uint32_t sTunnelSource = 0;
std::uint32_t sTunnelDestination = 0;

char const* SocketErrorName(HttpRequestResult result) {
  switch (result) {
    case -1: return "SOCKET START";
    case -2: return "PROTOCOL";
    case -3: return "MEMORY";
    case -4: return "NOFILE";
    case -5: return "FILE OPEN";
    case -6: return "BAD SERVERNAME";
    case -7: return "SOCKET CREATE";
    case -8: return "SOCKET CONNECT";
    case -9: return "SOCKET SEND";
    case -10: return "SOCKET RECEIVE";
    case -11: return "SSL1";
    case -12: return "SSL2";
    case -13: return "SSL3";
    case -14: return "SSL Unsupported";
    case -20: return "BAD URL";
    case -21: return "PROXY CONNECT";
    case -22: return "TOO MANY REDIRECTS";
    case -23: return "THREAD STARTUP";
    case -24: return "THREAD EXCEPTION";
    case -25: return "THREAD STARTUP2";
    case -26: return "THREAD STARTUP3";
    case -27: return "SOCKET HANG";
    case -28: return "SOCKET TIMEOUT";
    case -29: return "CHUNKED TRANSFER USED";
    case -100: return "CANCEL";
    case -101: return "ERROR";
    default: return "Unknown";
  }
}

std::string Decimal(std::uint64_t value) { return std::to_string(value); }

bool IsPlainFile(FileLocation const& location) {
  struct stat info {};
  return !location.Path().empty() && ::stat(location.LocalPath().Get(), &info) == 0 && S_ISREG(info.st_mode);
}

bool IsFolder(FileLocation const& location) {
  struct stat info {};
  return !location.Path().empty() && ::stat(location.LocalPath().Get(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool Exists(FileLocation const& location) {
  struct stat info {};
  return ::lstat(location.LocalPath().Get(), &info) == 0;
}

bool HasCertificateExtension(std::string_view name) {
  std::size_t const dot = name.rfind('.');
  if (dot == std::string_view::npos) return false;
  std::string_view const extension = name.substr(dot + 1);
  return extension == "crt" || extension == "pem";
}

// The bytes of the file when it is a regular file; nothing when it is something else (a FIFO
// or device standing under a certificate's name is never opened, so it never blocks the
// download). A file larger than the bound is refused.
std::optional<std::string> ReadRegularFile(FileLocation const& location) {
  try {
    return ReadRegularFileIntoRawString(location, Download::kLargestCaCertificateFile);
  } catch (NotAFileError const&) {
    return std::nullopt;
  }
}

std::string PathText(FileLocation const& location) { return std::string(AsStringView(location.Path())); }

void Tell(DownloadTrustSettings const& trust, std::string const& line) {
  if (trust.log) trust.log(line);
}

void TellAdded(DownloadTrustSettings const& trust, FileLocation const& file) {
  Tell(trust, "Added " + PathText(file) + " to the ca bundle");
}

// Appends every certificate file of the folder, each followed by a line feed. A failure ends the
// walk, keeps what was appended and is told with the failure text and the folder's path.
bool AppendFolder(FileWriter& writer, FileLocation const& folder, DownloadTrustSettings const& trust,
                  std::string_view failureText) {
  bool added = false;
  try {
    for (MacintoshPlatform::FileLoop loop(folder, UStringRef<UTF8>()); loop.Unfinished(); ++loop) {
      FileLocation const entry(loop->Location());
      if (!HasCertificateExtension(AsStringView(entry.Name().Ref())) || !IsPlainFile(entry)) continue;
      std::optional<std::string> const contents = ReadRegularFile(entry);
      if (!contents) continue;
      writer << ConstData(std::string_view(*contents)) << ConstData(std::string_view("\n"));
      TellAdded(trust, entry);
      added = true;
    }
  } catch (...) {
    Tell(trust, std::string(failureText) + PathText(folder));
  }
  return added;
}

}  // namespace

namespace {
TransportStatus StatusForResult(HttpRequestResult result, std::int32_t httpStatus, UStringRef<UTF8> const& url);
}  // namespace

CopiedUString<UTF8> MakeSocketError(HttpRequestResult result) {
  std::string const text =
      std::string(SocketErrorName(result)) + " (socket error " + Decimal(static_cast<std::uint32_t>(result));
  return CopiedUString<UTF8>(UTF8Ref(text));
}

TransportStatus TransportStatusFromResult(HttpRequestResult result, std::int32_t httpStatus,
                                          UStringRef<UTF8> const& url, UStringRef<UTF8> const& failureDetail) {
  TransportStatus status = StatusForResult(result, httpStatus, url);
  // The code stays the one its callers know; the words say what actually went wrong.
  if (result != R::Success && !failureDetail.empty()) status.m_helperText = CopiedUString<UTF8>(failureDetail);
  return status;
}

namespace {

TransportStatus StatusForResult(HttpRequestResult result, std::int32_t httpStatus, UStringRef<UTF8> const& url) {
  switch (result) {
    case R::Success:
    {
      if (httpStatus == 200) return TransportStatus(Code::Success, url);
      std::string detail(1, '\'');
      detail.append(AsStringView(url))
          .append("' http failure code ")
          .append(Decimal(std::uint32_t(httpStatus)));
      return TransportStatus(Code::GeneralTransportFailure, std::uint32_t(httpStatus), UTF8Ref(detail));
    }
    case -1: case -3: case -4: case -5: case -6: case -7: case -8: case -9: case -10: case -11: case -12: case -13:
    case -21: case -101:
      return TransportStatus(Code::GeneralTransportFailure, MakeSocketError(result).Ref());
    case R::Cancel:
      return TransportStatus::UserCanceled();
    case R::SocketTimeout:
      return TransportStatus(Code::GeneralTransportFailure, UTF8Ref("socket timeout error"));
    case R::SocketHang:
      return TransportStatus(Code::SocketHung);
    case R::TooManyRedirects:
      return TransportStatus(Code::InvalidURL, UTF8Ref("too many redirects"));
    case R::BadURL:
      return TransportStatus(Code::InvalidURL, UTF8Ref("missing url"));
    case R::SSLUnsupported:
      return TransportStatus(Code::SSLProtocolNotSupported);
    case R::Protocol:
      return TransportStatus(Code::InvalidURL, url);
    default:
      return TransportStatus(Code::OtherSocketError, MakeSocketError(result).Ref());
  }
}

}  // namespace

// ---------------------------------------------------------------------------------------------

DownloadSock::DownloadSock(URL const& url) : m_url(url.UText()) {}

DownloadSock::DownloadSock(URL const& url, FileLocation const& postFile) : m_url(url.UText()), m_postFile(postFile) {}

TransportStatus DownloadSock::DoDownload(FileLocation const& destination, unsigned long long& /*byteCount*/,
                                         bool /*directory*/, HeaderHandler& headerHandler, AuthenticationHandler& auth,
                                         DownloadProgressCallback progress, GetStopFunctor& stop,
                                         HttpTrustSettings const* trust) {
  std::int32_t httpStatus = 0;
  HttpRequestResult result;
  CopiedUString<UTF8> failureDetail;
  try {
    URL const url(m_url.Ref());
    result = commonHttpRequestWithProgress(m_postFile.Path().empty() ? HttpMethodGET : HttpMethodPOST, url, auth,
                                           m_postFile, destination, headerHandler, &httpStatus, kDownloadTimeout,
                                           progress, stop, trust, &failureDetail);
  } catch (...) {
    result = R::ThreadException;
  }
  return TransportStatusFromResult(result, httpStatus, m_url.Ref(), failureDetail.Ref());
}

// ---------------------------------------------------------------------------------------------

namespace {

URL TunnelTransformed(URLPath const& url) {
  if (!sUseRedirectionTunnel) return URL(url.UText());
  return URL(TransformURLForTunnel(url.UText(), IPPort(sTunnelSource), IPPort(sTunnelDestination)));
}

}  // namespace

Download::Download(URLPath const& url, std::optional<DownloadTrustSettings> trust)
    : m_url(TunnelTransformed(url)), m_sock(std::make_unique<DownloadSock>(m_url)), m_trust(std::move(trust)) {}

Download::Download(URLPath const& url, FileLocation const& postFile, std::optional<DownloadTrustSettings> trust)
    : m_url(TunnelTransformed(url)),
      m_sock(std::make_unique<DownloadSock>(m_url, postFile)),
      m_trust(std::move(trust)) {}

Download::~Download() = default;

void Download::SetPortRedirectionTunnel(std::uint32_t sourcePort, std::uint32_t destinationPort) {
  sUseRedirectionTunnel = sourcePort != 0 && destinationPort != 0;
  sTunnelSource = sUseRedirectionTunnel ? sourcePort : 0;
  sTunnelDestination = sUseRedirectionTunnel ? destinationPort : 0;
}

DownloadTrustSettings Download::Trust() const { return m_trust ? *m_trust : CurrentDownloadTrustSettings(); }

bool Download::AllowUntrustedSites() const { return Trust().allowUntrustedSites; }

FileLocation Download::GetDefaultCaCertPath() const { return GetDefaultCaCertPath(Trust().storageFolder); }

FileLocation Download::GetDefaultCaCertPath(FileLocation const& storageFolder) {
  FileLocation const data(storageFolder, UTF8Ref("__ZLNData"));
  FileLocation const test(FileLocation(data, UTF8Ref("ZLN Support Test")), UTF8Ref("ca-bundle.crt"));
  if (Exists(test)) return test;
  return FileLocation(FileLocation(data, UTF8Ref("ZLN Support")), UTF8Ref("ca-bundle.crt"));
}

FileLocation Download::GetCaCertPath(FileLocation const& bundleFile) const { return GetCaCertPath(Trust(), bundleFile); }

FileLocation Download::GetCaCertPath(DownloadTrustSettings const& trust, FileLocation const& bundleFile) {
  FileLocation const defaultBundle = GetDefaultCaCertPath(trust.storageFolder);
  if (!IsPlainFile(bundleFile)) return defaultBundle;
  FileWritingPath path(bundleFile, FileWritingPath::OpenExistingFile());
  FileWriter writer(path, 0);
  bool added = false;

  FileLocation const trustedFolder(trust.storageFolder, UTF8Ref("TrustedDownloadCerts"));
  if (IsFolder(trustedFolder))
    added = AppendFolder(writer, trustedFolder, trust, "Error in copying app certificates from: ") || added;

  if (trust.caCertDirectory && IsFolder(*trust.caCertDirectory))
    added = AppendFolder(writer, *trust.caCertDirectory, trust, "Error in copying custom certificates from: ") || added;

  if (trust.caCertFile && IsPlainFile(*trust.caCertFile)) {
    std::string const file = PathText(*trust.caCertFile);
    Tell(trust, "_ZLNClient_Download_CaCertPath is set to: " + file +
                    ". The _ZLNClient_Download_CaCertPath setting is deprecated, it is recommended to replace it "
                    "with the _ZLNClient_Download_CaCertDirectory setting");
    try {
      std::optional<std::string> const contents = ReadRegularFile(*trust.caCertFile);
      if (!contents) throw FileIOError(*trust.caCertFile, EINVAL);
      writer << ConstData(std::string_view(*contents)) << ConstData(std::string_view("\n"));
      TellAdded(trust, *trust.caCertFile);
      added = true;
    } catch (...) {
      Tell(trust, "Error in copying custom certificate file set in _ZLNClient_Download_CaCertPath from: " + file);
    }
  }

  bool const ignoreDefault = trust.ignoreDefaultCaCerts;
  if (added && !ignoreDefault) {
    try {
      std::optional<std::string> const contents = ReadRegularFile(defaultBundle);
      if (!contents) throw FileIOError(defaultBundle, EINVAL);
      writer << ConstData(std::string_view(*contents));
      TellAdded(trust, defaultBundle);
    } catch (...) {
      Tell(trust, "Error in copying default certificates from: " + PathText(defaultBundle));
    }
  }
  path.Close();
  return added || ignoreDefault ? bundleFile : defaultBundle;
}

TransportStatus Download::DoDownload(FileLocation const& destination, unsigned long long& byteCount, bool directory,
                                     HeaderHandler& headerHandler, AuthenticationHandler& auth,
                                     DownloadProgressCallback progress, GetStopFunctor& stop) {
  TemporaryFileLocation const bundle;
  HttpTrustSettings trust = CurrentHttpTrustSettings();
  if (headerHandler.externalSite) {
    DownloadTrustSettings const sources = Trust();
    trust.allowUntrustedSites = sources.allowUntrustedSites;
    if (!trust.allowUntrustedSites) trust.caCertPath = GetCaCertPath(sources, bundle.Location());
  }
  TransportStatus status =
      m_sock->DoDownload(destination, byteCount, directory, headerHandler, auth, progress, stop, &trust);
  status.SetTransformedUrl(URLPath(ConstData(m_url.UText())));
  return status;
}

TransportStatus Download::DoDownload(FileLocation const& destination, unsigned long long& byteCount, bool directory,
                                     HeaderHandler& headerHandler, AuthenticationHandler& auth,
                                     DownloadProgressCallback progress, DownloadStopFunction stop) {
  GetStopAdapter adapter(stop);
  return DoDownload(destination, byteCount, directory, headerHandler, auth, progress, adapter);
}

namespace {

// Every failure of a transfer reaches its caller as a status, those of the set-up included.
template <typename Transfer>
TransportStatus AsStatus(URL const& url, Transfer transfer) {
  try {
    return transfer();
  } catch (URLPathNonAscii const&) {
    std::string detail(1, '\'');
    detail.append(AsStringView(url.UText())).append("' is no URL: it holds bytes outside ASCII");
    return TransportStatus(Code::InvalidURL, UTF8Ref(detail));
  } catch (DebuggableException const& failure) {
    return TransportStatus(Code::OtherSocketError, failure.uwhat());
  } catch (std::exception const& failure) {
    return TransportStatus(Code::OtherSocketError, UTF8Ref(failure.what()));
  } catch (...) {
    return TransportStatus(Code::OtherSocketError, MakeSocketError(R::ThreadException).Ref());
  }
}

}  // namespace

namespace Transport {

TransportStatus GetURL(URL const& url, FileLocation const& destination, unsigned long long& byteCount,
                       HeaderHandler& headerHandler, AuthenticationHandler& auth, DownloadProgressCallback progress,
                       GetStopFunctor& stop) {
  return AsStatus(url, [&] {
    Download download(URLPath(ConstData(url.UText())));
    return download.DoDownload(destination, byteCount, false, headerHandler, auth, progress, stop);
  });
}

TransportStatus GetURL(URL const& url, FileLocation const& destination, unsigned long long& byteCount,
                       HeaderHandler& headerHandler, AuthenticationHandler& auth, DownloadProgressCallback progress,
                       DownloadStopFunction stop) {
  GetStopAdapter adapter(stop);
  return GetURL(url, destination, byteCount, headerHandler, auth, progress, adapter);
}

TransportStatus GetURLDirectory(URL const& url, FileLocation const& destination, HeaderHandler& headerHandler,
                                DownloadStopFunction stop, AuthenticationHandler& auth) {
  unsigned long long byteCount = 0;
  GetStopAdapter adapter(stop);
  return AsStatus(url, [&] {
    Download download(URLPath(ConstData(url.UText())));
    return download.DoDownload(destination, byteCount, true, headerHandler, auth, nullptr, adapter);
  });
}

}  // namespace Transport
