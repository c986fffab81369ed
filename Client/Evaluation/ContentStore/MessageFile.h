#pragma once
// One content file of a site: a MIME digest whose parts are the site's content messages, with
// what the agent knows of it on disk, its place in the evaluation schedule and the states
// that decide whether it is read, re-read, skipped or evaluated again. Main thread only.

#include <cstdint>
#include <memory>

#include "Client/Evaluation/ContentStore/OpenFileCache.h"
#include "Client/Evaluation/ContentStore/SideLinedState.h"
#include "Client/Sites/Store/SiteMessageFile.h"
#include "Core/Time.h"

class MessageFileSite;
class NotationStorage;

class MessageFile : public OpenFileCache, public SiteMessageFile {
 public:
  // A file known from the site store; not missing.
  MessageFile(MessageFileSite& site, FileLocation const& location, std::uint64_t length, Instant modificationTime);
  // A new file: missing, never in sync.
  MessageFile(MessageFileSite& site, FileLocation const& location);
  // Takes the file out of the unprocessed counts, unlinks it and deletes its notation file.
  ~MessageFile() override;

  // Null when a notation file of the file's notation location is registered already.
  static MessageFile* AddMessageFile(MessageFileSite& site, FileLocation const& location);

  FileLocation const& Location() const override { return CacheLocation(); }
  std::uint32_t FileNumber() const override { return m_fileNumber; }
  bool Missing() const override { return m_missing; }
  bool SideLined() const override { return m_sideLined; }
  MessageFileSite& Site() const { return OwningSite(); }

  void SetFileMissing(bool missing) { m_missing = missing; }
  // A change tells the site; a side-lined file keeps no notations, a file taken back starts
  // with no fingerprints.
  void SetSideLined(bool sideLined);
  // A change moves the site's count of unprocessed files and starts the passes anew.
  void SetUnprocessed(bool unprocessed);
  void SetFileNumber(std::uint32_t number) { m_fileNumber = number; }

  // The length or modification time on disk differs from the stored ones. A file that is gone
  // throws MessageFileError after the log line.
  bool FileChanged() const;
  bool UnparsedFile() const { return m_length == 0 && m_modificationTime == Instant(); }
  // Stores the length and modification time on disk; MessageFileError when they cannot be read.
  void FileInSync();

  // Draws the file's spread factor once (0 for periods under a second) so that files do not
  // all fall due together, and keeps the periods.
  void SetEvaluationPeriod(TimeInterval period0, TimeInterval period1, TimeInterval lastEvaluation);
  void ResetEvaluationPeriod();

  // Created at the notation location on first use; NoNotationStorage before the storage is
  // installed.
  NotationStorage& GetNotationFile();
  NotationStorage* NotationFileIfOpen() const { return m_notationFile.get(); }
  FileLocation GetNotationFileLocation() const;
  FileLocation GetTempNotationFileLocation() const;
  // The notations moved into the site store: the legacy notation file goes. Never throws.
  void SiteDataContainsNotations() noexcept;
  void DeleteNotationFile(bool deleteFromDisk) noexcept;

  std::uint64_t Length() const { return m_length; }
  Instant ModificationTime() const { return m_modificationTime; }
  std::uint32_t NotationChecksum() const { return m_notationChecksum; }
  void SetNotationChecksum(std::uint32_t checksum) { m_notationChecksum = checksum; }
  std::uint32_t FirstAdviceIndex() const { return m_firstAdviceIndex; }
  void SetFirstAdviceIndex(std::uint32_t index) { m_firstAdviceIndex = index; }
  TimeInterval EvaluationPeriod0() const { return m_evaluationPeriod0; }
  TimeInterval EvaluationPeriod1() const { return m_evaluationPeriod1; }
  TimeInterval LastEvaluation() const { return m_lastEvaluation; }
  TimeInterval SpreadOffset() const { return m_spreadOffset; }
  std::int32_t SpreadFactor() const { return m_spreadFactor; }
  bool Reevaluate() const { return m_reevaluate; }
  void SetReevaluate(bool reevaluate) { m_reevaluate = reevaluate; }
  bool RefreshPending() const { return m_refreshPending; }
  void SetRefreshPending(bool pending) { m_refreshPending = pending; }
  SideLinedState& GetSideLinedState() { return m_sideLinedState; }
  bool Unprocessed() const { return m_unprocessed; }
  std::uint32_t UnprocessedPasses() const { return m_unprocessedPasses; }
  void SetUnprocessedPasses(std::uint32_t passes) { m_unprocessedPasses = passes; }

  // Forgets where the next file's spread factor comes from, as a new process would.
  static void ResetSpreadTableForTest();

 private:
  std::unique_ptr<NotationStorage> m_notationFile;
  std::uint64_t m_length = 0;
  Instant m_modificationTime;
  std::uint32_t m_fileNumber = 0;
  std::uint32_t m_notationChecksum = 0;
  bool m_missing = false;
  std::uint32_t m_firstAdviceIndex = 0;
  TimeInterval m_evaluationPeriod0;
  TimeInterval m_evaluationPeriod1;
  TimeInterval m_lastEvaluation;
  TimeInterval m_spreadOffset;
  std::int32_t m_spreadFactor = -1;
  bool m_reevaluate = false;
  bool m_refreshPending = false;
  bool m_sideLined = false;
  SideLinedState m_sideLinedState;
  bool m_unprocessed = false;
  std::uint32_t m_unprocessedPasses = 0;
};
