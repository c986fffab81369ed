#include "Client/Evaluation/ContentStore/NotationFile.h"

#include <algorithm>
#include <array>
#include <exception>
#include <string>

#include "Client/Evaluation/ContentStore/MessageFile.h"
#include "Client/Evaluation/ContentStore/MessageFileError.h"
#include "Client/Evaluation/ContentStore/Notation.h"
#include "Client/Evaluation/ContentStore/NotationBufferBinder.h"
#include "Client/Evaluation/ContentStore/NotationCache.h"
#include "Client/Evaluation/ContentStore/NotationFileBuffer.h"
#include "Client/Evaluation/ContentStore/NotationHolder.h"
#include "Client/Sites/Store/MessageFileSite.h"
#include "Client/Sites/Store/SiteNotationStatements.h"
#include "Crypto/Checksum/ChecksumReceiver.h"
#include "Files/FileErrors.h"
#include "Files/FileName.h"
#include "Formats/SQLite/SQLite.h"

namespace {

// Rows move between the site store and the working file in blocks of this many records.
constexpr std::uint32_t kBlockRecords = 40;
// 1997-12-25 00:00:00 UTC: no agent wrote a date before it.
constexpr std::int64_t kFirstGoodDate = 883'008'000;
constexpr std::int64_t kFileMicrosecondsPerSecond = 1'000'000;
// The bit of the action state flags that marks an action whose state is kept elsewhere.
constexpr std::uint16_t kStateElsewhere = 0x10;

NotationFile* gList = nullptr;

std::uint64_t LittleEndian(unsigned char const* bytes, std::size_t size) {
  std::uint64_t value = 0;
  for (std::size_t i = size; i-- > 0;) value = (value << 8) | bytes[i];
  return value;
}

// The class of the failure as the client log names it.
std::string KindOf(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (FileIOError const&) {
    return "FileIOError";
  } catch (DebuggableException const&) {
    return "DebuggableException";
  } catch (std::exception const&) {
    return "std::exception";
  } catch (...) {
    return {};
  }
}

[[noreturn]] void TurnIntoMessageFileError(MessageFile& file, char const* where) {
  std::exception_ptr const error = std::current_exception();
  std::string const kind = KindOf(error);
  if (kind.empty())
    MessageStorePorts::Log(std::string("MFE: Turning ... into MessageFileError in ") + where);
  else
    MessageStorePorts::Log("MFE: Turning " + kind + " into MessageFileError in " + where + " (" + DescribeStoreError(error) + ")");
  throw MessageFileError(&file);
}

std::string FileNameOf(MessageFile const& file) { return std::string(AsStringView(file.Location().Name().Ref())); }

bool SameLocation(FileLocation const& a, FileLocation const& b) { return !(a < b) && !(b < a); }

// Validation of the fields both stored layouts share.
void ValidateCommon(unsigned char const* r, std::uint32_t count, NotationValidation& found, bool stateInUse) {
  auto const u32 = [r](std::size_t at) { return static_cast<std::uint32_t>(LittleEndian(r + at, 4)); };
  auto const i64 = [r](std::size_t at) { return static_cast<std::int64_t>(LittleEndian(r + at, 8)); };
  if (u32(12) >= count || u32(4) > u32(8)) throw NotationBufferError();
  for (std::size_t at : {24, 28, 32, 36})
    if (IsBadNotationDate(u32(at))) found.badDate = true;
  for (std::size_t at : {60, 68, 76, 84})
    if (IsBadNotationDate(i64(at) / kFileMicrosecondsPerSecond)) found.badDate = true;
  auto const stateFlags = static_cast<std::uint16_t>(LittleEndian(r + 44, 2));
  if ((stateFlags & kStateElsewhere) == 0 && stateInUse) found.hasActionState = true;
  if (u32(20) != 0) found.hasLargeId = true;
}

bool ActionStateInUse(unsigned char const* r) {
  // Status, PersistentConstraint, FirstActiveCount, ActiveCount, ActiveLineNumber,
  // LastActiveLineNumber and ExitCode lie back to back from offset 46 to 60.
  return std::any_of(r + 46, r + 60, [](unsigned char byte) { return byte != 0; });
}

}  // namespace

bool IsBadNotationDate(std::int64_t seconds) { return seconds > 0 && seconds < kFirstGoodDate; }

void ValidateNotationBuffer(NotationBuffer const& record, std::uint32_t count, NotationValidation& found) {
  bool const inUse = ActionStateInUse(record.data()) || LittleEndian(record.data() + 92, 8) != 0;
  ValidateCommon(record.data(), count, found, inUse);
}

void ValidateFileNotationBuffer(unsigned char const* record, std::uint32_t count, NotationValidation& found) {
  ValidateCommon(record, count, found, ActionStateInUse(record));
}

std::uint32_t ReadNotationCount(sqlite3_stmt* statement, std::string const& siteName, std::uint32_t fileId) {
  SQLite::Stepper stepper(statement);
  SQLite::bind_text(statement, 1, siteName.data(), static_cast<int>(siteName.size()), SQLite::TransientDestructor());
  SQLite::bind_int64(statement, 2, fileId);
  if (stepper.step() != SQLite::kRow) return 0;
  return static_cast<std::uint32_t>(SQLite::column_int64(statement, 0));
}

NotationFile::NotationFile(MessageFile& file, FileLocation const& location, SiteNotationStatements& statements,
                           std::unique_ptr<OpenReadWriteFileCache> workingFile)
    : m_file(file), m_statements(statements), m_workingFile(std::move(workingFile)) {
  if (Find(location) != nullptr) throw NotationFileExists();
  m_next = gList;
  gList = this;
}

NotationFile::~NotationFile() {
  try {
    NotationFileBuffer::FlushFile(*this);
  } catch (...) {
  }
  NotationFileBuffer::Forget(*this);
  for (NotationFile** link = &gList; *link != nullptr; link = &(*link)->m_next) {
    if (*link == this) {
      *link = m_next;
      break;
    }
  }
}

NotationFile* NotationFile::Find(FileLocation const& location) {
  for (NotationFile* file = gList; file != nullptr; file = file->m_next)
    if (SameLocation(file->m_workingFile->Location(), location)) return file;
  return nullptr;
}

NotationFile& NotationFile::Of(MessageFile& file) {
  auto* const notations = dynamic_cast<NotationFile*>(&file.GetNotationFile());
  if (notations == nullptr) throw NoNotationStorage();
  return *notations;
}

void NotationFile::BindFile(sqlite3_stmt* statement, std::uint32_t fileId) const {
  std::string const& site = m_file.Site().SiteStoreName();
  SQLite::bind_text(statement, 1, site.data(), static_cast<int>(site.size()), SQLite::TransientDestructor());
  SQLite::bind_int64(statement, 2, fileId);
}

void NotationFile::ReadRecord(std::uint32_t index, NotationBuffer& record) {
  if (m_readFromSiteStore) {
    sqlite3_stmt* const statement = m_statements.GetSelectNotationsBySequenceStmt();
    SQLite::Stepper stepper(statement);
    BindFile(statement, m_file.FileNumber());
    SQLite::bind_int64(statement, 3, index);
    record.fill(0);
    if (stepper.step() == SQLite::kRow) SQLite::Binder<NotationBuffer>::Column(statement, 0, record);
    return;
  }
  if (NotationFileBuffer::Holds(*this, index, record)) return;
  m_workingFile->Open();
  try {
    m_workingFile->ReadAt(std::uint64_t{index} * kNotationBufferSize, Data(record.data(), record.size()));
  } catch (...) {
    m_workingFile->Close();
    throw;
  }
  m_workingFile->Close();
}

void NotationFile::WriteRecords(std::uint32_t first, ConstData records) {
  m_workingFile->Open();
  try {
    m_workingFile->WriteAt(std::uint64_t{first} * kNotationBufferSize, records);
  } catch (...) {
    m_workingFile->Close();
    throw;
  }
  m_workingFile->Close();
}

void NotationFile::ReadUnguarded(std::uint32_t index, Notation& notation) {
  NotationBuffer record;
  ReadRecord(index, record);
  notation.Unpack(record);
}

void NotationFile::WriteUnguarded(std::uint32_t index, Notation const& notation) {
  if (m_readFromSiteStore) ReadCompatibleNotations();
  NotationBuffer record{};
  notation.Pack(record);
  if (NotationFileBuffer::Buffering())
    NotationFileBuffer::Write(*this, index, record);
  else
    WriteRecords(index, ConstData(record.data(), record.size()));
  m_readFromSiteStore = false;
  New(index);
}

void NotationFile::Read(std::uint32_t index, Notation& notation) {
  try {
    ReadUnguarded(index, notation);
  } catch (...) {
    TurnIntoMessageFileError(m_file, "NotationFile::Read");
  }
}

void NotationFile::Write(std::uint32_t index, Notation const& notation) {
  try {
    WriteUnguarded(index, notation);
  } catch (...) {
    TurnIntoMessageFileError(m_file, "NotationFile::Write");
  }
}

void NotationFile::SetBufferedWrite(bool on) { NotationFileBuffer::SetBufferedWrite(on); }

void NotationFile::FlushBufferedWrite() { NotationFileBuffer::FlushBufferedWrite(); }

void NotationFile::New(std::uint32_t index) {
  if (m_notationCount < index + 1) m_notationCount = index + 1;
}

void NotationFile::DiscardNotations() {
  NotationFileBuffer::Forget(*this);
  m_readFromSiteStore = false;
  m_siteStoreWillContain = false;
  m_notationCount = 0;
}

void NotationFile::KeepNotationsInSiteStore() {
  m_readFromSiteStore = m_siteStoreWillContain;
  m_workingFile->RealClose();
}

void NotationFile::Close() {
  NotationFileBuffer::FlushFile(*this);
  m_workingFile->RealClose();
}

void NotationFile::ReadCompatibleNotations() {
  NotationFileBuffer::FlushNotations();
  sqlite3_stmt* const statement = m_statements.GetSelectNotationsOrderedStmt();
  m_workingFile->Open();
  try {
    SQLite::Stepper stepper(statement);
    BindFile(statement, m_file.FileNumber());
    NotationValidation found;
    NotationBuffer record;
    std::uint64_t offset = 0;
    while (stepper.step() == SQLite::kRow) {
      SQLite::Binder<NotationBuffer>::Column(statement, 0, record);
      ValidateNotationBuffer(record, m_notationCount, found);
      m_workingFile->WriteAt(offset, ConstData(record.data(), record.size()));
      offset += kNotationBufferSize;
    }
  } catch (...) {
    m_workingFile->Close();
    throw;
  }
  m_workingFile->Close();
}

void NotationFile::WriteNotations(std::uint32_t fileId, bool siteStoreWillContain) {
  NotationCache::TheNotationCache().ReleaseAll(*this);
  NotationFileBuffer::FlushNotations();
  if (!m_readFromSiteStore) {
    sqlite3_stmt* const remove = m_statements.GetDeleteNotationsStmt();
    {
      SQLite::Stepper stepper(remove);
      BindFile(remove, fileId);
      stepper.step();
    }
    sqlite3_stmt* const insert = m_statements.GetInsertNotationsStmt();
    ChecksumReceiver checksum;
    m_workingFile->Open();
    try {
      std::array<NotationBuffer, kBlockRecords> block;
      static_assert(sizeof block == kBlockRecords * kNotationBufferSize);
      for (std::uint32_t first = 0; first < m_notationCount; first += kBlockRecords) {
        std::uint32_t const records = std::min(kBlockRecords, m_notationCount - first);
        m_workingFile->ReadAt(std::uint64_t{first} * kNotationBufferSize,
                              Data(block[0].data(), std::size_t{records} * kNotationBufferSize));
        for (std::uint32_t i = 0; i < records; ++i) {
          SQLite::Stepper stepper(insert);
          BindFile(insert, fileId);
          SQLite::bind_int64(insert, 3, first + i);
          ConstData const bytes(block[i].data(), block[i].size());
          SQLite::bind_blob(insert, 4, bytes, nullptr);
          stepper.step();
          checksum.Receive(bytes);
        }
      }
      // Stored for an empty file as well: a file whose records were dropped must not keep the
      // checksum of the records it had, which the next load would find wrong.
      m_file.SetNotationChecksum(checksum.Checksum());
    } catch (...) {
      m_workingFile->Close();
      throw;
    }
    m_workingFile->Close();
  }
  m_siteStoreWillContain = siteStoreWillContain;
}

void NotationFile::ValidateNotations(ChecksumReceiver& checksum, std::uint32_t fileId) {
  m_notationCount = ReadNotationCount(m_statements.GetSelectNotationsCountStmt(), m_file.Site().SiteStoreName(), fileId);
  sqlite3_stmt* const statement = m_statements.GetSelectNotationsOrderedStmt();
  SQLite::Stepper stepper(statement);
  BindFile(statement, fileId);
  NotationValidation found;
  NotationBuffer record;
  while (stepper.step() == SQLite::kRow) {
    SQLite::Binder<NotationBuffer>::Column(statement, 0, record);
    ValidateNotationBuffer(record, m_notationCount, found);
    checksum.Receive(ConstData(record.data(), record.size()));
  }
}

void NotationFile::RestoreNotations(MessageFile& file, ChecksumReceiver& checksum, std::uint32_t fileId,
                                    NotationRestoreTarget& target) noexcept {
  try {
    NotationCache::TheNotationCache().ReleaseAll(file);
    NotationFile& notations = Of(file);
    try {
      notations.ValidateNotations(checksum, fileId);
    } catch (NotationBufferError const&) {
      MessageStorePorts::Log("NotationFile::RestoreNotations bad notation database file " + FileNameOf(file));
      NotationHolder fresh;
      target.ReRead(file, fresh);
      fresh.Commit();
      return;
    }
    notations.m_readFromSiteStore = true;
    if (file.FileChanged()) {
      NotationHolder held(file);
      MessageStorePorts::Log("NotationFile::RestoreNotations file changed " + FileNameOf(file));
      target.ReRead(file, held);
      held.Commit();
      return;
    }
    sqlite3_stmt* const statement = notations.m_statements.GetSelectNotationBufferAndSequenceStmt();
    SQLite::Stepper stepper(statement);
    notations.BindFile(statement, fileId);
    NotationBuffer record;
    while (stepper.step() == SQLite::kRow) {
      SQLite::Binder<NotationBuffer>::Column(statement, 0, record);
      auto const index = static_cast<std::uint32_t>(SQLite::column_int64(statement, 1));
      unsigned char const* const r = record.data();
      PersistentMessageLocationData const location{
          static_cast<MessageFlags>(LittleEndian(r, 4)), static_cast<std::uint32_t>(LittleEndian(r + 4, 4)),
          static_cast<std::uint32_t>(LittleEndian(r + 8, 4)), static_cast<std::uint32_t>(LittleEndian(r + 12, 4))};
      auto const stateFlags = static_cast<std::uint16_t>(LittleEndian(r + 44, 2));
      bool const elsewhere = (stateFlags & kStateElsewhere) != 0;
      bool const notAnAction = (stateFlags & ActionState::kContentKind) != 0 && !elsewhere;
      bool const offerOpen =
          elsewhere && (location.flags & kMessageOffer) != 0 && (stateFlags & ActionState::kOfferAccepted) == 0;
      target.RestoreAdvice(file, index, location, LittleEndian(r + 16, 8), notAnAction, offerOpen);
    }
  } catch (...) {
    MessageStorePorts::Log("NotationFile::RestoreNotations exception on notation database file " + FileNameOf(file) +
                           ": " + DescribeStoreError(std::current_exception()));
  }
}

std::unique_ptr<NotationStorage> NotationFiles::Open(MessageFile& file, FileLocation const& location) {
  if (NotationFile::Find(location) != nullptr) throw NotationFileExists();
  return std::make_unique<NotationFile>(file, location, m_statements, m_workingFiles.Make(location));
}
