#pragma once
// One synchronisation of a site: the directory exchange with the relay (or a peer), the reading
// and verification of the directories, the classification of the listed files and their
// staging in the site's gather folder, and the records for peer sharing. A Gather lives for one
// synchronisation of one site and runs on the main thread.

#include <cstdint>
#include <memory>
#include <optional>
#include <functional>
#include <string>
#include <vector>

#include "Client/Sites/Gather/GatherPorts.h"
#include "Core/Exceptions/Exceptions.h"
#include "Crypto/Digests/AllowableHashAlgorithms.h"
#include "Files/FileLocation.h"
#include "Network/HTTP/TransferRateFloor.h"
#include "Network/HTTP/TransportStatus.h"

#include "Client/Sites/Gather/DirectoryExchange.h"

class AuthenticationHandler;
class DirectoryHeaderHandler;
class FileItem;
class HeaderHandler;
class PKCS7SignaturePolicy;
class SignatureSet;
class Site;
class STDFileItem;
class STDFileList;
class URL;

// A peer-sharing record that cannot be made; its text says why.
class KintraGatherInfoError : public DebuggableException {
 public:
  explicit KintraGatherInfoError(std::string text) : m_text(std::move(text)) {}
  char const* what() const noexcept override { return m_text.c_str(); }
  UStringRef<UTF8> uwhat() const override { return UTF8Ref(m_text); }

 private:
  std::string m_text;
};

// The content store was not installed, so message files cannot be kept in step.
class NoGatherContentStore : public DebuggableException {};

// A file whose digest, taken with the algorithm of the entry's expected hash, is that hash.
bool PostTransformFileValid(STDFileItem const& entry, FileItem const& file, HashAlgorithms const& algorithms);

class Gather {
 public:
  using EntryList = std::vector<STDFileItem>;
  // Told of each message that left the site, with the site.
  using DeletionCallback = std::function<void(std::uint64_t, Site&)>;
  // The action-conflict check of the gather manager: sets the flag when a new action-site
  // version arrived; a status other than success ends the pass.
  using ConflictCheck = std::function<TransportStatus(STDFileList const&, Site&, bool&)>;

  explicit Gather(Site& site);
  Gather(Gather const&) = delete;
  Gather& operator=(Gather const&) = delete;
  ~Gather();

  // Start-up installs the agent's services; the default uninstalls them.
  static void SetServices(GatherServices const& services);
  static GatherServices const& Services();

  // The least every transfer of a gather (directory, archives, single files) must bring over
  // each window: kGatherRateFloor unless a test set another. A transfer below it fails as a
  // read time-out does, and the gather with it.
  static TransferRateFloor const kGatherRateFloor;
  static void SetTransferRateFloor(TransferRateFloor const& floor);
  // The floor for a handler whose download limits are set: never above a quarter of a rate the
  // agent asks the relay to keep to, so that a throttled transfer is not taken for a stalled one.
  static TransferRateFloor RateFloorFor(HeaderHandler const& handler);

  Site& GetSite() const { return m_site; }

  // Reads the masthead (verifying it) and the site's current file list under it, and applies
  // the site-level relevance check. True when the answer changed, and whenever anything failed,
  // so that the site is gathered.
  bool CheckChangedSiteRelevance(FileLocation const& masthead);

  // The masthead's signatures, verified under the masthead rules for enterprise and action
  // sites. Throws what the masthead reader throws.
  static void ReadMastheadSignatures(FileLocation const& masthead, SignatureSet& signatures);
  // The policy under which the site's file lists must verify, given the masthead's signatures
  // (borrowed: they must outlive the policy).
  std::unique_ptr<PKCS7SignaturePolicy> FileListPolicy(SignatureSet const& masthead) const;
  // Reads and verifies a directory file under the policy at the site's current version; the
  // new directory is read allowing the fall-back to the default signature algorithms. True
  // unless only that fall-back verified. Throws what the readers throw.
  bool ReadDirectory(FileLocation const& file, PKCS7SignaturePolicy const& policy, STDFileList& list,
                     bool newDirectory) const;

  // Fetches the URL into the destination as a directory listing, after removing what was
  // there. A hung connection also asks the agent to stop (fatal communication error).
  TransportStatus GetSiteDirectory(std::string const& url, FileLocation const& destination,
                                   DirectoryHeaderHandler& handler, AuthenticationHandler& auth);
  // The request URL: the gather URL with the time, random and current-directory parameters.
  static std::string DirectoryRequestURL(std::string const& gatherURL, std::string const& randomQuery,
                                         std::string const& manyVersionSHA1, bool oldServer);
  // The whole exchange: reads the held directory, asks the relay with the headers that say what
  // is held, records the relay's date and file base, and reads and verifies the new directory
  // (or keeps the held one when the relay confirms it). Failures come back as the status; the
  // site's record of the relay's date changes only when the reply's date reads.
  TransportStatus ExchangeDirectory(DirectoryRequest const& request, AuthenticationHandler& auth,
                                    DirectoryExchange& exchange);

  // Brings the site up to the relay's (or the peer's) version: the directory exchange, then a
  // difference archive and a full-site archive where they are cheaper, then the file-by-file
  // pass. "FileList" and the site's version change only when that pass succeeds. The status
  // carries the URL the directory fetch used.
  TransportStatus SyncSite(ConflictCheck const& conflictCheck, std::string const& applicationName,
                           DeletionCallback const& deleted, FileLocation const& masthead,
                           std::string const& gatherURL, bool oldServer, AuthenticationHandler& auth, bool fromPeer,
                           std::optional<KintraAddress> const& peer);
  // Download an archive into the gather folder and unpack what the directory vouches for. An
  // archive that does not unpack leaves the status a success: the file-by-file pass fetches
  // what is missing.
  TransportStatus SyncSiteDiff(STDFileList const& directory, std::string const& applicationName,
                               std::string const& diffURL, AuthenticationHandler& auth);
  TransportStatus SyncSiteFull(STDFileList const& directory, std::string const& applicationName,
                               std::string const& fullSiteURL, AuthenticationHandler& auth);
  // A directory older than the version the site holds.
  bool IsOldDirectory(STDFileList const& directory) const;

  // Peer-sharing records of what was downloaded and from where; each does nothing unless peer
  // sharing, its gathering and its statistics are all on and the site is no mailbox site. A
  // record that cannot be made is logged to the site's log and goes no further.
  // A directory, difference or full-site download (by the URL's last path component); nothing
  // for an empty file.
  void SaveGatherDataForKintraStatistics(FileLocation const& downloaded, std::string const& url, bool fromPeer,
                                         std::optional<KintraAddress> const& peer);
  // A single file of the directory, identified by its first digest.
  void SaveSingleFileGatherForKintraStatistics(STDFileItem const& entry, std::string const& url, bool fromPeer,
                                               std::optional<KintraAddress> const& peer);
  void SaveKintraGatherInfo(std::string const& url, std::string const& identity, std::uint64_t size, bool fromPeer,
                            std::optional<KintraAddress> const& peer);

  // Which listed files the site lacks (new) or holds in another form (changed); a file that is
  // valid already is copied into the gather folder instead. The cost of fetching the rest:
  // 3 x count x (bytes / 4096), or the largest value when every entry must be fetched.
  std::uint64_t SyncSiteByFileCost(STDFileList const& fresh, STDFileList const& current, bool currentRead,
                                   EntryList& newFiles, EntryList& changedFiles, AuthenticationHandler& auth);
  static std::uint64_t SyncCost(std::uint64_t count, std::uint64_t bytes);
  // Stages the new and changed files, then makes the site folder equal to the directory and
  // keeps the message-file records in step. `changed` is set when message files changed.
  TransportStatus SyncSiteByFile(STDFileList const& directory, bool& changed, ConflictCheck const& conflictCheck,
                                 std::string const& applicationName, DeletionCallback const& deleted,
                                 AuthenticationHandler& auth, bool useHeaders, EntryList const& newFiles,
                                 EntryList const& changedFiles, bool fromPeer, std::string const& gatherURL,
                                 std::optional<KintraAddress> const& peer);
  // Fetches each listed file not yet staged; the first failure ends it with its status.
  TransportStatus GetFilesNotInStaging(STDFileList const& directory, EntryList const& entries,
                                       unsigned long long& byteCount, std::string const& applicationName,
                                       AuthenticationHandler& auth, bool useHeaders, bool fromPeer,
                                       std::string const& gatherURL, std::optional<KintraAddress> const& peer);
  // Fetches one file into the destination and verifies it (decoding an agent transform);
  // nothing stays at the destination when it fails.
  TransportStatus GetSiteFile(STDFileItem const& entry, FileLocation const& destination,
                              unsigned long long& byteCount, std::string const& applicationName,
                              AuthenticationHandler& auth, bool useHeaders, std::string& requestedURL, bool fromPeer,
                              std::string const& gatherURL);
  // Removes gather-folder files that are not staged for the directory. A file the directory
  // does not name may stay when it cannot be removed.
  void CleanupSite(STDFileList const& directory, AuthenticationHandler& auth);
  bool AlreadyStaged(FileItem const& file, STDFileList const& directory, AuthenticationHandler& auth);
  // The entry of a file in the site's gather folder that the directory lists; null otherwise.
  static STDFileItem const* STDFileListFindFileLocationOnStage(STDFileList const& directory, Site const& site,
                                                               FileLocation const& location);
  static STDFileItem const* STDFileListFindFileNameInList(STDFileList const& directory, FileName const& name);

  // The digest algorithms files are checked with; the agent's download algorithms unless set.
  HashAlgorithms const& HashAlgorithmsInUse() const { return m_hashAlgorithms; }
  void SetHashAlgorithms(HashAlgorithms algorithms) { m_hashAlgorithms = std::move(algorithms); }

  // The base URL of single files from the last exchange; empty when the relay named none.
  std::string const& FileBase() const { return m_fileBase; }
  void SetFileBase(std::string base) { m_fileBase = std::move(base); }

 private:
  // The peer-sharing records' service when records are to be made, else null.
  KintraGatherRecords* KintraRecording() const;
  void StoreKintraGatherInfo(KintraGatherRecords& records, std::string const& url, std::string const& identity,
                             std::uint64_t size, bool fromPeer, std::optional<KintraAddress> const& peer);
  void LogKintraFailure();
  // The site's version as the records give it: the first many-version component, unless every
  // component is 0.
  std::uint32_t KintraSiteVersion() const;

  // The by-file pass from the switch to buffered notation writes on; `far` marks the step.
  void UpdateSiteFolder(STDFileList const& directory, bool& changed, DeletionCallback const& deleted,
                        EntryList const& newFiles, EntryList const& changedFiles,
                        std::vector<FileItem> const& toRemove, GatherNotationHolder& holder, GatherContent& content,
                        int& far);
  void Balance() const;
  // Applies the download limit and the throttle settings to a handler of a relay download.
  static void ApplyDownloadLimits(HeaderHandler& handler);
  // Gets one URL through the installed transport (else the request engine); a hung socket asks the
  // control manager to stop, since the relay is then unusable for the rest of the pass.
  static TransportStatus FetchURL(URL const& url, FileLocation const& destination, unsigned long long& byteCount,
                                  HeaderHandler& handler, AuthenticationHandler& auth);
  // Fetches an archive of the list's files into the gather folder's temporary update file and
  // logs the download. A reply longer than any archive of those files fails.
  TransportStatus FetchArchive(std::string const& url, STDFileList const& directory, std::string const& applicationName,
                               AuthenticationHandler& auth, bool clearRange, FileLocation& destination);

  Site& m_site;
  std::string m_fileBase;
  HashAlgorithms m_hashAlgorithms;
};
