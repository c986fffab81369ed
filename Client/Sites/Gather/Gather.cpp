/*
 * Synchronises one site's folder with the directory its relay publishes. ExchangeDirectory fetches
 * and verifies the list and records the reply's base URL; SyncSiteByFileCost sorts the listed
 * files into new and changed ones, staging what is already valid; SyncSiteByFile downloads the
 * rest into the gather folder and then lets UpdateSiteFolder delete, replace and add files
 * together with their message records. New bytes reach the site folder only by a move from that
 * stage. The services behind transport, content store and statistics are process-wide, while the
 * digest choice and the base URL belong to one Gather.
 */
#include "Client/Sites/Gather/Gather.h"

#include "Client/Evaluation/GuardReceivers/GuardReceiver.h"
#include "Client/Logging/ClientFileRetryLog.h"
#include "Client/Logging/DebugLog/EMsg.h"
#include "Client/Logging/Log.h"
#include "Client/Logging/LogMessage.h"
#include "Client/Settings/Facade/OptionsManager.h"
#include "Client/Settings/Storage/StoragePath.h"
#include "Client/Sites/FileList/FileListMerger.h"
#include "Client/Sites/FileList/OmittedFileList.h"
#include "Client/Sites/FileList/ReadFileList.h"
#include "Client/Sites/FileList/STDFileDecoder.h"
#include "Client/Sites/FileList/STDFileList.h"
#include "Client/Sites/Gather/DirectoryHeaderHandler.h"
#include "Client/Sites/Gather/SiteRelevance.h"
#include "Client/Sites/Masthead/MastheadHeaderSet.h"
#include "Client/Sites/Masthead/MastheadHeaderSetMaker.h"
#include "Client/Sites/Masthead/ReadMasthead.h"
#include "Client/Sites/MastheadLoading/MastheadSignaturePolicy.h"
#include "Client/Sites/Policies/CustomSiteSignaturePolicy.h"
#include "Client/Sites/Policies/FileListSignaturePolicy.h"
#include "Client/Sites/Store/Site.h"
#include "Client/Sites/Store/SiteMessageFile.h"
#include "Client/Sites/Store/UIConnect.h"
#include "Core/Parsing/TimeText.h"
#include "Crypto/Digests/OpenSSLHashReceiver.h"
#include "Crypto/Revocation/X509RevocationStore.h"
#include "Crypto/Signatures/PKCS7SignaturePolicy.h"
#include "Crypto/Signatures/SignatureExceptions.h"
#include "Crypto/Signatures/SignatureSet.h"
#include "Files/FileDataSinks.h"
#include "Files/FileErrors.h"
#include "Files/FileIO.h"
#include "Files/FileInfo.h"
#include "Files/FileLoop.h"
#include "Files/FileUtilities.h"
#include "Files/ReservedNames.h"
#include "Formats/MIME/MessageReader.h"
#include "Formats/SQLite/SQLite.h"
#include "Inspectors/Portable/Client/DeferredAction.h"
#include "Inspectors/Portable/Versions/ManyVersion/ManyVersion.h"
#include "Network/HTTP/AuthenticationHandler.h"
#include "Network/HTTP/Downloads/Download.h"
#include "Network/HTTP/HeaderHandler.h"
#include "Network/URL/URL.h"
#include "Network/URL/URLBuilder.h"
#include "Network/URL/URLInfo.h"
#include "Network/URL/URLPath.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <limits>
#include <string>
#include <string_view>
#include <unordered_set>

namespace {

// Shared by every Gather in the process. Its pointers may be null: without a transport the real
// one is used and without a budget Balance does nothing, but SyncSiteByFile throws when there is
// no content store.
GatherServices g_services;

// Set by tests; the gather's own floor otherwise.
std::optional<TransferRateFloor> g_rateFloor;

std::string LowerCase(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower;
}

// Enterprise, action site (both kinds).
constexpr std::uint32_t kDirectoryMastheadKinds = 7;
constexpr std::uint32_t kMastheadHeaderVersion = 2;

using Code = TransportStatus::TransportStatusCode;

// The most bytes a reply to the directory request may bring. A relay, possibly unauthenticated
// over plain HTTP, must not fill the disk with a list that never ends, and the list is only
// verified once it is whole. The reader refuses a list of more entries than the merger's cap;
// at 512 bytes an entry (256 MiB in all) that is far beyond any list a site publishes.
constexpr std::uint64_t kMostFileListBytes = std::uint64_t(FileListMerger::kMaximumEntries) * 512;

// The length of a regular file; none when there is no such file.
std::optional<std::uint64_t> RegularFileLength(FileLocation const& location) {
  struct stat info {};
  std::string const path(AsStringView(location.Path()));
  // lstat looks at the name itself, so a symbolic link counts as no regular file, whatever it
  // points to.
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
    // The cause is held as a base object; throwing a copy and catching it by type tells whether it
    // was a revocation. Anything else falls to the second handler and answers false.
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

// A listed file is kept decoded: its size and digest are those after the agent's transform
// when the entry has one.
bool HasAgentTransform(STDFileItem const& entry) {
  return !entry.Transform().IsPlain() || !entry.AgentDigests().empty();
}

std::uint64_t ExpectedSize(STDFileItem const& entry) {
  return entry.Transform().IsPlain() ? entry.Size() : entry.AgentSize();
}

// Null means that no digest can be used, which callers treat as invalid. A decrypted entry takes
// its first digest without the algorithm choice. The pointer may lead into the entry, so it is
// good only while the entry's digests stand.
OpenSSLHashValue const* ExpectedHash(STDFileItem const& entry, HashAlgorithms const& algorithms) {
  std::vector<OpenSSLHashValue> const& digests = HasAgentTransform(entry) ? entry.AgentDigests() : entry.Digests();
  if (entry.Decrypted()) return digests.empty() ? nullptr : &digests.front();
  return AllowableHashAlgorithms::ChooseBestHash(algorithms, digests);
}

// The strongest allowed digest of the bytes as kept.
OpenSSLHashValue const* BestKeptHash(STDFileItem const& entry, HashAlgorithms const& algorithms) {
  return AllowableHashAlgorithms::ChooseBestHash(algorithms,
                                                 HasAgentTransform(entry) ? entry.AgentDigests() : entry.Digests());
}

// File times are whole seconds: times are compared at that precision.
Instant AtFileTimePrecision(Instant instant) {
  std::int64_t const us = instant.Microseconds();
  // Rounds down, also before 1970: the remainder of a negative number is negative, so -1'500'000
  // has rest -500'000, corrected to 500'000, and gives -2'000'000.
  std::int64_t const rest = us % 1'000'000;
  return Instant(us - (rest < 0 ? rest + 1'000'000 : rest));
}

evp_md_st const* DigestOf(OpenSSLHashValue const& value) {
  return EVP_get_digestbynid(value.GetAlgorithm());
}

// The lstat answer for a path: missing, a regular file, or something else.
enum class PathKind { Missing, Regular, Other };

PathKind KindOf(FileLocation const& location) {
  struct stat info {};
  std::string const path(AsStringView(location.Path()));
  // Only ENOENT counts as missing. A path that cannot be examined for another reason is Other, so
  // it is not taken for a free name.
  if (::lstat(path.c_str(), &info) != 0) return errno == ENOENT ? PathKind::Missing : PathKind::Other;
  return S_ISREG(info.st_mode) ? PathKind::Regular : PathKind::Other;
}

std::string NameText(FileName const& name) { return std::string(AsStringView(name.Ref())); }

std::string UrlText(URL const& url) { return std::string(AsStringView(url.UText())); }

// Counts decoded bytes and refuses more than the listing announces, so that a decoding that
// runs on (a compressed stream of endless output) fails instead of filling the disk.
class BoundedCount : public DataReceiver {
 public:
  using DataReceiver::Receive;
  explicit BoundedCount(std::uint64_t limit) : m_limit(limit) {}
  void Start() override { m_count = 0; }
  void Receive(ConstData data) override {
    // Exactly the limit passes: with a limit of 100, pieces of 60 and 40 are accepted and one more
    // byte throws. A short decoding is not noticed here; GetSiteFile compares the final count.
    m_count += data.size();
    if (m_count > m_limit) throw TooLong();
  }
  void ReceiveEnd() override {}
  std::uint64_t Count() const { return m_count; }

  class TooLong : public DebuggableException {};

 private:
  std::uint64_t m_limit;
  std::uint64_t m_count = 0;
};

void SetTimeWithRetry(FileLocation const& location, Instant time) {
  FileItem(location).SetModificationTimeWithRetry(time, ClientFileRetryLog::The());
}

// One look at a listed file of the site folder: what it is, and for a regular file its length
// and time (whole seconds, as file times are kept).
struct HeldFile {
  PathKind kind = PathKind::Missing;
  std::uint64_t length = 0;
  Instant modified;
};

HeldFile LookAt(FileLocation const& location) {
  struct stat info {};
  auto const path = location.LocalPath();
  // One lstat gives kind, length and time together, so the three describe the same moment, and the
  // loop over a large site pays for one call a file.
  if (::lstat(path.Get(), &info) != 0) return {errno == ENOENT ? PathKind::Missing : PathKind::Other, 0, Instant()};
  if (!S_ISREG(info.st_mode)) return {PathKind::Other, 0, Instant()};
  return {PathKind::Regular, std::uint64_t(info.st_size),
          Instant(std::int64_t(info.st_mtim.tv_sec) * TimeInterval::kMicrosecondsPerSecond)};
}

// The digest of a file read once in large pieces through one digest context per thread: a site
// of many small files is hashed at about the speed of reading it. What is no regular file has
// no digest; a file that cannot be read is a file error.
std::optional<OpenSSLHashValue> DigestOfFile(FileLocation const& location, evp_md_st const* digest) {
  constexpr std::size_t kPiece = 128 * 1024;
  thread_local std::unique_ptr<unsigned char[]> const buffer(new unsigned char[kPiece]);
  // Buffer and context live as long as the thread and are reused. That is why each call starts
  // with EVP_DigestInit_ex: it drops whatever an earlier call that returned or threw midway left
  // behind.
  thread_local std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> const context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  if (!context) return std::nullopt;
  auto const path = location.LocalPath();
  // O_NOFOLLOW makes a symbolic link fail with ELOOP, which is no error here but means no digest.
  // O_NONBLOCK keeps the open of a named pipe from waiting for a writer; fstat below then turns it
  // away.
  int const fd = ::open(path.Get(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0 && errno == ELOOP) return std::nullopt;
  if (fd < 0) throw FileIOError(location, errno);
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } const closer{fd};
  struct stat info {};
  // Checked on the open descriptor, not the path, so the answer is about the very file that gets
  // read even if the name changes meanwhile.
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  if (EVP_DigestInit_ex(context.get(), digest, nullptr) != 1) return std::nullopt;
  for (;;) {
    ssize_t const got = ::read(fd, buffer.get(), kPiece);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) throw FileIOError(location, errno);
    if (got == 0) break;
    if (EVP_DigestUpdate(context.get(), buffer.get(), std::size_t(got)) != 1) return std::nullopt;
  }
  unsigned char value[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(context.get(), value, &length) != 1) return std::nullopt;
  return OpenSSLHashValue(ConstData(value, value + length), EVP_MD_get_type(digest));
}

// Stages a valid file of the site folder: the staged name becomes a second name of the same
// bytes, which costs no copy. Nothing writes a staged file in place (the archives and downloads
// remove the name before they write), so the site's file cannot change through it. The staged
// name carries the listed time, and so, being the same file, does the site's: the bytes are the
// listed ones. Where the file system has no such names the file is copied.
void StageHeldFile(FileLocation const& local, FileLocation const& staged, Instant modified) {
  auto const from = local.LocalPath();
  auto const to = staged.LocalPath();
  // link fails when the target name exists, so it has to be gone first; a name that was not there
  // counts as cleared.
  bool const cleared = ::unlink(to.Get()) == 0 || errno == ENOENT;
  if (cleared && ::link(from.Get(), to.Get()) == 0) {
    // Leaves the access time alone and sets the modification time in whole seconds, the precision
    // of later comparisons.
    timespec const times[2] = {{0, UTIME_OMIT}, {time_t(modified.Microseconds() / TimeInterval::kMicrosecondsPerSecond), 0}};
    if (::utimensat(AT_FDCWD, to.Get(), times, AT_SYMLINK_NOFOLLOW) == 0) return;
  }
  try {
    ForceCopyFileWithRetry(local, staged, ClientFileRetryLog::The());
    SetTimeWithRetry(staged, modified);
  } catch (...) {
    try {
      // A partial copy must not stay: GetFilesNotInStaging takes a name in the stage as already
      // fetched. The inner handler swallows a failed removal so that the throw below still reports
      // the copy's own error.
      ForceNonexistenceWithRetry(staged, ClientFileRetryLog::The());
    } catch (...) {
    }
    throw;
  }
}

}  // namespace

namespace {

// Without a usable expected digest, or with one OpenSSL has no implementation for, the file counts
// as invalid rather than unchecked, and it is not even opened. A read error from DigestOfFile
// passes through to the caller as an exception, so false means the bytes were found wrong or could
// not be judged.
bool ValidAt(STDFileItem const& entry, FileLocation const& location, HashAlgorithms const& algorithms) {
  OpenSSLHashValue const* const expected = ExpectedHash(entry, algorithms);
  if (expected == nullptr) return false;
  evp_md_st const* const digest = DigestOf(*expected);
  if (digest == nullptr) return false;
  std::optional<OpenSSLHashValue> const actual = DigestOfFile(location, digest);
  return actual && *actual == *expected;
}

}  // namespace

bool PostTransformFileValid(STDFileItem const& entry, FileItem const& file, HashAlgorithms const& algorithms) {
  return ValidAt(entry, file.Location(), algorithms);
}

// Settles the allowed digest algorithms once, so that all checks of this gather agree with each
// other. An empty setting is replaced by the default set, as an empty choice would make each file
// invalid.
Gather::Gather(Site& site) : m_site(site) {
  HashAlgorithms const algorithms = AllowableHashAlgorithms::The().GetDownloadAlgorithms();
  if (algorithms.empty())
    AllowableHashAlgorithms::PushDefaultDownloadAllowed(m_hashAlgorithms);
  else
    m_hashAlgorithms = algorithms;
}

Gather::~Gather() = default;

void Gather::SetServices(GatherServices const& services) { g_services = services; }

// 16 KiB in 60 s (about 270 bytes a second, 2.2 kbit/s): a slow but honest link (a dial-up or
// congested mobile line brings several kilobytes a second, a minute's pause of the relay while it
// fetches upstream comes before the first byte, which the read time-out covers) passes by a
// wide margin, while a relay sending a byte every few seconds fails within a minute instead of
// holding the gather, and the main thread's service pass with it, for as long as it likes.
TransferRateFloor const Gather::kGatherRateFloor{16 * 1024, TimeInterval::FromSeconds(60)};

void Gather::SetTransferRateFloor(TransferRateFloor const& floor) { g_rateFloor = floor; }

// The floor must stay below a configured speed limit, or the agent's own throttling would look
// like a stalled relay. Each nonzero limit caps the byte count at a quarter of what it lets
// through in the window: 200 bytes a second over 60 seconds gives 200 * 60 / 4 = 3000 instead of
// 16384, while 2000 gives 30000 and changes nothing.
TransferRateFloor Gather::RateFloorFor(HeaderHandler const& handler) {
  TransferRateFloor floor = g_rateFloor.value_or(kGatherRateFloor);
  std::int64_t const seconds = std::max<std::int64_t>(floor.window.Microseconds() / 1'000'000, 1);
  auto const keepBelow = [&](std::uint64_t bytesPerSecond) {
    // Zero means that no limit is set, not a limit of nothing.
    if (bytesPerSecond == 0) return;
    floor.leastBytes = std::min(floor.leastBytes, std::max<std::uint64_t>(bytesPerSecond * seconds / 4, 1));
  };
  keepBelow(handler.downloadBytesPerSecond);
  if (handler.dynamicThrottleEnabled) keepBelow(handler.dynamicMinBytesPerSecond);
  return floor;
}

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

// The keys in the masthead decide whose signature counts; the site type decides which rules apply.
// Custom sites have a policy of their own. For the others the tag is filled only for a mailbox
// site and is empty otherwise. An empty signature set still yields a policy, which
// ExchangeDirectory relies on when the masthead does not read.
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

// Reads a list under the given policy in one of two modes. For a new directory a false return is
// still a list that was read: ExchangeDirectory notes it as defaultAlgorithms and goes on. The
// held list goes through the reader that has no such answer, so there only an exception tells of
// failure.
bool Gather::ReadDirectory(FileLocation const& file, PKCS7SignaturePolicy const& policy, STDFileList& list,
                           bool newDirectory) const {
  GatherEvaluation* const evaluation = g_services.evaluation;
  InspectorTranscodeContext const* const transcoding = evaluation ? evaluation->TranscodeContext() : nullptr;
  if (newDirectory)
    return TryReadSTDFileList(file, m_site.Version(), list, policy, transcoding, g_services.budget);
  ReadSTDFileList(file, m_site.Version(), list, policy, transcoding, g_services.budget);
  return true;
}

// Rechecks relevance from the held list alone, without a fetch. A failure on the way, be it an
// unreadable masthead or a list that does not verify, is answered as a change, so doubt does not
// pass as "nothing changed".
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
  // A leftover of an earlier fetch must go, or its length or content could be taken for this
  // reply.
  ForceNonexistenceWithRetry(destination, ClientFileRetryLog::The());
  handler.maximumBodyBytes = kMostFileListBytes;
  handler.rateFloor = RateFloorFor(handler);
  URL const target(UTF8Ref(url));
  TransportStatus status =
      g_services.transport ? g_services.transport->GetURLDirectory(target, destination, handler, auth)
                           : Transport::GetURLDirectory(target, destination, handler, &UIConnect::ProgressGetStopped, auth);
  // A hung socket has an effect beyond the failed status: the control service, if there is one, is
  // asked to stop.
  if (status.m_code == Code::SocketHung && g_services.control)
    g_services.control->SetStopRequest(kStopReasonFatalCommunicationError);
  return status;
}

// Builds the query that carries the version digest. In the current form a gather URL that already
// has a question mark gets "&" and another gets "?": g?a with query r and digest d becomes
// g?a&r&ManyVersionSha1=d. The old form appends the query straight to the URL and starts the
// digest with a question mark, so g gives gr?ManyVersionSha1=d.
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

// Runs one round trip in a fixed order: keys from the masthead, the held list, the request, the
// reply's headers, then the new list. Failures of transport, date or signature come back as a
// status, while a DeferredAction passes through. A caller may use exchange.fresh only after a
// success that is not marked notYetAvailable.
TransportStatus Gather::ExchangeDirectory(DirectoryRequest const& request, AuthenticationHandler& auth,
                                          DirectoryExchange& exchange) {
  FileLocation const held = StoragePath::SiteFileList(m_site.DataFolder());
  FileLocation const fetched = StoragePath::SiteFileListNew(m_site.DataFolder());

  // A masthead that does not read leaves no keys, so the new directory cannot verify.
  auto signatures = std::make_unique<SignatureSet>();
  try {
    ReadMastheadSignatures(request.masthead, *signatures);
  } catch (...) {
    // The set may be half filled when the read throws, so it is replaced, not kept.
    signatures = std::make_unique<SignatureSet>();
  }
  std::unique_ptr<PKCS7SignaturePolicy> const policy = FileListPolicy(*signatures);

  exchange.currentRead = false;
  exchange.current.Reset();
  try {
    ReadDirectory(held, *policy, exchange.current, false);
    exchange.currentRead = true;
    // The held list is judged by the site-level relevance as it stands now: a site no longer
    // meant for this computer holds nothing that can vouch for its files.
    CheckSTDFileListRelevance(m_site, exchange.current);
  } catch (DeferredAction const&) {
    // Rethrown first: the catch-all below would otherwise take a deferral for an unreadable list.
    throw;
  } catch (...) {
    exchange.current.Reset();
  }
  // Valid means more than readable: the held list must be of the very version the site records.
  // Trailing zeroes are dropped on both sides, so [5, 0] and [5] count as the same. Only then may
  // an empty reply stand for an unchanged directory below.
  exchange.clientValid =
      exchange.currentRead && SameVersions(m_site.Version(), WithoutTrailingZeroes(m_site.GetManyVersion()),
                                           exchange.current.version,
                                           WithoutTrailingZeroes(exchange.current.sourceVersions));

  DirectoryHeaderHandler handler(
      m_site.Version(), exchange.clientValid, [](std::uint64_t bytes) { UIConnect::ProgressSetRangeOnce(bytes); },
      UTF8Ref(request.applicationName), ManyVersionString(m_site.GetManyVersion()));
  std::string const random(AsStringView(GetRandomQuery(m_site, request.oldServer).Ref()));
  // A list that was not read is announced by the digest of an empty version list; the parameter is
  // not left out.
  std::string const heldSHA1 = ManyVersionToSHA1(exchange.currentRead ? ConstManyVersionRef(exchange.current.sourceVersions)
                                                                       : ConstManyVersionRef(ManyVersion()));
  exchange.requestURL = DirectoryRequestURL(request.gatherURL, random, heldSHA1, request.oldServer);

  // Only a directory that verified stays for the synchronisation: a refused, cut or short
  // reply goes at once, or each site would keep up to the reply bound on disk until its next
  // gather.
  struct RemoveUnlessKept {
    FileLocation const& file;
    bool keep = false;
    ~RemoveUnlessKept() {
      if (keep) return;
      try {
        ForceNonexistenceWithRetry(file, ClientFileRetryLog::The());
      } catch (...) {
      }
    }
  } fetchedFile{fetched};

  TransportStatus status = GetSiteDirectory(exchange.requestURL, fetched, handler, auth);
  if (!status.m_transformedUrl.Ref().empty())
    exchange.transformedURL = std::string(AsStringView(status.m_transformedUrl.Ref()));
  if (!status.GetSuccess()) {
    SiteType const& type = m_site.Type();
    // A 404 is an expected answer only when four conditions meet: the code itself, a site still at
    // version 0, a custom, mailbox or operator site, and a relay rather than a peer. A custom site
    // already at version 3, for instance, gets the failure back.
    bool const awaited = status.m_hasHttpCode && status.m_httpCode == 404 && m_site.Version() == 0 &&
                         (type.IsCustom() || type.IsMailbox() || type.IsOperator()) && !request.fromPeer;
    if (!awaited) return status;
    Log::MakeEntry(Logged(m_site), UTF8Ref("Site '" + m_site.Name() +
                                           "' is not yet available on selected relay.  Awaiting notification of "
                                           "availability."));
    exchange.notYetAvailable = true;
    // A success with fetchedFile.keep still false: nothing is left on disk and exchange.fresh was
    // not filled, so callers must look at notYetAvailable first.
    return TransportStatus(Code::Success, UTF8Ref(exchange.requestURL));
  }

  // Recorded while the fetched file still exists, since its length is part of the record and an
  // empty reply is deleted further down.
  SaveGatherDataForKintraStatistics(fetched, exchange.requestURL, request.fromPeer, request.peer);

  exchange.fullSiteURL = DirectoryHeaderHandler::MergeHostWithPath(exchange.requestURL, handler.fullSiteURL);
  exchange.diffURL = DirectoryHeaderHandler::MergeHostWithPath(exchange.requestURL, handler.diffURL);
  exchange.fullSiteSize = handler.fullSiteSize;
  exchange.useHeaders = !exchange.fullSiteURL.empty() || m_site.Type().IsMailbox();

  if (handler.directoryDate.empty()) {
    m_site.SetServerDirectoryDate(Instant(), false);
  } else {
    try {
      // A date that is present but does not parse ends the exchange, unlike an absent one, which
      // is merely passed on as not known.
      m_site.SetServerDirectoryDate(Instant(TextToTime(UTF8Ref(handler.directoryDate))), true);
    } catch (...) {
      return TransportStatus(Code::ObjectNotFound, UTF8Ref("Missing or incorrectly formatted server date."));
    }
  }
  exchange.fileBase = DirectoryHeaderHandler::MergeHostWithPath(exchange.requestURL, handler.fileBase);
  // GetSiteFile builds its request URLs on this base, so the exchange has to come before the
  // single-file downloads.
  m_fileBase = exchange.fileBase;

  // Only a reply that says "nothing" confirms the held directory: a reply whose length could not
  // be read but that carries a directory is read like any other.
  std::optional<std::uint64_t> const length = RegularFileLength(fetched);
  // Two signs of an empty reply: an announced length of 0, or a file of 0 bytes on disk, which
  // covers a reply that gave no length. Either counts only together with clientValid; otherwise
  // the file goes to the reader like any other reply.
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
      // A revoked signer surfaces either directly or as the cause of NoAuthorizedSignature; both
      // must come out as SignerRevoked rather than as a list that is not authentic.
      if (CausedByRevocation(error)) return TransportStatus(Code::SignerRevoked, UTF8Ref(error.what()));
      return TransportStatus(Code::AuthenticityNotVerified, UTF8Ref(error.what()));
    } catch (CertificateRevoked const& error) {
      return TransportStatus(Code::SignerRevoked, UTF8Ref(error.what()));
    } catch (DeferredAction const&) {
      throw;
    } catch (...) {
      return TransportStatus(Code::ObjectNotComplete, UTF8Ref(request.gatherURL));
    }
    // Set only once the reader accepted the list; each return above leaves it false, and the
    // destructor then removes the file.
    fetchedFile.keep = true;
    if (exchange.defaultAlgorithms)
      EMsg::SiteSynchronization(m_site.Name(), "Gather::SyncSite - using default signature algorithms");
  }
  // Runs for the unchanged copy too, as relevance can change while the list does not.
  exchange.relevanceChanged = CheckSTDFileListRelevance(m_site, exchange.fresh);
  return status;
}

// The one gate for statistics: null for a mailbox site, without a record store, or when one of the
// three settings is off. Callers take null as "record nothing" and return before doing any work.
KintraGatherRecords* Gather::KintraRecording() const {
  KintraGatherRecords* const records = g_services.kintra;
  if (records == nullptr || m_site.Type().IsMailbox()) return nullptr;
  KintraSettings const settings = records->Configuration();
  return settings.enabled && settings.gatherEnabled && settings.statisticsEnabled ? records : nullptr;
}

// Called from catch blocks: recording is a side task, so its errors are logged and the gather goes
// on.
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
    // The start of the last URL component decides the label: with site version 7, __fullsite gives
    // FULL_7, __diffsite gives DIFF_7 and anything else FILELIST_7. rfind with position 0 tests
    // only the start.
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
    // A single file is identified by the hex text of its first listed digest, and sized as served,
    // not as decoded.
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

// The first component of the many-version wins when that version has a nonzero part: [5, 0] gives
// 5 and [0, 3] gives 0, while [0, 0] falls back to the plain site version. The test also keeps
// many[0] from being read in an empty list.
std::uint32_t Gather::KintraSiteVersion() const {
  ManyVersion const& many = m_site.GetManyVersion();
  if (!WithoutTrailingZeroes(many).empty()) return many[0];
  return m_site.Version();
}

// Fills one record and hands it over. The source is the given address for a peer and the host of
// the URL for a relay; when it cannot be named the method throws KintraGatherInfoError, which its
// callers log.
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

void Gather::Balance() const {
  if (g_services.budget) g_services.budget->Balance();
}

// The division comes first and drops fractions: 2 files of 10000 bytes together cost 3 * 2 * 2 =
// 12, and anything under 4096 bytes in all costs 0.
std::uint64_t Gather::SyncCost(std::uint64_t count, std::uint64_t bytes) { return 3 * count * (bytes / 4096); }

// Plans the sync and estimates its price in one pass. A listed file ends in newFiles, in
// changedFiles, or in neither when it is held, omitted, reserved or no regular file. Besides
// sorting, the method has effects: it decrypts entries, stages valid files and corrects file
// times, so the two lists and the state of the gather folder belong together.
std::uint64_t Gather::SyncSiteByFileCost(STDFileList const& fresh, STDFileList const& current, bool currentRead,
                                         EntryList& newFiles, EntryList& changedFiles, AuthenticationHandler& auth) {
  newFiles.clear();
  changedFiles.clear();
  evp_pkey_st* const key = auth.Credentials().privateKey.Get();
  bool const actionSite = m_site.Type().IsAction();
  bool const mailbox = m_site.Type().IsMailbox();
  std::uint64_t count = 0;
  std::uint64_t total = 0;
  // The site's message files by path, read once: a message file on disk that the site does not
  // hold was put there by a gather that a stop cut before the site was saved, and is taken as
  // new (staged from disk when its bytes are the listed ones), or the site would keep the
  // version without ever reading its messages.
  std::unordered_set<std::string> known;
  for (SiteMessageFile* file = m_site.FirstMessageFile(); file != nullptr; file = file->NextFile())
    known.insert(LowerCase(AsStringView(file->Location().Path())));
  for (std::size_t index = 0; index < fresh.size(); ++index) {
    if (index != 0 && index % 16 == 0) Balance();
    STDFileItem const& entry = fresh[index];
    // Omitted files are just not fetched. They stay in the directory, so SyncSiteByFile does not
    // remove a copy that happens to exist.
    if (actionSite && m_site.OmittedFiles().IsOmittedFile(entry.Name())) continue;
    FileLocation const local = StoragePath::LocalSiteFile(m_site.SiteFolder(), entry.Name());
    if (StoragePath::IsSupportingReservedFile(local)) continue;
    HeldFile const held = LookAt(local);
    if (held.kind == PathKind::Missing) {
      // Decrypted before the push, so that the entry in the list already carries its transform and
      // decoded size when GetSiteFile needs them.
      entry.Decrypt(key);
      newFiles.push_back(entry);
    } else if (held.kind == PathKind::Regular && known.count(LowerCase(AsStringView(local.Path()))) == 0 &&
               FileItem(local).Type() == AdviceFileTypes::Advice()) {
      entry.Decrypt(key);
      if (ValidAt(entry, local, m_hashAlgorithms))
        StageHeldFile(local, StoragePath::StageLocation(m_site.GatherFolder(), entry.Name()), entry.Modified());
      // Goes into newFiles even when staged: the download step skips it, as the stage name exists,
      // and UpdateSiteFolder then moves it in and reads its messages.
      newFiles.push_back(entry);
    } else {
      // A folder, a link or a path that cannot be examined is left alone and goes into neither
      // list.
      if (held.kind != PathKind::Regular) continue;
      Instant const fileTime = held.modified;
      Instant const listed = AtFileTimePrecision(entry.Modified());
      if (mailbox) {
        // For a mailbox site an equal time is enough, and the entry need not be decrypted.
        // Otherwise decryption must come before the size test, as ExpectedSize may read the
        // decoded size.
        if (listed == fileTime) continue;
        entry.Decrypt(key);
      }
      if (held.length != ExpectedSize(entry)) {
        changedFiles.push_back(entry);
      } else {
        if (currentRead) {
          // The caller may pass one list as both arguments; equal size and time then count as held
          // without reading the file.
          if (&current == &fresh && listed == fileTime) continue;
          if (STDFileItem const* const old = current.LookupByName(entry.Name())) {
            old->Decrypt(key);
            OpenSSLHashValue const* const oldHash = BestKeptHash(*old, m_hashAlgorithms);
            OpenSSLHashValue const* const newHash = BestKeptHash(entry, m_hashAlgorithms);
            Instant const oldTime = AtFileTimePrecision(old->Modified());
            // The old list can vouch for the file without a read: kept size and digest are the
            // same in both lists, and the file still has the time the old list gave it. The
            // comparison uses the old time, not the new one, because the listed time may change
            // while the bytes do not.
            if (ExpectedSize(*old) == ExpectedSize(entry) && oldTime == fileTime && oldHash && newHash &&
                *oldHash == *newHash) {
              if (oldTime != listed) {
                try {
                  // Only the time moved, so the file gets the new one and the next sync finds it
                  // equal. A failure is ignored: it costs no more than hashing the file later.
                  SetTimeWithRetry(local, entry.Modified());
                } catch (...) {
                }
              }
              continue;
            }
          }
        }
        // The last resort reads the whole file. A match is staged and goes into neither list.
        if (ValidAt(entry, local, m_hashAlgorithms)) {
          StageHeldFile(local, StoragePath::StageLocation(m_site.GatherFolder(), entry.Name()), entry.Modified());
          continue;
        }
        changedFiles.push_back(entry);
      }
    }
    // Counts only what would have to travel: a file staged by an earlier sync or a moment ago
    // costs nothing. The size is the one served, since that is what is transferred.
    if (KindOf(StoragePath::StageLocation(m_site.GatherFolder(), entry.Name())) == PathKind::Missing) {
      ++count;
      total += entry.Size();
    }
  }
  // With every listed file still to fetch, or with an empty list, the answer is the largest number
  // instead of a cost: 10 of 10 gives the maximum, 9 of 10 the computed cost.
  if (count < fresh.size()) return SyncCost(count, total);
  return std::numeric_limits<std::uint64_t>::max();
}

void Gather::ApplyDownloadLimits(HeaderHandler& handler) {
  handler.downloadBytesPerSecond = MacintoshPlatform::OptionsManager::GetDownloadLimitBytesPerSecond();
  handler.throttleGroup = CopiedUString<UTF8>(UTF8Ref(MacintoshPlatform::OptionsManager::GetThrottleGroup()));
  handler.dynamicThrottleEnabled = MacintoshPlatform::OptionsManager::GetDynamicThrottleEnabled();
  handler.dynamicMaxBytesPerSecond = MacintoshPlatform::OptionsManager::GetDynamicThrottleMaxBytesPerSecond();
  handler.dynamicMinBytesPerSecond = MacintoshPlatform::OptionsManager::GetDynamicThrottleMinBytesPerSecond();
  handler.dynamicPercentage = MacintoshPlatform::OptionsManager::GetDynamicThrottlePercentage();
}

TransportStatus Gather::FetchURL(URL const& url, FileLocation const& destination, unsigned long long& byteCount,
                                 HeaderHandler& handler, AuthenticationHandler& auth) {
  TransportStatus status;
  if (g_services.transport) {
    status = g_services.transport->GetURL(url, destination, byteCount, handler, auth);
  } else {
    GetStopAdapter stop(&UIConnect::ProgressGetStopped);
    status = Transport::GetURL(url, destination, byteCount, handler, auth, nullptr, stop);
  }
  if (status.m_code == Code::SocketHung && g_services.control)
    g_services.control->SetStopRequest(kStopReasonFatalCommunicationError);
  return status;
}

// Fetches one file to `destination` and leaves it there in the form the site keeps. Two checks
// follow each other: first the bytes as served, by length and strongest allowed digest, then, for
// an entry with an agent transform, the decoded bytes. requestedURL is set before the transfer, so
// the caller can log it after a failure as well.
TransportStatus Gather::GetSiteFile(STDFileItem const& entry, FileLocation const& destination,
                                    unsigned long long& byteCount, std::string const& applicationName,
                                    AuthenticationHandler& auth, bool useHeaders, std::string& requestedURL,
                                    bool fromPeer, std::string const& gatherURL) {
  FileRetryLog const& retry = ClientFileRetryLog::The();
  ForceNonexistenceWithRetry(destination, retry);
  HeaderHandler handler([](std::uint64_t bytes) { UIConnect::ProgressSetRangeOnce(bytes); },
                        UTF8Ref(applicationName));
  // The configured speed limits apply to relays; a peer transfer runs without them. They must be
  // set before RateFloorFor reads them from the handler.
  if (!fromPeer) ApplyDownloadLimits(handler);
  handler.rateFloor = RateFloorFor(handler);
  // The list says how long the file is as served, and a longer one fails the check below anyway:
  // the transfer stops there instead of writing whatever a relay or peer sends. An empty file
  // is allowed one byte, as 0 would mean no limit; that byte still fails the length check.
  handler.maximumBodyBytes = std::max<std::uint64_t>(entry.Size(), 1);
  std::string const name = NameText(entry.Name());
  // With a base from the reply, the file is asked for by its relay name if headers are in use and
  // the entry has one, else by the last component of the listed URL: a listed path ending in /s/7
  // on base b/ gives b/7.
  if (!m_fileBase.empty()) {
    std::string tail = entry.RelayName();
    if (!useHeaders || tail.empty()) {
      std::string const url = UrlText(entry.Url());
      std::size_t const slash = url.rfind('/');
      tail = slash == std::string::npos ? url : url.substr(slash + 1);
    }
    requestedURL = m_fileBase + tail;
  } else if (fromPeer) {
    URLBuilder builder{URL(UTF8Ref(gatherURL))};
    builder.Path().Add(UTF8Ref("file")).End();
    builder.Query().Add(UTF8Ref("file"), UTF8Ref(name)).End();
    requestedURL = UrlText(builder.Finish());
  } else {
    requestedURL = UrlText(entry.Url());
  }

  // Removes the destination with each failure status, as a leftover would pass for a staged file.
  // A removal that fails is ignored so that the first error is the one reported.
  auto const fail = [&](TransportStatus status) {
    try {
      ForceNonexistenceWithRetry(destination, retry);
    } catch (...) {
    }
    return status;
  };
  TransportStatus const status = FetchURL(URL(UTF8Ref(requestedURL)), destination, byteCount, handler, auth);
  if (!status.GetSuccess()) return fail(status);

  // The file as served: its length and strongest allowed digest.
  std::optional<std::uint64_t> const length = RegularFileLength(destination);
  OpenSSLHashValue const* const served = AllowableHashAlgorithms::ChooseBestHash(m_hashAlgorithms, entry.Digests());
  // Having no allowed digest counts as a checksum failure, the same as a wrong one. The tests run
  // from cheap to dear: the file is hashed only once its length fits.
  if (!length || *length != entry.Size() || served == nullptr || DigestOf(*served) == nullptr ||
      HashFile(destination, DigestOf(*served)) != *served)
    return fail(TransportStatus(Code::ContentChecksumError));
  if (!HasAgentTransform(entry)) return status;

  std::vector<OpenSSLHashValue> const& agent = entry.AgentDigests();
  OpenSSLHashValue const* const expected =
      entry.Decrypted() ? (agent.empty() ? nullptr : &agent.front())
                        : AllowableHashAlgorithms::ChooseBestHash(m_hashAlgorithms, agent);
  if (expected == nullptr)
    return fail(TransportStatus(Code::ContentChecksumError, UTF8Ref("No valid hash algorithm configured")));
  evp_md_st const* const digest = DigestOf(*expected);
  if (digest == nullptr)
    return fail(TransportStatus(Code::ContentChecksumError, UTF8Ref("Not a valid hash algorithm")));

  // Decoding needs a second file, since it reads from the destination itself; the prefix keeps the
  // two names apart.
  FileLocation const decoded =
      StoragePath::StageLocation(m_site.GatherFolder(), FileName(UTF8Ref("___" + NameText(destination.Name()))));
  ForceNonexistenceWithRetry(decoded, retry);
  OpenSSLHashReceiver hash;
  BoundedCount counted(entry.AgentSize());
  NewFileDataSink sink;
  // One pass feeds hash, counter and file together, so no second read of the decoded file is
  // needed to check it.
  DataTee3 tee(hash(digest), counted, sink(decoded));
  STDFileDecoder decoder;
  bool tooLong = false;
  try {
    ReadFile(destination, decoder(tee, entry.Transform()), 0, g_services.budget);
  } catch (BoundedCount::TooLong const&) {
    tooLong = true;
  } catch (...) {
    sink.Reset();
    fail(status);
    throw;
  }
  sink.Reset();
  auto const refuse = [&](char const* text) {
    try {
      ForceNonexistenceWithRetry(decoded, retry);
    } catch (...) {
    }
    return fail(TransportStatus(Code::ContentChecksumError, UTF8Ref(text)));
  };
  if (tooLong || counted.Count() != entry.AgentSize())
    return refuse("Length of transformed file doesn't match mailbox directory listing");
  if (hash.Value() != *expected) return refuse("Hash of transformed file doesn't match mailbox directory listing");
  // Only checked bytes take over the destination's name; until this move it still holds the served
  // form.
  ForceMoveFileWithRetry(decoded, destination, retry);
  return status;
}

// Downloads what the stage lacks, one file after another, and stops at the first failure. Files
// staged before that stay, so a later attempt starts where this one ended. An empty list is a
// success.
TransportStatus Gather::GetFilesNotInStaging(STDFileList const&, EntryList const& entries,
                                             unsigned long long& byteCount, std::string const& applicationName,
                                             AuthenticationHandler& auth, bool useHeaders, bool fromPeer,
                                             std::string const& gatherURL, std::optional<KintraAddress> const& peer) {
  FileRetryLog const& retry = ClientFileRetryLog::The();
  for (std::size_t index = 0; index < entries.size(); ++index) {
    if (index != 0 && index % 16 == 0) Balance();
    STDFileItem const& entry = entries[index];
    FileLocation const staged = StoragePath::StageLocation(m_site.GatherFolder(), entry.Name());
    // A name in the stage is taken as fetched without a look at its bytes. CleanupSite is the step
    // that drops names whose bytes do not fit, so it belongs before this one.
    if (KindOf(staged) != PathKind::Missing) continue;
    EMsg::DebugMessage("GetFilesNotInStaging: Attempt to download:", entry.Name());
    std::string requested;
    TransportStatus const status =
        GetSiteFile(entry, staged, byteCount, applicationName, auth, useHeaders, requested, fromPeer, gatherURL);
    bool const overTLS = requested.rfind("https:", 0) == 0;
    if (status.GetSuccess() && KindOf(staged) == PathKind::Regular) {
      // The listed time goes on before the move into the site folder, because SyncSiteByFileCost
      // compares that time on the next pass.
      SetTimeWithRetry(staged, entry.Modified());
      LogMessage::SuccessfullDownload(Logged(m_site), requested, overTLS, NameText(entry.Name()));
      SaveSingleFileGatherForKintraStatistics(entry, requested, fromPeer, peer);
      continue;
    }
    ForceNonexistenceWithRetry(staged, retry);
    if (!status.GetUserCanceled())
      LogMessage::UnsuccessfullDownload(Logged(m_site), requested, overTLS, NameText(entry.Name()));
    return status;
  }
  return TransportStatus::Success();
}

STDFileItem const* Gather::STDFileListFindFileLocationOnStage(STDFileList const& directory, Site const& site,
                                                             FileLocation const& location) {
  std::string const folder(AsStringView(location.Parent().Path()));
  std::string const gather(AsStringView(site.GatherFolder().Path()));
  // Compares the parent folder without regard to case; a file elsewhere gives null, even when its
  // name is listed.
  if (folder.size() != gather.size() ||
      !std::equal(folder.begin(), folder.end(), gather.begin(),
                  [](char a, char b) { return std::tolower((unsigned char)a) == std::tolower((unsigned char)b); }))
    return nullptr;
  return directory.LookupByName(location.Name());
}

STDFileItem const* Gather::STDFileListFindFileNameInList(STDFileList const& directory, FileName const& name) {
  return directory.LookupByName(name);
}

bool Gather::AlreadyStaged(FileItem const& file, STDFileList const& directory, AuthenticationHandler& auth) {
  STDFileItem const* const entry = STDFileListFindFileLocationOnStage(directory, m_site, file.Location());
  if (entry == nullptr) return false;
  // Decrypts first, since the expected size and digest of an encrypted entry are known only then.
  // The length test below spares the hashing of a cut file.
  entry->Decrypt(auth.Credentials().privateKey.Get());
  return file.Length() == ExpectedSize(*entry) && PostTransformFileValid(*entry, file, m_hashAlgorithms);
}

// Clears the stage of regular files that are unlisted or whose bytes do not fit the listing, so
// that GetFilesNotInStaging may go by the name alone. A valid file from an interrupted sync stays
// and is not fetched again.
void Gather::CleanupSite(STDFileList const& directory, AuthenticationHandler& auth) {
  UIConnect::ProgressSyncSite();
  std::vector<FileItem> strays;
  for (FileLoop loop(m_site.GatherFolder(), UTF8Ref("")); loop.Unfinished(); ++loop) {
    if (KindOf(loop->Location()) != PathKind::Regular) continue;
    // Collected here and deleted after the walk, so the folder does not change under the loop.
    if (!AlreadyStaged(*loop, directory, auth)) strays.push_back(*loop);
  }
  for (FileItem const& stray : strays) {
    try {
      ForceNonexistenceWithRetry(stray.Location(), ClientFileRetryLog::The());
    } catch (...) {
      // A stray that cannot be removed matters only if its name is listed: it would then be taken
      // for the fetched file. Under another name the failure is ignored.
      if (directory.LookupByName(stray.Name()) != nullptr) throw;
    }
  }
}

// Carries out the plan of SyncSiteByFileCost. The steps that may end it early come first: the
// downloads, the walk for files to remove, then the conflict check. Before UpdateSiteFolder runs,
// this method has moved or deleted nothing in the site folder, so a failed download or a conflict
// leaves the files there as they were.
TransportStatus Gather::SyncSiteByFile(STDFileList const& directory, bool& changed, ConflictCheck const& conflictCheck,
                                       std::string const& applicationName, DeletionCallback const& deleted,
                                       AuthenticationHandler& auth, bool useHeaders, EntryList const& newFiles,
                                       EntryList const& changedFiles, bool fromPeer, std::string const& gatherURL,
                                       std::optional<KintraAddress> const& peer) {
  unsigned long long byteCount = 0;
  TransportStatus status = GetFilesNotInStaging(directory, newFiles, byteCount, applicationName, auth, useHeaders,
                                                fromPeer, gatherURL, peer);
  if (!status.GetSuccess()) return status;
  status = GetFilesNotInStaging(directory, changedFiles, byteCount, applicationName, auth, useHeaders, fromPeer,
                                gatherURL, peer);
  if (!status.GetSuccess()) return status;

  std::vector<FileItem> toRemove;
  std::size_t seen = 0;
  for (FileLoop loop(m_site.SiteFolder(), UTF8Ref("")); loop.Unfinished(); ++loop) {
    if (++seen % 16 == 0) Balance();
    if (KindOf(loop->Location()) != PathKind::Regular) continue;
    if (StoragePath::IsSupportingReservedFile(loop->Location())) continue;
    if (directory.LookupByName(loop->Name()) == nullptr) toRemove.push_back(*loop);
  }

  bool newActionSiteVersion = false;
  if (conflictCheck) {
    TransportStatus const conflict = conflictCheck(directory, m_site, newActionSiteVersion);
    if (!conflict.GetSuccess()) return conflict;
  }
  GatherContent* const content = g_services.content;
  // Calls SetProcessingAction on leaving the scope, also after an exception or an early return. It
  // is declared after the conflict check, so a conflict returns without it.
  struct ProcessingAction {
    GatherContent* content;
    bool const& set;
    ~ProcessingAction() {
      if (set && content) content->SetProcessingAction();
    }
  } const processing{content, newActionSiteVersion};
  if (content == nullptr) throw NoGatherContentStore();

  // The holder must learn of the affected records while they still stand as they were: message
  // files about to go are prepared for deletion, changed ones are added, and Commit ends this
  // phase before UpdateSiteFolder alters the first of them.
  std::unique_ptr<GatherNotationHolder> const holder = content->NewNotationHolder(m_site);
  std::size_t prepared = 0;
  for (FileItem const& file : toRemove) {
    if (++prepared % 256 == 0) Balance();
    if (file.Type() != AdviceFileTypes::Advice()) continue;
    if (SiteMessageFile* const record = m_site.FindMessageFile(file.Location())) holder->PrepareToDelete(*record);
  }
  for (STDFileItem const& entry : changedFiles) {
    if (++prepared % 256 == 0) Balance();
    FileLocation const local = StoragePath::LocalSiteFile(m_site.SiteFolder(), entry.Name());
    if (SiteMessageFile* const record = m_site.FindMessageFile(local)) holder->Add(*record);
  }
  Balance();
  holder->Commit();

  // Set for the bulk update only; UpdateSiteFolder switches it off at its normal end, and each
  // handler below does so when it throws.
  content->SetBufferedWrite(content->BufferedWriteWanted());
  // Progress marker that UpdateSiteFolder raises before its steps, so the log line tells how far
  // it came: 1 to 5 while removing, 20 to 24 for changed files, 50 to 54 for new ones, 100 and up
  // for the closing steps.
  int far = 0;
  try {
    UpdateSiteFolder(directory, changed, deleted, newFiles, changedFiles, toRemove, *holder, *content, far);
  } catch (DeferredAction const&) {
    // A deferral is passed on after the clean-up; the other errors become SiteDataCorrupted,
    // because the folder may by then be half updated.
    content->SetBufferedWrite(false);
    throw;
  } catch (FileIOError const&) {
    content->SetBufferedWrite(false);
    Log::MakeEntry(Logged(m_site), UTF8Ref("Gather::SyncSiteByFile caught FileIOError (" + std::to_string(far) + ") " +
                                           std::string(AsStringView(FileErrorMessage::GetErrorMessage().Ref()))));
    return TransportStatus(Code::SiteDataCorrupted);
  } catch (DebuggableException const& error) {
    content->SetBufferedWrite(false);
    Log::MakeEntry(Logged(m_site), UTF8Ref("Gather::SyncSiteByFile caught DebuggableException (" + std::to_string(far) +
                                           ") " + std::string(AsStringView(error.uwhat()))));
    return TransportStatus(Code::SiteDataCorrupted);
  } catch (...) {
    content->SetBufferedWrite(false);
    Log::MakeEntry(Logged(m_site),
                   UTF8Ref("Gather::SyncSiteByFile Unhandled exception (" + std::to_string(far) + ")"));
    return TransportStatus(Code::SiteDataCorrupted);
  }
  return TransportStatus::Success();
}

// Applies the plan in the order removed, changed, new. For a message file the record and the file
// on disk must stay in step: a held record is closed before its file is replaced or deleted, and a
// merge runs only once the new bytes are in place. An exception leaves the files already handled
// in their new state.
void Gather::UpdateSiteFolder(STDFileList const&, bool& changed, DeletionCallback const& deleted,
                              EntryList const& newFiles, EntryList const& changedFiles,
                              std::vector<FileItem> const& toRemove, GatherNotationHolder& holder,
                              GatherContent& content, int& far) {
  FileRetryLog const& retry = ClientFileRetryLog::The();
  LoggedSite const logged = Logged(m_site);
  bool recordsChanged = false;
  // A file that does not read (not MIME, a broken message) costs that file alone: it is set
  // aside with its messages, and the site and its other files stay. Only a deferred action
  // ends the pass.
  auto const merge = [&](SiteMessageFile& record, std::string const& failure) {
    std::string cause;
    try {
      content.MergeAdviceFile(record, holder);
      return;
    } catch (DeferredAction const&) {
      // The record is marked before the rethrow, so it does not look merged when the pass ends
      // here.
      Log::MakeEntry(logged, UTF8Ref(failure));
      content.StopIdle();
      content.Problematic(record);
      throw;
    } catch (DebuggableException const& error) {
      cause = std::string(AsStringView(error.uwhat()));
    } catch (std::exception const& error) {
      cause = error.what();
    } catch (...) {
      cause = "its content does not read as messages";
    }
    Log::MakeEntry(logged, UTF8Ref(failure));
    Log::MakeEntry(logged, UTF8Ref("Gather set aside the message file '" + NameText(record.Location().Name()) +
                                   "' of site '" + m_site.Name() + "': " + (cause.empty() ? "it does not read" : cause)));
    content.StopIdle();
    content.Problematic(record);
  };

  far = 0;
  if (!toRemove.empty())
    Log::MakeEntry(logged, UTF8Ref("Gather::SyncSiteByFile deleting files - count: " + std::to_string(toRemove.size())));
  for (std::size_t index = 0; index < toRemove.size(); ++index) {
    FileItem const& file = toRemove[index];
    std::string const name = NameText(file.Name());
    far = 1;
    if (SiteMessageFile* const record = m_site.FindMessageFile(file.Location())) {
      EMsg::GatherSiteFile(m_site.Name(), "Gather removing deleted file of ", file.Name());
      content.StopIdle();
      far = 2;
      content.Problematic(*record);
      content.CloseIfOpen(*record);
      recordsChanged = true;
    } else if (file.Type() == AdviceFileTypes::Advice()) {
      far = 3;
      // A message file without a record gets one and is merged while its bytes still exist; the
      // file itself goes at the end of the loop body.
      if (SiteMessageFile* const added = m_site.AddMessageFile(file.Location())) {
        if (m_site.Evaluate()) content.StopIdle();
        content.SetUnprocessed(*added);
        EMsg::DebugMessage("Gather merging to new ", file.Name());
        content.ClearMissing(*added);
        // True for index 0, 16, 32 and so on, so the buffer is written out regularly instead of
        // growing with the number of files.
        if (index % 16 == 0) content.FlushBufferedWrite();
        far = 4;
        merge(*added, "Gather::SyncSiteByFile error merging data file problematic " + name);
        recordsChanged = true;
      }
    }
    far = 5;
    ForceNonexistenceWithRetry(file.Location(), retry);
    // Set at once, so that a later exception still leaves the caller knowing that the folder
    // changed.
    changed = true;
  }

  far = 20;
  if (!changedFiles.empty())
    Log::MakeEntry(logged,
                   UTF8Ref("Gather::SyncSiteByFile merging files - count: " + std::to_string(changedFiles.size())));
  for (std::size_t index = 0; index < changedFiles.size(); ++index) {
    STDFileItem const& entry = changedFiles[index];
    FileLocation const local = StoragePath::LocalSiteFile(m_site.SiteFolder(), entry.Name());
    FileLocation const staged = StoragePath::StageLocation(m_site.GatherFolder(), entry.Name());
    far = 21;
    // Null when the site keeps no record of the file; it is then only replaced on disk.
    SiteMessageFile* const record = m_site.FindMessageFile(local);
    if (record) {
      content.StopIdle();
      content.SetUnprocessed(*record);
      content.CloseIfOpen(*record);
    }
    far = 22;
    ForceMoveFileWithRetry(staged, local, retry);
    if (record) {
      far = 23;
      EMsg::DebugMessage("Gather merging changes from file", entry.Name());
      content.Problematic(*record);
      content.ClearMissing(*record);
      content.ClearSideLined(*record);
      content.ResetEvaluationPeriod(*record);
      if (index % 16 == 0) content.FlushBufferedWrite();
      far = 24;
      merge(*record, "Gather::SyncSiteByFile error merging data problematic " + NameText(entry.Name()));
      recordsChanged = true;
    }
  }

  far = 50;
  if (!newFiles.empty())
    Log::MakeEntry(logged, UTF8Ref("Gather::SyncSiteByFile adding files - count: " + std::to_string(newFiles.size())));
  for (std::size_t index = 0; index < newFiles.size(); ++index) {
    STDFileItem const& entry = newFiles[index];
    FileLocation const local = StoragePath::LocalSiteFile(m_site.SiteFolder(), entry.Name());
    far = 51;
    ForceMoveFileWithRetry(StoragePath::StageLocation(m_site.GatherFolder(), entry.Name()), local, retry);
    far = 52;
    // Files of another type are done once they lie in the folder; only message files get a record.
    if (KindOf(local) != PathKind::Regular || FileItem(local).Type() != AdviceFileTypes::Advice()) continue;
    far = 53;
    SiteMessageFile* const added = m_site.AddMessageFile(local);
    if (added == nullptr) continue;
    if (m_site.Evaluate()) content.StopIdle();
    content.SetUnprocessed(*added);
    EMsg::DebugMessage("Gather adding new file ", entry.Name());
    content.ClearMissing(*added);
    if (index % 16 == 0) content.FlushBufferedWrite();
    far = 54;
    merge(*added, "Gather::SyncSiteByFile error merging data2 problematic " + NameText(entry.Name()));
    recordsChanged = true;
  }

  far = 100;
  content.FlushBufferedWrite();
  far = 101;
  // Follows the last merge, because each merge still works with the holder and what remains in it
  // is known only afterwards. An empty callback is replaced by one that does nothing, so the
  // holder can call it without a test.
  holder.TransferRemaining(StoragePath::GetSiteDeletedStoreLocation(FileName(UTF8Ref(m_site.Name()))),
                           deleted ? deleted : DeletionCallback([](std::uint64_t, Site&) {}));
  far = 102;
  // Moving in files that have no record leaves `changed` alone; the interface is refreshed only
  // after a record changed or a file was removed.
  if (recordsChanged || !toRemove.empty()) {
    changed = true;
    UIConnect::UpdateSite(m_site);
  }
  Balance();
  content.SetBufferedWrite(false);
}
