#pragma once
// Doubles of the site store's notation statements (prepared on an SQLite file with the site
// store's schema) and of the open-file cache of working files (opening the file for each use
// and recording every write), with a fixture that installs the agent's notation files.

#include <sys/stat.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "Client/Evaluation/ContentStore/NotationFile.h"
#include "Client/Evaluation/ContentStore/NotationFileBuffer.h"
#include "Client/Sites/Store/SiteDataSchema.h"
#include "Client/Sites/Store/SiteNotationStatements.h"
#include "Files/FileIO.h"
#include "Formats/SQLite/SQLite.h"
#include "tests/Client/Evaluation/ContentStore/ContentStoreDoubles.h"

namespace zln_test {

class SiteStoreStatements : public SiteNotationStatements {
 public:
  explicit SiteStoreStatements(std::string const& path) : m_database(SQLite::open_db(path.c_str())) {
    CreateSiteDataSchema(m_database);
    m_count = SQLite::prepare(m_database, kSelectNotationsCount);
    m_ordered = SQLite::prepare(m_database, kSelectNotationsOrdered);
    m_bySequence = SQLite::prepare(m_database, kSelectNotationsBySequence);
    m_withSequence = SQLite::prepare(m_database, kSelectNotationBufferAndSequence);
    m_delete = SQLite::prepare(m_database, kDeleteNotations);
    m_insert = SQLite::prepare(m_database, kInsertNotations);
  }
  sqlite3* Database() override { return m_database; }
  sqlite3_stmt* GetSelectNotationsCountStmt() override { return m_count; }
  sqlite3_stmt* GetSelectNotationsOrderedStmt() override { return m_ordered; }
  sqlite3_stmt* GetSelectNotationsBySequenceStmt() override { return m_bySequence; }
  sqlite3_stmt* GetSelectNotationBufferAndSequenceStmt() override { return m_withSequence; }
  sqlite3_stmt* GetDeleteNotationsStmt() override { return m_delete; }
  sqlite3_stmt* GetInsertNotationsStmt() override { return m_insert; }

  // Stores a row as it stands, whatever its size.
  void PutRow(std::string const& site, std::uint32_t fileId, std::uint32_t sequence, std::string const& blob) {
    SQLite::AutoStmt insert = SQLite::prepare(m_database, kInsertNotations);
    SQLite::Stepper stepper(insert);
    SQLite::bind_text(insert, 1, site.data(), static_cast<int>(site.size()), SQLite::TransientDestructor());
    SQLite::bind_int64(insert, 2, fileId);
    SQLite::bind_int64(insert, 3, sequence);
    SQLite::bind_blob(insert, 4, ConstData(blob.data(), blob.size()), SQLite::TransientDestructor());
    stepper.step();
  }
  // The file's rows in sequence order.
  std::vector<std::string> Rows(std::string const& site, std::uint32_t fileId) {
    std::vector<std::string> rows;
    SQLite::Stepper stepper(m_ordered);
    SQLite::bind_text(m_ordered, 1, site.data(), static_cast<int>(site.size()), SQLite::TransientDestructor());
    SQLite::bind_int64(m_ordered, 2, fileId);
    while (stepper.step() == SQLite::kRow) {
      ConstData const blob = SQLite::column_blob(m_ordered, 0);
      rows.emplace_back(reinterpret_cast<char const*>(blob.begin()), blob.size());
    }
    return rows;
  }

 private:
  // Statements go before the connection.
  SQLite::AutoDatabase m_database;
  SQLite::AutoStmt m_count, m_ordered, m_bySequence, m_withSequence, m_delete, m_insert;
};

struct FileEvents {
  std::vector<std::pair<std::uint64_t, std::size_t>> writes;
  int opens = 0;
  int closes = 0;
  int realCloses = 0;
  // While set, every write fails as on a full disk and writes nothing.
  bool failWrites = false;
};

class OpenPerUseFile : public OpenReadWriteFileCache {
 public:
  OpenPerUseFile(FileLocation location, FileEvents& events) : m_location(std::move(location)), m_events(events) {}
  void Open() override {
    ++m_events.opens;
    if (m_uses++ == 0) m_path.OpenExistingOrNew(m_location);
  }
  void Close() override {
    ++m_events.closes;
    if (m_uses > 0 && --m_uses == 0) m_path.Close();
  }
  void RealClose() override {
    ++m_events.realCloses;
    m_uses = 0;
    if (m_path.IsOpen()) m_path.Close();
  }
  void ReadAt(std::uint64_t offset, Data range) override {
    FileReader reader(m_path, offset);
    reader >> range;
  }
  void WriteAt(std::uint64_t offset, ConstData bytes) override {
    if (m_events.failWrites) throw std::runtime_error("no space left for the notation records");
    m_events.writes.emplace_back(offset, bytes.size());
    FileWriter writer(m_path, offset);
    writer << bytes;
  }
  FileLocation const& Location() const override { return m_location; }

 private:
  FileLocation m_location;
  FileEvents& m_events;
  FileWritingPath m_path;
  int m_uses = 0;
};

class OpenPerUseFiles : public OpenReadWriteFileCacheFactory {
 public:
  std::unique_ptr<OpenReadWriteFileCache> Make(FileLocation const& location) override {
    return std::make_unique<OpenPerUseFile>(location, events);
  }
  FileEvents events;
};

// The content store's fixture with the agent's notation files over a site store in the
// storage folder.
class NotationFileFolder : public ContentStoreFolder {
 protected:
  void SetUp() override {
    ContentStoreFolder::SetUp();
    m_statements = std::make_unique<SiteStoreStatements>(Data("SiteData.db"));
    m_notationFiles = std::make_unique<NotationFiles>(*m_statements, m_files);
    MessageStorePorts::SetNotationStorage(m_notationFiles.get());
  }
  void TearDown() override {
    NotationFileBuffer::SetBufferedWrite(false);
    ContentStoreFolder::TearDown();
    m_notationFiles.reset();
    m_statements.reset();
  }

  // A notation of a leaf message whose state is told by its id.
  static Notation Numbered(std::uint32_t index, std::uint64_t id = 0) {
    Notation notation(id == 0 ? 1000 + index : id, PersistentMessageLocationData{kMessageLeaf, index * 10, index * 10 + 5, 0});
    notation.SetDateTrue(Instant(std::int64_t{1'700'000'000} * 1'000'000));
    // Fixed, so that two notations of one index pack alike.
    notation.SetDateChanged(Instant(std::int64_t{1'700'000'100} * 1'000'000));
    return notation;
  }
  static std::string Packed(Notation const& notation) {
    NotationBuffer record{};
    notation.Pack(record);
    return std::string(reinterpret_cast<char const*>(record.data()), record.size());
  }
  std::string const& SiteName() const { return m_site->name; }

  OpenPerUseFiles m_files;
  std::unique_ptr<SiteStoreStatements> m_statements;
  std::unique_ptr<NotationFiles> m_notationFiles;
};

}  // namespace zln_test
