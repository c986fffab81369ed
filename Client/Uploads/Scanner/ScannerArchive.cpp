// The scanner's archive build: the members copied into the scanner folder, the signed index,
// the compressed (and, when the server asks, encrypted) archive stream, and its placement in
// the upload buffer under its digest. The archive stream and the index parts are the archive
// manager's; this adds the scanner's header lines, members and placement.

#include <openssl/evp.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <utility>
#include <vector>

#include "Client/Downloads/ArchiveStream/ArchiveWriter.h"
#include "Client/Reports/Archives/ArchiveBuild.h"
#include "Client/Reports/Archives/ArchiveSettings.h"
#include "Client/Settings/Sections/ClientSettingValues.h"
#include "Client/Sites/EncryptionCertificate/SiteEncryptionCertificate.h"
#include "Client/Sites/FileList/STDFileList.h"
#include "Client/Uploads/Scanner/ScannerManager.h"
#include "Crypto/Base/OpenSSLError.h"
#include "Crypto/Digests/AllowableHashAlgorithms.h"
#include "Crypto/Digests/OpenSSLHashReceiver.h"
#include "Crypto/Signing/PKCS7Signer.h"
#include "Files/Containers/EncryptedContainer.h"
#include "Files/Containers/FileContainers.h"
#include "Files/FileIO.h"
#include "Files/FileUtilities.h"

namespace {

constexpr char kLogPrefix[] = "ScannerManager : ";
constexpr char kUploadBufferSetting[] = "_ZLNClient_UploadManager_BufferDirectory";
constexpr char kAborted[] = "ScannerManager aborted by ControlManager. Please try again later.";

// These two flags are process-wide: each outcome is logged for the first archive it applies to and
// not for later ones.
std::atomic<bool> loggedEncryptionSuccess{false};
std::atomic<bool> loggedOptionalEncryptionFailure{false};

std::string PlainText(UStringRef<UTF8> const& text) { return std::string(AsStringView(text)); }

enum class SourceKind { Missing, File, Folder, Other };

// The item itself, never a link's target: a link is neither file nor folder here.
SourceKind KindOf(FileLocation const& location, struct stat& info) {
  // Only an absolute path names the same item for the scanner and the agent; a NUL would cut
  // the path short.
  std::string_view const path = AsStringView(location.Path());
  if (path.empty() || path.front() != '/' || path.find('\0') != std::string_view::npos) return SourceKind::Missing;
  AutoNullTerminated<Local8Bit> const local = location.LocalPath();
  // Any lstat failure counts as Missing, so an item behind a folder that may not be searched looks
  // the same as an absent one.
  if (::lstat(local.Get(), &info) != 0) return SourceKind::Missing;
  if (S_ISREG(info.st_mode)) return SourceKind::File;
  if (S_ISDIR(info.st_mode)) return SourceKind::Folder;
  return SourceKind::Other;
}

// The size is written only when the result is true.
bool RegularFile(FileLocation const& location, std::uint64_t* size = nullptr) {
  struct stat info {};
  if (KindOf(location, info) != SourceKind::File) return false;
  if (size) *size = std::uint64_t(info.st_size);
  return true;
}

// The size taken here is provisional, as Build replaces it with the length of the copy. The
// digests stay empty until that copy has been hashed. The modification time goes from seconds to
// microseconds: 1700000000 becomes 1700000000000000.
ChosenFile Member(FileLocation const& source, std::string name, struct stat const& info) {
  ChosenFile file;
  file.source = source;
  file.url = STDFileItem(source, name, Instant(), 0, ManyVersion{}, ManyVersion{}).Url();
  file.name = std::move(name);
  file.modified = Instant(std::int64_t(info.st_mtime) * 1000000);
  file.size = std::uint64_t(info.st_size);
  return file;
}

// Clears the busy flag on every way out of a build.
class BusyRelease {
 public:
  explicit BusyRelease(std::atomic<bool>& busy) : m_busy(busy) {}
  // Pairs with the exchange in BuildAndSendScannerArchive: the next build to take the flag sees
  // all that this one wrote, including the cool-down watch, which has no lock of its own there.
  ~BusyRelease() { m_busy.store(false, std::memory_order_release); }
  BusyRelease(BusyRelease const&) = delete;
  BusyRelease& operator=(BusyRelease const&) = delete;

 private:
  std::atomic<bool>& m_busy;
};

// Throws code 14 when OpenSSL does not know the algorithm's name, before the file is read.
std::string HexDigestOf(FileLocation const& file, std::string const& algorithm) {
  evp_md_st const* const digest = EVP_get_digestbyname(algorithm.c_str());
  if (digest == nullptr) throw ScannerManagerException(14, "the digest " + algorithm + " is not available");
  return HashFile(file, digest).AsHexString();
}

}  // namespace

// A stop query set on this manager takes the place of the process-wide stop request. The build
// calls this after each member, so a stop takes effect between files and not within one.
void ScannerManager::ThrowIfStopping() const {
  bool const stopping = m_stopQuery ? m_stopQuery() : ScannerHelper::The().GetStopRequest();
  if (stopping) throw ScannerManagerException(4, kAborted);
}

// Looks the setting up again on each call until it has a value, then keeps it. The transient
// folder is derived in the same step: a buffer at /B gives /B/sha256 followed by the scanner
// folder's name.
FileLocation const& ScannerManager::UploadFolder() {
  if (uploadManagerDirectory.Path().empty()) {
    // The archive manager publishes the buffer when it starts, which may be after us.
    GetSettingValueFileLocation(kUploadBufferSetting, uploadManagerDirectory, FileLocation());
    if (uploadManagerDirectory.Path().empty()) {
      throw ScannerManagerException(14, "The upload buffer folder is not known yet.");
    }
    scannerInUploadManagerDirectory =
        FileLocation(FileLocation(uploadManagerDirectory, UTF8Ref("sha256")), UTF8Ref(scannerArchiveDirectoryName));
  }
  return uploadManagerDirectory;
}

// Refuses with code 1 for a missing source, then with code 2 while another build runs or the
// cool-down lasts. The source is checked before the busy flag, so a wrong path is reported as such
// even during a build. The returned name is the archive's digest; sending is left to the upload
// manager, which finds the file in its buffer.
FileName ScannerManager::BuildAndSendScannerArchive(FileLocation const& source, std::string const& fileSetName,
                                                    bool transient, std::string const& applicationFolder) {
  struct stat info {};
  if (KindOf(source, info) == SourceKind::Missing) {
    std::string const text = "sourceLocation " + PlainText(source.GetDisplayPath().Ref()) + " does not exist.";
    LogMessage(UTF8Ref(kLogPrefix + text));
    throw ScannerManagerException(1, text);
  }
  // Tests and takes the flag in one step, so two threads cannot both pass. The releasing object is
  // created only after this succeeds; otherwise a refused caller would clear the flag of the build
  // that is still running.
  if (m_busy.exchange(true, std::memory_order_acq_rel)) {
    LogMessage(UTF8Ref(std::string(kLogPrefix) +
                       "Archive creation requested, but ScannerManager is busy with another request."));
    throw ScannerManagerException(
        2, "ScannerManager is currently processing another archive request. Please try again later.");
  }
  BusyRelease const release(m_busy);
  if (m_coolDownWatch.running) {
    std::int64_t const coolDown = CoolDownLength();
    // Both values are microseconds, and the message divides by 1000 for milliseconds. With a
    // cool-down of 5000000 and 2000000 elapsed, the caller is told to wait 3000 of 5000 ms.
    std::int64_t const remaining = coolDown - m_coolDownWatch.ElapsedTime().Microseconds();
    if (remaining > 0) {
      throw ScannerManagerException(2, "Cooldown of " + std::to_string(coolDown / 1000) + " ms, please wait " +
                                           std::to_string(remaining / 1000) +
                                           " ms before submitting a new archive.");
    }
  }
  FileName result = Build(source, fileSetName, transient, applicationFolder);
  // Reached only when Build returns. A build that throws does not restart the cool-down, so the
  // caller may try again at once.
  m_coolDownWatch.Reset();
  m_coolDownWatch.Start();
  return result;
}

// Members are copied and hashed first, then described in the index, then packed together with it,
// and the finished archive is moved into the buffer under its digest. An exception on the way
// leaves files in the scanner folder, which the next build removes.
FileName ScannerManager::Build(FileLocation const& source, std::string const& fileSetName, bool transient,
                               std::string const& applicationFolder) {
  // A copy, so a Configure on another thread cannot change the encryption decision between the
  // steps below.
  ScannerConfiguration const configuration = Configuration();
  EmptyFolder();
  std::vector<ChosenFile> members;
  struct stat info {};
  switch (KindOf(source, info)) {
    case SourceKind::File:
      members.push_back(Member(source, PlainText(source.Name().Ref()), info));
      break;
    case SourceKind::Folder:
      for (std::string const& name : RegularFilesIn(source)) {
        // Members past the maximum are left out without an error. Entries that turn out not to be
        // regular files do not use up a place.
        if (members.size() >= m_maxMembers) break;
        FileLocation const member(source, UTF8Ref(name));
        struct stat memberInfo {};
        // Time passes between the listing and this check, so an entry that has vanished or become
        // a link is skipped here. A folder without regular files still gives an archive that holds
        // just the index.
        if (KindOf(member, memberInfo) == SourceKind::File) members.push_back(Member(member, name, memberInfo));
      }
      break;
    // A source that disappeared after the caller's check ends here too, as Missing has no case of
    // its own.
    default: {
      std::string const text =
          "sourceLocation " + PlainText(source.GetDisplayPath().Ref()) + " not recognized as file or directory.";
      LogMessage(UTF8Ref(kLogPrefix + text));
      throw ScannerManagerException(1, text);
    }
  }

  std::uint64_t archiveSize = 0;
  for (ChosenFile& member : members) {
    FileLocation const copy(scannerArchiveDirectory, UTF8Ref(member.name));
    try {
      // Hash, length and archive contents are all taken from this copy, so a source that changes
      // during the build cannot make the index disagree with the archive.
      ForceCopyFileWithRetry(member.source, copy, *this);
      std::uint64_t length = 0;
      if (!RegularFile(copy, &length)) throw ScannerManagerException(14, "the copy is not a regular file");
      member.digests = {HashFile(copy, EVP_sha256())};
      member.size = length;
      archiveSize += length;
    } catch (std::exception const&) {
      // Empty digests mark a member whose copy failed, and BuildArchiveFile leaves it out. Its
      // length was not added to archiveSize either, because that is the last step of the try
      // block. One unreadable file therefore does not end the build.
      member.digests.clear();
      try {
        DeleteFileWithRetry(copy, *this);
      } catch (std::exception const&) {
        // The next build empties the folder.
      }
    }
    // Kept outside the try block so that a stop ends the whole build instead of being handled as
    // one failed copy.
    ThrowIfStopping();
  }

  m_budget->Balance();
  WriteIndex(source, fileSetName, transient, applicationFolder, archiveSize, members);

  AutoX509 certificate;
  // 0 means encryption is required and 1 that it is optional; with other values the archive is
  // written in the clear. Optional encryption with an incompatible server also goes in the clear,
  // without trying to load a certificate.
  bool const required = configuration.reportEncryption == 0;
  bool const optional = configuration.reportEncryption == 1;
  if (required && !configuration.isEncryptionCompatible) {
    LogMessage(UTF8Ref("Encryption: encryption required and server is not compatible; archive not sent."));
    throw ScannerManagerException(3, "Not sending archive; encryption required and server is not compatible.");
  }
  if (required || (optional && configuration.isEncryptionCompatible)) {
    try {
      certificate = m_certificateLoader ? m_certificateLoader(configuration.actionMasthead)
                                        : LoadEncryptionCertificate(configuration.actionMasthead);
    } catch (std::exception const&) {
      // A loader that throws is treated like one that returns no certificate, so the checks below
      // decide both cases by the mode.
      certificate = AutoX509();
    }
    if (certificate.Get() != nullptr) {
      if (!loggedEncryptionSuccess.exchange(true)) LogMessage(UTF8Ref("Encryption: archive transit is encrypted."));
    } else if (required) {
      LogMessage(UTF8Ref("Encryption: encryption required and no certificate; archive not sent."));
      throw ScannerManagerException(
          3, "Not sending archive; encryption required and encryption certificate could not be loaded.");
    } else if (!loggedOptionalEncryptionFailure.exchange(true)) {
      LogMessage(UTF8Ref("Encryption: optional encryption with no certificate; archive transit in the clear."));
    }
  }

  try {
    WriteArchive(members, certificate.Get(), configuration);
  } catch (OpenSSLError const&) {
    // Only optional encryption may fall back to a clear archive. When it is required, the OpenSSL
    // failure goes on to the caller. The second WriteArchive cuts Archive.dat to zero length
    // first, so nothing of the failed attempt remains.
    if (!optional || certificate.Get() == nullptr) throw;
    WriteArchive(members, nullptr, configuration);
  }
  // Must follow the archive step: BuildArchiveFile reads the index under its temporary name, on a
  // second attempt as well.
  MoveFileWithRetry(archiveTmpIndexFileLocation, archiveIndexFileLocation, *this);

  HashAlgorithms candidates;
  candidates.push_back("sha256");
  std::string const algorithm = AllowableHashAlgorithms::WeakestHashAlgorithmFromList(candidates);
  // Taken over the finished file, so for an encrypted archive it is the digest of the encrypted
  // bytes.
  std::string const hex = HexDigestOf(archiveDatFileLocation, algorithm);

  FileLocation const& upload = UploadFolder();
  // UploadFolder has to run first, as it may be what fills in the transient folder. If the
  // algorithm is sha256 and the buffer is /B, a lasting archive goes to /B/sha256, and a transient
  // one to a sha256 folder inside the scanner's own folder there.
  FileLocation const folder(transient ? scannerInUploadManagerDirectory : upload, UTF8Ref(algorithm));
  CreateDirectoryTree(folder);
  // Whole before it has its name: the upload manager never posts a "_" name, and a reader of
  // the folder sees either no archive or a complete one under its digest.
  FileLocation const pending(folder, UTF8Ref(cMarkerStr + hex));
  FileLocation const placed(folder, UTF8Ref(hex));
  ForceMoveFileWithRetry(archiveDatFileLocation, pending, *this);
  ForceMoveFileWithRetry(pending, placed, *this);

  LogMessage(UTF8Ref("ScannerManager: archived " + hex));
  // The archive has already left the folder; this removes the member copies and Index.txt.
  EmptyFolder();
  return FileName(UTF8Ref(hex));
}

// Lines pass from the index writer through the signer, if there is one, to the sink and into
// Index.tmp. Signing needs a compatible server, a configured certificate, and both certificate and
// key in the credentials; if one is lacking, the same lines are written unsigned.
void ScannerManager::WriteIndex(FileLocation const& source, std::string const& fileSetName, bool transient,
                                std::string const& applicationFolder, std::uint64_t archiveSize,
                                std::vector<ChosenFile> const& members) {
  ScannerConfiguration const configuration = Configuration();
  ClientAuthenticationCredentials const credentials = Credentials();
  FileWritingPath path(archiveTmpIndexFileLocation, FileWritingPath::OpenNewFileOrAsNewFile{}, FinalLink::Refuse);
  // Without this, a shorter index written over a longer one would keep the old tail.
  path.SetLength(0);
  FileDataSink sink;
  sink(path, 0);
  SignedDataWriter signer;
  DataReceiver* out = &sink;
  if (configuration.isAuthenticationCompatible && configuration.haveAuthenticationCertificate &&
      credentials.certificate.Get() != nullptr && credentials.privateKey.Get() != nullptr) {
    HashAlgorithms const allowed = AllowableHashAlgorithms::The().GetSignatureAlgorithms();
    std::string const digest = allowed.empty() ? std::string("sha256") : allowed[0];
    // The signer is given raw pointers, so the credentials copy and the sink must stay alive until
    // ReceiveEnd.
    out = &signer(sink, credentials.certificate.Get(), credentials.privateKey.Get(), digest, nullptr);
  }
  out->Start();
  IndexWriter index(*out);
  index.Line("MIME-Version: 1.0");
  index.Line("Content-Type: multipart/x-directory2; boundary=\"===\"");
  index.Line("Unique-ID: " + std::to_string(configuration.uniqueId));
  // The sum of the copied files' lengths, not the size of the compressed archive: copies of 100
  // and 250 bytes give 350.
  index.Line("Archive-Size: " + std::to_string(archiveSize));
  index.Line(std::string("Archive-Source: ") + (transient ? "2" : "1"));
  index.Line("AppDir: " + applicationFolder);
  index.Line("SendAll: 1");
  index.Line("Date: " + ArchiveTimeText(Instant::Now()));
  index.Line("FileSet-" + fileSetName + ": " + PlainText(source.GetDisplayPath().Ref()));
  if (!transient) WriteArchiveStettingListToReceiver(ArchiveSettingsList(kKeepFileSetPrefix), "KeepFileSet-", *out);
  index.Line("");
  index.Raw("--===");
  WriteIndexParts(index, members);
  ThrowIfStopping();
  m_budget->Balance();
  // In MIME, a boundary followed by two hyphens ends a multipart body, so this comes after the
  // last part.
  index.Raw("--\r\n");
  // A signature over the whole text can be completed only once the end is known, so the end is
  // signalled while the file is still open.
  out->ReceiveEnd();
  path.Close();
}

// The index goes in first, under its final name although the file is still called Index.tmp. Each
// copy is checked again just before it is added, and keeps the modification time of its source.
void ScannerManager::BuildArchiveFile(ArchiveWriter& writer, std::vector<ChosenFile> const& members,
                                      ScannerCpuBudget& budget) {
  writer.AddFile(archiveTmpIndexFileLocation, UTF8Ref(gArchIndexFileNameStr), Instant::Now());
  for (ChosenFile const& member : members) {
    budget.Balance();
    FileLocation const copy(scannerArchiveDirectory, UTF8Ref(member.name));
    if (!member.digests.empty() && RegularFile(copy)) writer.AddFile(copy, UTF8Ref(member.name), member.modified);
    ThrowIfStopping();
  }
  writer.End();
}

// Entries run from the archive writer into the compressor, then either straight to the file or,
// with a certificate, through the encryptor and sink. Compression has to come before encryption,
// because encrypted bytes no longer compress.
void ScannerManager::WriteArchive(std::vector<ChosenFile> const& members, x509_st* certificate,
                                  ScannerConfiguration const& configuration) {
  FileWritingPath path(archiveDatFileLocation, FileWritingPath::OpenNewFileOrAsNewFile{}, FinalLink::Refuse);
  path.SetLength(0);
  ArchiveWriter::MaxFileSize const maxSize =
      configuration.isArchive64Compatible ? ArchiveWriter::Max64Bit : ArchiveWriter::Max4GB;
  ArchiveWriter::FilenameEncoding const encoding =
      configuration.archiveAllowUTF8 ? ArchiveWriter::AllowUTF8 : ArchiveWriter::NoUTF8;
  CompressedFileWriter compressor;
  FileDataSink sink;
  EncryptedFileWriter encryptor;
  if (certificate) {
    sink(path, 0);
    encryptor(sink, certificate, EVP_aes_256_cbc());
    compressor(encryptor);
  } else {
    compressor(path, 0);
  }
  // Entries are stored uncompressed because the compressor beneath already handles the whole
  // stream, headers included.
  ArchiveWriter writer(compressor, ArchiveWriter::Uncompressed, maxSize, encoding);
  BuildArchiveFile(writer, members, *m_budget);
  path.Flush();
  path.Close();
}
