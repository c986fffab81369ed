#include "Client/Sites/Archives/ArchiveExtractor.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <optional>
#include <unordered_set>

#include "Client/Logging/ClientFileRetryLog.h"
#include "Client/Sites/Archives/ArchiveEntryName.h"
#include "Client/Sites/Archives/ArchiveErrors.h"
#include "Client/Sites/Archives/ArchiveLog.h"
#include "Client/Sites/Archives/ArchiveRecordReader.h"
#include "Client/Sites/Archives/DebugArchiveLog.h"
#include "Client/Sites/Archives/DifferenceEntryApplier.h"
#include "Client/Sites/Archives/ExtractedFileCheck.h"
#include "Client/Sites/Archives/ExtractedFileWriter.h"
#include "Client/Sites/FileList/STDFileItem.h"
#include "Client/Sites/FileList/STDFileList.h"
#include "Core/Streams/DataReceiver.h"
#include "Crypto/Digests/OpenSSLHashReceiver.h"
#include "Files/Containers/FileContainers.h"
#include "Files/FileErrors.h"
#include "Files/FileInfo.h"
#include "Files/FileUtilities.h"

namespace {

// Whole files of a full-site archive go straight to the file in pieces of this size; those of a
// difference archive in smaller pieces through a buffer, since its commands move small pieces.
constexpr std::size_t kFullPieceSize = 65536;
constexpr std::size_t kDiffPieceSize = 32768;
constexpr std::size_t kDiffBufferSize = 4096;

// The texts of the two operations' messages.
struct OperationTexts {
  std::string_view success;
  std::string_view failure;
};
constexpr OperationTexts kExtractTexts{"ExtractFiles: Successfully extracted", "ExtractFiles: Failed to extract"};
constexpr OperationTexts kDiffTexts{"ApplyDiffFile: Successfully extracted", "ApplyDiffFile: Failed to extract"};

void Move(DataReader& archive, std::uint64_t count, std::vector<unsigned char>& piece, ExtractedFileWriter* output) {
  while (count != 0) {
    std::uint64_t const n = std::min<std::uint64_t>(count, piece.size());
    archive >> Data(piece.data(), n);
    if (output) output->Write(ConstData(piece.data(), n));
    count -= n;
  }
}

// Removes a partly written file when its record fails; the record's error is what the caller
// must see, so a failure here is dropped.
void RemoveQuietly(FileLocation const& target) {
  try {
    ForceNonexistence(target);
  } catch (...) {
  }
}

// A file written from a record, removed on the way out unless it was settled: until its digest
// was judged good and it carries the listed time it is unchecked, and whatever ends the record
// early (a malformed archive, a failing file operation, the CPU budget) must not leave it, since
// a file in the gather folder counts as staged for the file-by-file pass.
class UnsettledFile {
 public:
  explicit UnsettledFile(FileLocation const& target) : m_target(target) {}
  UnsettledFile(UnsettledFile const&) = delete;
  UnsettledFile& operator=(UnsettledFile const&) = delete;
  ~UnsettledFile() {
    if (!m_settled) RemoveQuietly(m_target);
  }
  void Settled() { m_settled = true; }

 private:
  FileLocation const& m_target;
  bool m_settled = false;
};

// The agent keeps such a file in its decoded form, under the size and digests of that form.
// Metadata still encrypted may hold a transform too.
bool KeptDecoded(STDFileItem const& entry) {
  return !entry.Transform().IsPlain() || !entry.AgentDigests().empty() || !entry.EncryptedData().empty();
}

}  // namespace

void ArchiveExtractor::ExtractFiles(FileLocation const& archive, STDFileList const& list) const {
  Extract(archive, nullptr, list);
}

namespace {

// Removes the name when it is a regular file's; anything else stays for the exclusive open to
// refuse.
void UnlinkRegularFile(FileLocation const& location) {
  struct stat info {};
  auto const path = location.LocalPath();
  if (::lstat(path.Get(), &info) != 0 || !S_ISREG(info.st_mode)) return;
  if (::unlink(path.Get()) != 0 && errno != ENOENT) throw FileIOError(location, errno);
}

}  // namespace

void ArchiveExtractor::ApplyDiffFile(FileLocation const& archive, FileLocation const& currentFolder,
                                     STDFileList const& list) const {
  Extract(archive, &currentFolder, list);
}

void ArchiveExtractor::Balance() const {
  if (m_site.budget) m_site.budget->Balance();
}

void ArchiveExtractor::Extract(FileLocation const& archive, FileLocation const* currentFolder,
                               STDFileList const& list) const {
  bool const full = currentFolder == nullptr;
  OperationTexts const& texts = full ? kExtractTexts : kDiffTexts;
  ArchiveLog& log = m_site.log ? *m_site.log : DebugArchiveLog::The();
  FileRetryLog const& retryLog = m_site.retryLog ? *m_site.retryLog : ClientFileRetryLog::The();
  // Only full-site extraction gives way to the CPU budget.
  auto balance = [&] {
    if (full) Balance();
  };

  std::uint64_t const limit =
      m_site.limits.ExpandedAllowance(FileItem(archive).Length()) + kContainerHeaderLength;
  FileReadingPath archivePath(archive);
  CompressedFileReader reader(archivePath);
  reader.SetLimit(limit);
  ArchiveRecordReader const records(full);
  std::vector<unsigned char> piece(full ? kFullPieceSize : kDiffPieceSize);
  std::uint64_t recordCount = 0;
  // The listed files a record already produced. The copy commands of a difference entry write a
  // whole file for a few bytes of the archive, so an archive repeating one such record would
  // rewrite (and hash) a large file once per record; producing each listed file once bounds the
  // work of any archive by the size of the site.
  std::unordered_set<STDFileItem const*> produced;
  try {
    for (;;) {
      balance();
      std::optional<ArchiveRecordHead> const head = records.Read(reader);
      if (!head) break;
      if (++recordCount > m_site.limits.maxRecords) throw ArchiveHasTooManyRecords();
      if (head->dataLength > limit - std::min(limit, reader.Count())) throw ArchiveExpandsTooFar();

      std::optional<ArchiveEntryName> const name =
          ArchiveEntryNames::Make(head->name, head->utf8Name, !full, m_site.transcoder);
      // The list is looked up ignoring case; the file takes the list's spelling, under which the
      // file-by-file pass looks for it on a file system that tells case apart. The two differ in
      // letter case only, so the list's spelling is a single path component too.
      STDFileItem const* const entry = name ? list.LookupByName(name->name) : nullptr;
      if (!entry || KeptDecoded(*entry) || produced.count(entry) != 0) {
        // Not ours to write, and its name may point anywhere: read past it, opening nothing. A
        // file the agent keeps decoded is left to the file-by-file pass, which decodes it: the
        // archive holds it as published, and the listed digests are of that form. A file an
        // earlier record produced, kept or refused, is not produced again.
        Move(reader, head->dataLength, piece, nullptr);
        balance();
        continue;
      }
      balance();

      ExtractedFileCheck const check(entry, m_site.algorithms, m_site.actionKind, m_site.omitted);
      FileName const& fileName = entry->Name();
      if (!name->difference && head->dataLength != entry->Size()) {
        // A whole file of another length than listed can never match the listed digest: read
        // past it rather than fill the disk with it.
        Move(reader, head->dataLength, piece, nullptr);
        balance();
        if (check.Refuse() == ExtractedFileVerdict::kDeleteWithMessage) log.Message(texts.failure, fileName);
        balance();
        continue;
      }

      OpenSSLHashReceiver hash;
      DataReceiver& digest =
          check.ExpectedHash() ? hash(check.ExpectedHash()->GetAlgorithm()) : DataReceiver::Ignore();
      FileLocation const target = m_site.gatherFolder.Child(fileName);
      produced.insert(entry);
      // A staged file may share its bytes with the site's own file (valid files are staged by a
      // link): the old name goes first, so that writing never reaches through it.
      UnlinkRegularFile(target);
      UnsettledFile written(target);
      {
        FileWritingPath path(target, FileWritingPath::OpenNewFile{}, FinalLink::Refuse);
        ExtractedFileWriter output(path, digest, full ? 0 : kDiffBufferSize, entry->Size());
        if (name->difference) {
          FileReadingPath currentPath(currentFolder->Child(fileName));
          FileReader current(currentPath, 0);
          DifferenceEntryApplier::Apply(reader, head->dataLength, current, output);
        } else {
          Move(reader, head->dataLength, piece, &output);
        }
        output.Finish();
        path.Close();
      }

      ExtractedFileVerdict const verdict = check.Judge(check.ExpectedHash() ? hash.Value() : OpenSSLHashValue());
      balance();
      if (verdict == ExtractedFileVerdict::kKeep) {
        FileItem(target).SetModificationTimeWithRetry(MacintoshPlatform::FileTimeToInstant(MacintoshPlatform::InstantToFileTime(entry->Modified())),
                                                      retryLog);
        written.Settled();
        log.Message(texts.success, fileName);
      } else {
        UnlinkRegularFile(target);
        written.Settled();
        if (verdict == ExtractedFileVerdict::kDeleteWithMessage) log.Message(texts.failure, fileName);
      }
      balance();
    }
  } catch (UntrustedByteLimitExceeded const&) {
    throw ArchiveExpandsTooFar();
  }
}
