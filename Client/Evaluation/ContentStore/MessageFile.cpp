#include "Client/Evaluation/ContentStore/MessageFile.h"

#include <array>
#include <exception>
#include <string>

#include "Client/Evaluation/ContentStore/MessageFileError.h"
#include "Client/Evaluation/ContentStore/MessageStorePorts.h"
#include "Client/Settings/Storage/StoragePath.h"
#include "Client/Sites/Store/MessageFileSite.h"
#include "Client/Sites/Store/SiteMapHolder.h"
#include "Crypto/Base/SecureRandom.h"
#include "Files/FileInfo.h"
#include "Files/FileName.h"
#include "Files/FileUtilities.h"

namespace {

// The order in which files take their share of a period, so that the first files of a site
// spread over the whole range before any two land close together.
constexpr std::array<std::int32_t, 33> kSpreadTable = {0,  32, 16, 8,  24, 4,  20, 12, 28, 2,  26,
                                                       6,  10, 22, 18, 14, 30, 1,  17, 31, 7,  21,
                                                       3,  27, 13, 19, 5,  29, 15, 9,  25, 11, 23};
std::size_t gSpreadIndex = 0;
constexpr std::int64_t kMessageFileOneSecond = 1'000'000;

FileName NameOf(FileLocation const& location) { return location.Name(); }

}  // namespace

MessageFile::MessageFile(MessageFileSite& site, FileLocation const& location, std::uint64_t length,
                         Instant modificationTime)
    : OpenFileCache(location), SiteMessageFile(site, location), m_length(length), m_modificationTime(modificationTime) {}

MessageFile::MessageFile(MessageFileSite& site, FileLocation const& location)
    : OpenFileCache(location), SiteMessageFile(site, location), m_missing(true) {}

MessageFile::~MessageFile() {
  if (m_unprocessed) SetUnprocessed(false);
  DeleteNotationFile(true);
}

void MessageFile::ResetSpreadTableForTest() { gSpreadIndex = 0; }

MessageFile* MessageFile::AddMessageFile(MessageFileSite& site, FileLocation const& location) {
  FileLocation const notations = StoragePath::GetNotationFileLocation(site.NotationFolder(), NameOf(location));
  if (NotationStorageFactory* const storages = MessageStorePorts::NotationStorages())
    if (storages->Find(notations)) return nullptr;
  return new MessageFile(site, location);
}

void MessageFile::SetSideLined(bool sideLined) {
  if (sideLined == m_sideLined) return;
  m_sideLined = sideLined;
  Site().MessageFileChanged();
  if (sideLined) {
    if (m_notationFile) m_notationFile->DiscardNotations();
  } else {
    m_sideLinedState.Clear();
  }
}

void MessageFile::SetUnprocessed(bool unprocessed) {
  if (unprocessed == m_unprocessed) return;
  m_unprocessed = unprocessed;
  Site().StepUnprocessedFileCount(unprocessed);
  m_unprocessedPasses = 0;
}

bool MessageFile::FileChanged() const {
  std::uint64_t length = 0;
  Instant modificationTime;
  try {
    FileItem const item(Location());
    length = item.Length();
    modificationTime = item.ModificationTime();
  } catch (...) {
    MessageStorePorts::Log("MFE: Can't find file in FileChanged");
    throw MessageFileError(const_cast<MessageFile*>(this));
  }
  return length != m_length || modificationTime != m_modificationTime;
}

void MessageFile::FileInSync() {
  try {
    FileItem const item(Location());
    std::uint64_t const length = item.Length();
    Instant const modificationTime = item.ModificationTime();
    m_length = length;
    m_modificationTime = modificationTime;
  } catch (...) {
    MessageStorePorts::Log("MFE: Turning " + DescribeStoreError(std::current_exception()) + " into MessageFileError in FileInSync");
    throw MessageFileError(this);
  }
}

void MessageFile::SetEvaluationPeriod(TimeInterval period0, TimeInterval period1, TimeInterval lastEvaluation) {
  if (m_spreadFactor < 0) {
    if (period0.Microseconds() < kMessageFileOneSecond) {
      m_spreadFactor = 0;
    } else {
      m_spreadFactor = kSpreadTable[gSpreadIndex] * 10 + static_cast<std::int32_t>(SecureRandom32() % 5);
      gSpreadIndex = (gSpreadIndex + 1) % kSpreadTable.size();
    }
  }
  // The factor is below 1000, so the share never exceeds the period; taken whole thousandths
  // first, it is exact for every period, the longest one a content header can name included.
  std::int64_t const period = period0.Microseconds();
  std::int64_t const offset = period / 1000 * m_spreadFactor + period % 1000 * m_spreadFactor / 1000;
  m_spreadOffset = TimeInterval(offset < 0 ? 0 : offset);
  m_evaluationPeriod0 = period0;
  m_evaluationPeriod1 = period1;
  m_lastEvaluation = lastEvaluation;
}

void MessageFile::ResetEvaluationPeriod() {
  m_evaluationPeriod0 = TimeInterval();
  m_evaluationPeriod1 = TimeInterval();
  m_lastEvaluation = TimeInterval();
  m_spreadOffset = TimeInterval();
}

NotationStorage& MessageFile::GetNotationFile() {
  if (!m_notationFile) {
    NotationStorageFactory* const storages = MessageStorePorts::NotationStorages();
    if (storages == nullptr) throw NoNotationStorage();
    m_notationFile = storages->Open(*this, GetNotationFileLocation());
  }
  return *m_notationFile;
}

FileLocation MessageFile::GetNotationFileLocation() const {
  return StoragePath::GetNotationFileLocation(Site().NotationFolder(), NameOf(Location()));
}

FileLocation MessageFile::GetTempNotationFileLocation() const {
  return StoragePath::GetTempNotationFileLocation(Site().NotationFolder(), NameOf(Location()));
}

void MessageFile::SiteDataContainsNotations() noexcept {
  if (!m_notationFile) return;
  try {
    m_notationFile->KeepNotationsInSiteStore();
  } catch (...) {
  }
  try {
    ForceNonexistenceWithRetry(GetNotationFileLocation(), SiteMapHolder::RetryLog());
  } catch (...) {
  }
}

void MessageFile::DeleteNotationFile(bool deleteFromDisk) noexcept {
  if (!m_notationFile) return;
  if (deleteFromDisk) {
    try {
      m_notationFile->Close();
    } catch (...) {
    }
    try {
      ForceNonexistenceWithRetry(GetNotationFileLocation(), SiteMapHolder::RetryLog());
    } catch (...) {
    }
  }
  m_notationFile.reset();
}
