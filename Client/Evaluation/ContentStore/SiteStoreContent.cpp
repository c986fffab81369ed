/*
 * Connects the site store to the content store by casting each SiteMessageFile to MessageFile and
 * passing the work to it, to NotationFile or to the advice list. For saving, FlushDirty has to
 * come before WriteNotations, which reads the working files. For loading, Restore creates the file
 * object that SideLine or RestoreNotations then fills. The Transform methods convert stored
 * notations and gather their faults through Findings.
 */
#include "Client/Evaluation/ContentStore/SiteStoreContent.h"

#include "Client/Evaluation/ContentStore/AdviceList.h"
#include "Client/Evaluation/ContentStore/AdviceListRestore.h"
#include "Client/Evaluation/ContentStore/MessageFile.h"
#include "Client/Evaluation/ContentStore/NotationFile.h"
#include "Client/Sites/Store/Site.h"
#include "Crypto/Checksum/ChecksumReceiver.h"

namespace {

// Every message file of a site is one of the content store's.
MessageFile& Of(SiteMessageFile& file) { return dynamic_cast<MessageFile&>(file); }

// The validation's findings carried into the conversion's; flags are only ever set.
class Findings {
 public:
  // Starting from the faults found so far keeps the write-back in the destructor from clearing
  // them: a badDate set by an earlier conversion is still set after one that finds nothing.
  explicit Findings(SiteConversionFaults& faults) : m_faults(faults) {
    m_found.badDate = faults.badDate;
    m_found.hasActionState = faults.hasActionState;
    m_found.hasLargeId = faults.largeId;
  }
  Findings(Findings const&) = delete;
  Findings& operator=(Findings const&) = delete;
  // Runs on an exception too, so the findings made before a conversion failed still reach the
  // caller.
  ~Findings() {
    m_faults.badDate = m_found.badDate;
    m_faults.hasActionState = m_found.hasActionState;
    m_faults.largeId = m_found.hasLargeId;
  }
  NotationValidation& Found() { return m_found; }

 private:
  SiteConversionFaults& m_faults;
  NotationValidation m_found;
};

Notation::NotationBufferType Layout(std::uint32_t layout) {
  // The number is checked before the cast, so a layout above the highest known one throws instead
  // of becoming an invalid enumerator.
  if (layout > Notation::kNotationBuffer6) throw NotationBufferError();
  return static_cast<Notation::NotationBufferType>(layout);
}

}  // namespace

// m_target is bound to the object m_ownTarget owns, so m_ownTarget has to be declared, and thereby
// initialized, before it.
SiteStoreContent::SiteStoreContent(AdviceList& list)
    : m_list(list), m_ownTarget(std::make_unique<AdviceListRestore>(list)), m_target(*m_ownTarget) {}

// m_ownTarget stays empty here; the target remains the caller's and has to outlive its use by this
// object.
SiteStoreContent::SiteStoreContent(AdviceList& list, NotationRestoreTarget& target) : m_list(list), m_target(target) {}

// Defined here because destroying the owned AdviceListRestore needs its complete type.
SiteStoreContent::~SiteStoreContent() = default;

void SiteStoreContent::FlushDirty(Site& site) {
  // The rows are rewritten from the working files: a changed notation still held in memory
  // would be lost, and the file's checksum would not match what the next load reads.
  m_list.FlushDirty(site);
  // Comes second, so that notations the list has just written out are flushed as well if they went
  // into the buffer.
  NotationFile::FlushBufferedWrite();
}

SiteMessageFileState SiteStoreContent::State(SiteMessageFile& file) {
  MessageFile const& f = Of(file);
  return {f.Length(), f.ModificationTime(), f.RefreshPending(), f.SideLined(), f.Unprocessed()};
}

void SiteStoreContent::SetFileNumber(SiteMessageFile& file, std::uint32_t number) { Of(file).SetFileNumber(number); }

std::vector<SiteFingerprint> SiteStoreContent::SideLinedFingerprints(SiteMessageFile& file) {
  SideLinedState& state = Of(file).GetSideLinedState();
  std::vector<SiteFingerprint> fingerprints;
  // The bound is the state's own count, so GetInspectionFingerprint cannot throw for a bad index;
  // a state without fingerprints gives an empty vector.
  for (std::uint32_t index = 0; index < state.Count(); ++index)
    fingerprints.push_back(Flatten(state.GetInspectionFingerprint(index)));
  return fingerprints;
}

std::uint32_t SiteStoreContent::WriteNotations(SiteMessageFile& file, std::uint32_t fileNumber) {
  MessageFile& f = Of(file);
  NotationFile::Of(f).WriteNotations(fileNumber, true);
  // Asked for only after the rows are written, so that the answer belongs to this write.
  return f.NotationChecksum();
}

void SiteStoreContent::SiteDataContainsNotations(SiteMessageFile& file) noexcept {
  // The pointer form of the cast gives null for another type, where Of would throw and, in a
  // noexcept method, end the process.
  if (auto* const f = dynamic_cast<MessageFile*>(&file)) f->SiteDataContainsNotations();
}

SiteMessageFile& SiteStoreContent::Restore(Site& site, FileLocation const& location, std::uint64_t length,
                                           Instant date, std::uint32_t fileNumber, bool unprocessed,
                                           bool refreshPending) {
  auto* const file = new MessageFile(site, location, length, date);
  file->SetFileNumber(fileNumber);
  file->SetUnprocessed(unprocessed);
  file->SetRefreshPending(refreshPending);
  return *file;
}

// Reverses SideLinedFingerprints: each flat form is read back into a fingerprint. Repeats collapse
// into one, and a fourth distinct fingerprint throws SideLinedStateTooManyFingerprints.
void SiteStoreContent::SideLine(SiteMessageFile& file, std::vector<SiteFingerprint> const& fingerprints) {
  MessageFile& f = Of(file);
  f.SetSideLined(true);
  for (SiteFingerprint const& flat : fingerprints) {
    ConstBuffer buffer(ConstData(flat.data(), flat.size()));
    f.GetSideLinedState().AddInspectorFingerPrint(ReadInspectionFingerprint(buffer));
  }
  f.SetFileMissing(true);
}

std::uint32_t SiteStoreContent::RestoreNotations(SiteMessageFile& file, std::uint32_t fileNumber) {
  MessageFile& f = Of(file);
  ChecksumReceiver checksum;
  NotationFile::RestoreNotations(f, checksum, fileNumber, m_target);
  // The checksum is complete only once RestoreNotations has returned; the file keeps the same
  // value that the caller receives.
  f.SetNotationChecksum(checksum.Checksum());
  return checksum.Checksum();
}

void SiteStoreContent::TransformLegacyNotations(DataReceiver& output, DataReader& input, std::uint32_t layout,
                                                bool clearType, SiteConversionFaults& faults) {
  Findings findings(faults);
  // Layout throws before any conversion starts, in which case Findings writes the faults back
  // unchanged.
  NotationFile::TransformLegacyNotations(output, input, Layout(layout), clearType, findings.Found());
}

void SiteStoreContent::TransformFileNotations(sqlite3* database, DataReader& input, DataReceiver& checksum,
                                              std::string const& siteName, std::uint32_t fileNumber,
                                              SiteConversionFaults& faults) {
  Findings findings(faults);
  // Takes no layout number, unlike the other two conversions, so no NotationBufferError can come
  // from Layout here.
  NotationFile::TransformFileNotations(database, input, checksum, siteName, fileNumber, findings.Found());
}

void SiteStoreContent::TransformNotations(sqlite3* database, DataReceiver& checksum, std::string const& siteName,
                                          std::uint32_t layout, std::uint32_t fileNumber,
                                          SiteConversionFaults& faults) {
  Findings findings(faults);
  NotationFile::TransformNotations(database, checksum, siteName, Layout(layout), fileNumber, findings.Found());
}
