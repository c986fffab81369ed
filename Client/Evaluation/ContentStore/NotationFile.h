#pragma once
// The notation records of one message file: one 100-byte record per message, by the message's
// index in its file. At rest the records are the file's rows in the site store; the first
// change copies them into a working file of fixed-size records, which stays authoritative
// until the site is saved and the rows are written from it again. Main thread only.

#include <cstdint>
#include <memory>
#include <string>

#include "Client/Evaluation/ContentStore/MessageFlags.h"
#include "Client/Evaluation/ContentStore/MessageStorePorts.h"
#include "Client/Evaluation/ContentStore/Notation.h"
#include "Client/Evaluation/ContentStore/NotationBuffer.h"
#include "Client/Evaluation/ContentStore/OpenReadWriteFileCache.h"
#include "Core/Exceptions/Exceptions.h"

class ChecksumReceiver;
class DataReader;
class DataReceiver;
class MessageFile;
class NotationHolder;
class SiteNotationStatements;
struct sqlite3;
struct sqlite3_stmt;

// A second notation file for a location that has one.
class NotationFileExists : public DebuggableException {};
// A stored record that cannot belong to its file: its parent lies outside the file or its
// range ends before it begins.
class NotationBufferError : public DebuggableException {};

// What the validation of stored records found, for the conversion of older site data. The
// flags are only ever set, so one set collects the results of many files.
struct NotationValidation {
  bool badDate = false;
  bool hasActionState = false;
  bool hasLargeId = false;
};

// The advice list's side of restoring a site: the entries made from the stored records and the
// re-reading of a file whose records cannot be used as they are.
class NotationRestoreTarget {
 public:
  NotationRestoreTarget() = default;
  NotationRestoreTarget(NotationRestoreTarget const&) = delete;
  NotationRestoreTarget& operator=(NotationRestoreTarget const&) = delete;
  virtual ~NotationRestoreTarget() = default;

  // One stored message, not evaluated since the load. `notAnAction`: its recorded content kind
  // is something other than an action, so it is never handed over as one; `offerOpen`: an offer
  // that was not accepted, whose analysis date is to be cleared.
  virtual void RestoreAdvice(MessageFile& file, std::uint32_t index, PersistentMessageLocationData const& location,
                             std::uint64_t id, bool notAnAction, bool offerOpen) = 0;
  // Reads the file's messages again through the merging reader, which writes each message's
  // notation through the holder: a holder of the file carries each message's stored state over
  // by its id; an empty one gives every message a fresh notation. The holder is committed
  // after the re-read.
  virtual void ReRead(MessageFile& file, NotationHolder& holder) = 0;
};

// A date that no agent wrote: after the epoch and before 1997-12-25 00:00:00 UTC.
bool IsBadNotationDate(std::int64_t seconds);

// NotationBufferError for a record that cannot be one of `count` records; the other findings
// go to `found`.
void ValidateNotationBuffer(NotationBuffer const& record, std::uint32_t count, NotationValidation& found);
// The same for the 92-byte layout, which has no download size.
void ValidateFileNotationBuffer(unsigned char const* record, std::uint32_t count, NotationValidation& found);

// The number of rows a count statement finds for the site and file.
std::uint32_t ReadNotationCount(sqlite3_stmt* statement, std::string const& siteName, std::uint32_t fileId);

class NotationFile : public NotationStorage {
 public:
  // NotationFileExists when a listed notation file has the location, compared ignoring case.
  NotationFile(MessageFile& file, FileLocation const& location, SiteNotationStatements& statements,
               std::unique_ptr<OpenReadWriteFileCache> workingFile);
  ~NotationFile() override;

  static NotationFile* Find(FileLocation const& location);
  // The file's notation file; NoNotationStorage when the installed storage is another kind.
  static NotationFile& Of(MessageFile& file);

  // MessageFileError for every failure, after the client log line that names it; a record that
  // does not exist reads as zeros, which fail to unpack.
  void Read(std::uint32_t index, Notation& notation) override;
  void Write(std::uint32_t index, Notation const& notation) override;
  void DiscardNotations() override;
  void KeepNotationsInSiteStore() override;
  void Close() override;

  // Buffered writing collects the records of adjacent messages of one file and writes them
  // together; switching it off writes what is held.
  static void SetBufferedWrite(bool on);
  static void FlushBufferedWrite();

  // Only counts the record: it exists from now on.
  void New(std::uint32_t index);
  // Copies the rows into the working file in sequence order; NotationBufferError for an invalid
  // one.
  void ReadCompatibleNotations();
  // Rewrites the file's rows from the working file (inside the site's save transaction) and
  // keeps their checksum with the message file; a file still in the site store keeps its rows.
  void WriteNotations(std::uint32_t fileId, bool siteStoreWillContain);
  // Counts the rows, validates each and feeds it to the checksum; NotationBufferError for an
  // invalid one.
  void ValidateNotations(ChecksumReceiver& checksum, std::uint32_t fileId);
  // Restores the file's part of the advice list from its rows, or has the file read again when
  // they are invalid or the file changed since. Logs failures and never throws.
  static void RestoreNotations(MessageFile& file, ChecksumReceiver& checksum, std::uint32_t fileId,
                               NotationRestoreTarget& target) noexcept;

  // Conversions of the records older agents stored. Each validates every record into `found`
  // and fails with NotationBufferError at the first invalid one.
  // A count and records of a legacy layout (0 to 4) become a count and 92-byte records; a
  // stream of 92-byte records is checked and passed on. `clearType` keeps of the action state
  // flags only what a site's action state kind may keep.
  static void TransformLegacyNotations(DataReceiver& output, DataReader& input, Notation::NotationBufferType layout,
                                       bool clearType, NotationValidation& found);
  // A count and 92-byte records become the file's rows; the file's checksum goes to `checksum`
  // as four little-endian bytes.
  static void TransformFileNotations(sqlite3* database, DataReader& input, DataReceiver& checksum,
                                     std::string const& siteName, std::uint32_t fileId, NotationValidation& found);
  // Rewrites the file's rows of the layout in the current one; the file's checksum goes to
  // `checksum` as four little-endian bytes.
  static void TransformNotations(sqlite3* database, DataReceiver& checksum, std::string const& siteName,
                                 Notation::NotationBufferType layout, std::uint32_t fileId, NotationValidation& found);

  // The raw records, for the write buffer and the notation holder; failures pass on.
  void ReadRecord(std::uint32_t index, NotationBuffer& record);
  void WriteRecords(std::uint32_t first, ConstData records);

  bool ReadFromSiteStore() const { return m_readFromSiteStore; }
  void SetReadFromSiteStore(bool value) { m_readFromSiteStore = value; }
  bool SiteStoreWillContain() const { return m_siteStoreWillContain; }
  std::uint32_t NotationCount() const override { return m_notationCount; }
  void SetNotationCount(std::uint32_t count) { m_notationCount = count; }
  MessageFile& File() const { return m_file; }
  OpenReadWriteFileCache& WorkingFile() const { return *m_workingFile; }
  SiteNotationStatements& Statements() const { return m_statements; }

 private:
  void ReadUnguarded(std::uint32_t index, Notation& notation);
  void WriteUnguarded(std::uint32_t index, Notation const& notation);
  void BindFile(sqlite3_stmt* statement, std::uint32_t fileId) const;

  MessageFile& m_file;
  SiteNotationStatements& m_statements;
  std::unique_ptr<OpenReadWriteFileCache> m_workingFile;
  bool m_readFromSiteStore = false;
  bool m_siteStoreWillContain = false;
  std::uint32_t m_notationCount = 0;
  NotationFile* m_next = nullptr;
};

// The notation storage of the agent: notation files over the site store's statements, with
// working files from the open-file cache. Installed as the message store's notation storage.
class NotationFiles : public NotationStorageFactory {
 public:
  NotationFiles(SiteNotationStatements& statements, OpenReadWriteFileCacheFactory& workingFiles)
      : m_statements(statements), m_workingFiles(workingFiles) {}

  bool Find(FileLocation const& location) const override { return NotationFile::Find(location) != nullptr; }
  std::unique_ptr<NotationStorage> Open(MessageFile& file, FileLocation const& location) override;

 private:
  SiteNotationStatements& m_statements;
  OpenReadWriteFileCacheFactory& m_workingFiles;
};
