#include "Client/Sites/Gather/Gather.h"

#include "Client/GuardReceivers/GuardReceiver.h"
#include "Client/Sites/FileList/ReadFileList.h"
#include "Client/Sites/FileList/STDFileList.h"
#include "Client/Sites/Gather/SiteRelevance.h"
#include "Client/Sites/Masthead/MastheadHeaderSet.h"
#include "Client/Sites/Masthead/MastheadHeaderSetMaker.h"
#include "Client/Sites/Masthead/ReadMasthead.h"
#include "Client/Sites/MastheadLoading/MastheadSignaturePolicy.h"
#include "Client/Sites/Policies/CustomSiteSignaturePolicy.h"
#include "Client/Sites/Policies/FileListSignaturePolicy.h"
#include "Client/Sites/Store/Site.h"
#include "Client/Storage/StoragePath.h"
#include "Crypto/Signatures/SignatureSet.h"
#include "Client/Logging/ClientFileRetryLog.h"
#include "Client/Logging/DebugLog/EMsg.h"
#include "Client/Logging/Log.h"
#include "Client/Sites/Gather/DirectoryHeaderHandler.h"
#include "Client/Sites/Store/UIConnect.h"
#include "Core/Parsing/TimeText.h"
#include "Crypto/Revocation/X509RevocationStore.h"
#include "Crypto/Signatures/PKCS7SignaturePolicy.h"
#include "Crypto/Signatures/SignatureExceptions.h"
#include "Files/FileUtilities.h"
#include "Formats/MIME/MessageReader.h"
#include "Formats/SQLite/SQLite.h"
#include "Network/URL/URLInfo.h"
#include "Inspectors/Portable/Versions/ManyVersion/ManyVersion.h"
#include "Network/HTTP/Downloads/Download.h"
#include "Network/URL/URL.h"
#include "Network/URL/URLPath.h"

#include <sys/stat.h>

namespace {

GatherServices g_services;

// Enterprise, action site (both kinds).
constexpr std::uint32_t kDirectoryMastheadKinds = 7;
constexpr std::uint32_t kMastheadHeaderVersion = 2;

using Code = TransportStatus::TransportStatusCode;

// The length of a regular file; none when there is no such file.
std::optional<std::uint64_t> RegularFileLength(FileLocation const& location) {
  struct stat info {};
  std::string const path(AsStringView(location.Path()));
  if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  return std::uint64_t(info.st_size);
}

std::string ManyVersionString(ConstManyVersionRef version) {
  ManyVersionText const text = ManyVersionToText(version);
  return std::string(text.c_str(), text.size());
}

// A signer refused because its certificate is revoked: the reader reports it as the cause of
// finding no authorised signer.
bool CausedByRevocation(NoAuthorizedSignature const& error) {
  CaughtException const* const cause = error.Cause();
  if (cause == nullptr) return false;
  try {
    cause->ThrowACopy();
  } catch (CertificateRevoked const&) {
    return true;
  } catch (...) {
  }
  return false;
}

// The last component of the URL's path; of the text itself when it is no URL.
std::string LastPathComponent(std::string const& url) {
  std::string path = url;
  try {
    URL const parsed(UTF8Ref(url));
    URLInfo const info(parsed);
    path = info.HasPath() ? std::string(AsStringView(info.Path().UText())) : std::string();
  } catch (std::exception const&) {
  }
  std::size_t const slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The host of the URL; empty when it has none.
std::string HostOf(std::string const& url) {
  try {
    URL const parsed(UTF8Ref(url));
    URLInfo const info(parsed);
    if (!info.HasAuthority()) return {};
    return std::string(AsStringView(info.UHost()));
  } catch (std::exception const&) {
    return {};
  }
}

LoggedSite Logged(Site const& site) { return LoggedSite{site.Name(), site.SiteLocatorDecoded()}; }

}  // namespace

Gather::Gather(Site& site) : m_site(site) {}

Gather::~Gather() = default;

void Gather::SetServices(GatherServices const& services) { g_services = services; }

GatherServices const& Gather::Services() { return g_services; }

void Gather::ReadMastheadSignatures(FileLocation const& masthead, SignatureSet& signatures) {
  MastheadHeaderSet headers;
  GuardReceiverBase guard;
  MastheadHeaderSetMaker headerMaker(guard);
  IgnoreMessageReceiver body;
  MastheadSignaturePolicy policy;
  ReadMasthead(masthead, headerMaker(headers, kMastheadHeaderVersion), body, signatures,
               policy(headers, kDirectoryMastheadKinds));
}

std::unique_ptr<PKCS7SignaturePolicy> Gather::FileListPolicy(SignatureSet const& masthead) const {
  SiteType const& type = m_site.Type();
  if (type.IsCustom())
    return std::make_unique<CustomSiteSignaturePolicy>(masthead, UTF8Ref(type.GetCustomSiteTag()),
                                                       CustomSiteSignaturePolicy::CustomSiteOwnerOrUser);
  std::string const tag = type.IsMailbox() ? m_site.SiteTag() : std::string();
  auto policy = std::make_unique<FileListSignaturePolicy>(type.IsAction(), type.GetSequenceNumber(),
                                                          type.IsOperator(), false, UTF8Ref(tag));
  policy->SetKeys(masthead);
  policy->IgnoreTimeErrors();
  return policy;
}

bool Gather::ReadDirectory(FileLocation const& file, PKCS7SignaturePolicy const& policy, STDFileList& list,
                           bool newDirectory) const {
  GatherEvaluation* const evaluation = g_services.evaluation;
  InspectorTranscodeContext const* const transcoding = evaluation ? evaluation->TranscodeContext() : nullptr;
  if (newDirectory)
    return TryReadSTDFileList(file, m_site.Version(), list, policy, transcoding, g_services.budget);
  ReadSTDFileList(file, m_site.Version(), list, policy, transcoding, g_services.budget);
  return true;
}

bool Gather::CheckChangedSiteRelevance(FileLocation const& masthead) {
  try {
    SignatureSet signatures;
    ReadMastheadSignatures(masthead, signatures);
    std::unique_ptr<PKCS7SignaturePolicy> const policy = FileListPolicy(signatures);
    STDFileList list(1, g_services.budget);
    ReadDirectory(StoragePath::SiteFileList(m_site.DataFolder()), *policy, list, false);
    return CheckSTDFileListRelevance(m_site, list);
  } catch (...) {
    return true;
  }
}

TransportStatus Gather::GetSiteDirectory(std::string const& url, FileLocation const& destination,
                                         DirectoryHeaderHandler& handler, AuthenticationHandler& auth) {
  ForceNonexistenceWithRetry(destination, ClientFileRetryLog::The());
  URL const target(UTF8Ref(url));
  TransportStatus status =
      g_services.transport ? g_services.transport->GetURLDirectory(target, destination, handler, auth)
                           : Transport::GetURLDirectory(target, destination, handler, &UIConnect::ProgressGetStopped, auth);
  if (status.m_code == Code::SocketHung && g_services.control)
    g_services.control->SetStopRequest(kStopReasonFatalCommunicationError);
  return status;
}

std::string Gather::DirectoryRequestURL(std::string const& gatherURL, std::string const& randomQuery,
                                        std::string const& manyVersionSHA1, bool oldServer) {
  std::string url = gatherURL;
  if (oldServer) {
    url += randomQuery;
    url += "?ManyVersionSha1=";
  } else {
    url += gatherURL.find('?') != std::string::npos ? "&" : "?";
    url += randomQuery;
    url += "&ManyVersionSha1=";
  }
  url += manyVersionSHA1;
  return url;
}

TransportStatus Gather::ExchangeDirectory(DirectoryRequest const& request, AuthenticationHandler& auth,
                                          DirectoryExchange& exchange) {
  FileLocation const held = StoragePath::SiteFileList(m_site.DataFolder());
  FileLocation const fetched = StoragePath::SiteFileListNew(m_site.DataFolder());

  // A masthead that does not read leaves no keys, so the new directory cannot verify.
  auto signatures = std::make_unique<SignatureSet>();
  try {
    ReadMastheadSignatures(request.masthead, *signatures);
  } catch (...) {
    signatures = std::make_unique<SignatureSet>();
  }
  std::unique_ptr<PKCS7SignaturePolicy> const policy = FileListPolicy(*signatures);

  exchange.currentRead = false;
  exchange.current.Reset();
  try {
    ReadDirectory(held, *policy, exchange.current, false);
    exchange.currentRead = true;
  } catch (...) {
    exchange.current.Reset();
  }
  exchange.clientValid =
      exchange.currentRead && SameVersions(m_site.Version(), WithoutTrailingZeroes(m_site.GetManyVersion()),
                                           exchange.current.version,
                                           WithoutTrailingZeroes(exchange.current.sourceVersions));

  DirectoryHeaderHandler handler(
      m_site.Version(), exchange.clientValid, [](std::uint64_t bytes) { UIConnect::ProgressSetRangeOnce(bytes); },
      UTF8Ref(request.applicationName), ManyVersionString(m_site.GetManyVersion()));
  std::string const random(AsStringView(GetRandomQuery(m_site, request.oldServer).Ref()));
  std::string const heldSHA1 = ManyVersionToSHA1(exchange.currentRead ? ConstManyVersionRef(exchange.current.sourceVersions)
                                                                       : ConstManyVersionRef(ManyVersion()));
  exchange.requestURL = DirectoryRequestURL(request.gatherURL, random, heldSHA1, request.oldServer);

  TransportStatus status = GetSiteDirectory(exchange.requestURL, fetched, handler, auth);
  if (!status.m_transformedUrl.Ref().empty())
    exchange.transformedURL = std::string(AsStringView(status.m_transformedUrl.Ref()));
  if (!status.GetSuccess()) {
    SiteType const& type = m_site.Type();
    bool const awaited = status.m_hasHttpCode && status.m_httpCode == 404 && m_site.Version() == 0 &&
                         (type.IsCustom() || type.IsMailbox() || type.IsOperator()) && !request.fromPeer;
    if (!awaited) return status;
    Log::MakeEntry(Logged(m_site), UTF8Ref("Site '" + m_site.Name() +
                                           "' is not yet available on selected relay.  Awaiting notification of "
                                           "availability."));
    exchange.notYetAvailable = true;
    return TransportStatus(Code::Success, UTF8Ref(exchange.requestURL));
  }

  SaveGatherDataForKintraStatistics(fetched, exchange.requestURL, request.fromPeer, request.peer);

  exchange.fullSiteURL = DirectoryHeaderHandler::MergeHostWithPath(exchange.requestURL, handler.fullSiteURL);
  exchange.diffURL = DirectoryHeaderHandler::MergeHostWithPath(exchange.requestURL, handler.diffURL);
  exchange.fullSiteSize = handler.fullSiteSize;
  exchange.useHeaders = !exchange.fullSiteURL.empty() || m_site.Type().IsMailbox();

  if (handler.directoryDate.empty()) {
    m_site.SetServerDirectoryDate(Instant(), false);
  } else {
    try {
      m_site.SetServerDirectoryDate(Instant(TextToTime(UTF8Ref(handler.directoryDate))), true);
    } catch (...) {
      return TransportStatus(Code::ObjectNotFound, UTF8Ref("Missing or incorrectly formatted server date."));
    }
  }
  exchange.fileBase = DirectoryHeaderHandler::MergeHostWithPath(exchange.requestURL, handler.fileBase);
  m_fileBase = exchange.fileBase;

  // Only a reply that says "nothing" confirms the held directory: a reply whose length could not
  // be read but that carries a directory is read like any other.
  std::optional<std::uint64_t> const length = RegularFileLength(fetched);
  bool const emptyReply = (!handler.lengthUnknown && handler.contentLength == 0) || (length && *length == 0);
  if (exchange.clientValid && emptyReply) {
    ForceNonexistenceWithRetry(fetched, ClientFileRetryLog::The());
    exchange.unchanged = true;
    exchange.fresh = exchange.current;
  } else {
    exchange.fresh.Reset();
    try {
      exchange.defaultAlgorithms = !ReadDirectory(fetched, *policy, exchange.fresh, true);
    } catch (NotASignedMessage const&) {
      return TransportStatus(Code::ObjectNotComplete, UTF8Ref(request.gatherURL));
    } catch (NoAuthorizedSignature const& error) {
      if (CausedByRevocation(error)) return TransportStatus(Code::SignerRevoked, UTF8Ref(error.what()));
      return TransportStatus(Code::AuthenticityNotVerified, UTF8Ref(error.what()));
    } catch (CertificateRevoked const& error) {
      return TransportStatus(Code::SignerRevoked, UTF8Ref(error.what()));
    } catch (...) {
      return TransportStatus(Code::ObjectNotComplete, UTF8Ref(request.gatherURL));
    }
    if (exchange.defaultAlgorithms)
      EMsg::SiteSynchronization(m_site.Name(), "Gather::SyncSite - using default signature algorithms");
  }
  exchange.relevanceChanged = CheckSTDFileListRelevance(m_site, exchange.fresh);
  return status;
}

KintraGatherRecords* Gather::KintraRecording() const {
  KintraGatherRecords* const records = g_services.kintra;
  if (records == nullptr || m_site.Type().IsMailbox()) return nullptr;
  KintraSettings const settings = records->Configuration();
  return settings.enabled && settings.gatherEnabled && settings.statisticsEnabled ? records : nullptr;
}

void Gather::LogKintraFailure() {
  std::string const message(AsStringView(MakeDiagnosticMessage().Ref()));
  Log::MakeEntry(Logged(m_site), UTF8Ref("Failed adding Kintra Gather info: '" + message + "'"));
}

void Gather::SaveGatherDataForKintraStatistics(FileLocation const& downloaded, std::string const& url, bool fromPeer,
                                               std::optional<KintraAddress> const& peer) {
  KintraGatherRecords* const records = KintraRecording();
  if (records == nullptr) return;
  try {
    std::optional<std::uint64_t> const length = RegularFileLength(downloaded);
    if (!length || *length == 0) return;
    std::string const last = LastPathComponent(url);
    char const* const prefix = last.rfind("__diffsite", 0) == 0   ? "DIFF_"
                               : last.rfind("__fullsite", 0) == 0 ? "FULL_"
                                                                  : "FILELIST_";
    StoreKintraGatherInfo(*records, url, prefix + std::to_string(KintraSiteVersion()), *length, fromPeer, peer);
  } catch (...) {
    LogKintraFailure();
  }
}

void Gather::SaveSingleFileGatherForKintraStatistics(STDFileItem const& entry, std::string const& url, bool fromPeer,
                                                     std::optional<KintraAddress> const& peer) {
  KintraGatherRecords* const records = KintraRecording();
  if (records == nullptr) return;
  try {
    if (entry.Digests().empty())
      throw KintraGatherInfoError("Error in retrieving Kintra Gather info: No hashes found for file " +
                                  std::string(AsStringView(entry.Name().Ref())));
    StoreKintraGatherInfo(*records, url, entry.Digests().front().AsHexString(), entry.Size(), fromPeer, peer);
  } catch (...) {
    LogKintraFailure();
  }
}

void Gather::SaveKintraGatherInfo(std::string const& url, std::string const& identity, std::uint64_t size,
                                  bool fromPeer, std::optional<KintraAddress> const& peer) {
  KintraGatherRecords* const records = KintraRecording();
  if (records == nullptr) return;
  try {
    StoreKintraGatherInfo(*records, url, identity, size, fromPeer, peer);
  } catch (...) {
    LogKintraFailure();
  }
}

std::uint32_t Gather::KintraSiteVersion() const {
  ManyVersion const& many = m_site.GetManyVersion();
  if (!WithoutTrailingZeroes(many).empty()) return many[0];
  return m_site.Version();
}

void Gather::StoreKintraGatherInfo(KintraGatherRecords& records, std::string const& url, std::string const& identity,
                                   std::uint64_t size, bool fromPeer, std::optional<KintraAddress> const& peer) {
  KintraGatherRecord record;
  if (fromPeer) {
    if (!peer) throw KintraGatherInfoError("Error in retrieving Kintra Gather info: Peer host address not found.");
    record.fileSource = peer->address;
    record.fileSourceId = peer->id;
  } else {
    record.fileSource = HostOf(url);
    if (record.fileSource.empty())
      throw KintraGatherInfoError("Error in retrieving Kintra Gather info: Host name not found.");
  }
  KintraSettings const settings = records.Configuration();
  record.siteName = m_site.Name();
  record.siteVersion = KintraSiteVersion();
  record.file = identity;
  record.fileSize = size;
  record.myRelay = settings.relayHostName;
  record.subnet = settings.subnet;
  records.AddKintraGatherInfo(record);
}
