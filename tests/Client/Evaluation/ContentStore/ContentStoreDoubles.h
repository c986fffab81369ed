#pragma once
// Doubles of what the message store asks of the site record, the notation storage, the log,
// the advice list and the file layer, and a fixture that installs them over a fresh storage
// folder.

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "Client/Evaluation/ContentStore/CachedNotation.h"
#include "Client/Evaluation/ContentStore/MessageFile.h"
#include "Client/Evaluation/ContentStore/MessageLocation.h"
#include "Client/Evaluation/ContentStore/MessageStorePorts.h"
#include "Client/Evaluation/ContentStore/Notation.h"
#include "Client/Evaluation/ContentStore/NotationCache.h"
#include "Client/Sites/Store/MessageFileSite.h"
#include "Client/Sites/Store/SiteMessageFile.h"
#include "Files/FileIO.h"
#include "Files/FileName.h"
#include "tests/Client/Sites/Store/SiteStoreFolder.h"

namespace zln_test {

class FakeSite : public MessageFileSite {
 public:
  explicit FakeSite(FileLocation folder) : folder(std::move(folder)) {}
  ~FakeSite() {
    while (SiteMessageFile* file = FirstMessageFile()) delete file;
  }
  FileLocation const& NotationFolder() const override { return folder; }
  std::string const& SiteStoreName() const override { return name; }
  std::uint32_t UnprocessedFileCount() const override { return unprocessed; }
  void StepUnprocessedFileCount(bool raise) override {
    unprocessed += raise ? 1 : -1;
    ++steps;
  }
  void MessageFileChanged() override { ++fileChanges; }
  void MarkNeedsSaving() override { ++savingMarks; }
  void DeleteMessageFile(SiteMessageFile* file) override {
    ++deletedFiles;
    delete file;
  }

  FileLocation folder;
  std::string name = "Fake Site";
  std::uint32_t unprocessed = 0;
  int steps = 0;
  int fileChanges = 0;
  int savingMarks = 0;
  int deletedFiles = 0;
};

class MemoryNotations : public NotationStorage {
 public:
  void Read(std::uint32_t index, Notation& notation) override {
    ++reads;
    if (failReads) throw std::runtime_error("unreadable notations");
    auto const found = records.find(index);
    if (found != records.end()) notation.Unpack(found->second);
  }
  void Write(std::uint32_t index, Notation const& notation) override {
    ++writes;
    if (failWrites) throw std::runtime_error("unwritable notations");
    notation.Pack(records[index]);
  }
  std::uint32_t NotationCount() const override { return records.empty() ? 0 : records.rbegin()->first + 1; }
  void DiscardNotations() override {
    ++discards;
    records.clear();
  }
  void KeepNotationsInSiteStore() override { ++kept; }
  void Close() override { ++closes; }

  std::map<std::uint32_t, NotationBuffer> records;
  int reads = 0;
  int writes = 0;
  int discards = 0;
  int kept = 0;
  int closes = 0;
  bool failReads = false;
  bool failWrites = false;
};

// Storages that outlive the files that open them, so a test can look at them afterwards.
class MemoryNotationStorages : public NotationStorageFactory {
 public:
  class Handle : public NotationStorage {
   public:
    explicit Handle(MemoryNotations& target) : target(target) {}
    void Read(std::uint32_t index, Notation& notation) override { target.Read(index, notation); }
    void Write(std::uint32_t index, Notation const& notation) override { target.Write(index, notation); }
    std::uint32_t NotationCount() const override { return target.NotationCount(); }
    void DiscardNotations() override { target.DiscardNotations(); }
    void KeepNotationsInSiteStore() override { target.KeepNotationsInSiteStore(); }
    void Close() override { target.Close(); }
    MemoryNotations& target;
  };

  bool Find(FileLocation const& location) const override { return registered.count(Path(location)) != 0; }
  std::unique_ptr<NotationStorage> Open(MessageFile&, FileLocation const& location) override {
    return std::make_unique<Handle>(storages[Path(location)]);
  }
  MemoryNotations& Of(MessageFile const& file) { return storages[Path(file.GetNotationFileLocation())]; }
  static std::string Path(FileLocation const& location) { return std::string(AsStringView(location.Path())); }

  std::map<std::string, MemoryNotations> storages;
  std::set<std::string> registered;
};

class CountingOpener : public MessageFileOpener {
 public:
  void Open(FileReadingPath& path, FileLocation const& location) override {
    ++opens;
    path.OpenExisting(location);
  }
  void Close(FileReadingPath& path) override {
    ++closes;
    path.Close();
    if (failCloses) throw std::runtime_error("close failed");
  }
  int opens = 0;
  int closes = 0;
  bool failCloses = false;
};

class RecordingLog : public MessageStoreLog {
 public:
  struct Relevance {
    MessageLocation const* location;
    bool relevant, fixed;
    std::uint32_t reason;
  };
  void Entry(std::string_view text) override { entries.emplace_back(text); }
  void LocationRelevant(MessageLocation const& location, bool relevant, bool fixed, std::uint32_t reason) override {
    relevance.push_back({&location, relevant, fixed, reason});
  }
  void LocationUserRead(MessageLocation const&, bool read) override { reads.push_back(read); }
  void LocationDelete(MessageLocation const&, bool deleted) override { deletes.push_back(deleted); }

  std::vector<std::string> entries;
  std::vector<Relevance> relevance;
  std::vector<bool> reads;
  std::vector<bool> deletes;
};

class GroupLeaders : public MessageStoreAdviceList {
 public:
  bool IsMultiActionGroupLeader(std::uint32_t index) const override { return leaders.count(index) != 0; }
  std::set<std::uint32_t> leaders;
};

class ContentStoreFolder : public SiteStoreFolder {
 protected:
  void SetUp() override {
    SiteStoreFolder::SetUp();
    MessageStorePorts::SetNotationStorage(&m_storages);
    MessageStorePorts::SetLog(&m_log);
    MessageStorePorts::SetAdviceList(&m_leaders);
    MessageStorePorts::SetOpener(&m_opener);
    MessageFile::ResetSpreadTableForTest();
    m_site = std::make_unique<FakeSite>(FileLocation(UTF8Ref(Data())));
  }
  void TearDown() override {
    m_locations.clear();
    m_site.reset();
    MessageStorePorts::SetNotationStorage(nullptr);
    MessageStorePorts::SetLog(nullptr);
    MessageStorePorts::SetAdviceList(nullptr);
    MessageStorePorts::SetOpener(nullptr);
    SiteStoreFolder::TearDown();
  }

  FileLocation At(std::string const& name) const { return FileLocation(UTF8Ref(Data(name))); }
  // A file of the fake site that exists on disk.
  MessageFile* NewFile(std::string const& name, std::string const& bytes = "content") {
    Write(name, bytes);
    return new MessageFile(*m_site, At(name));
  }
  MessageLocation& NewLocation(MessageFile* file, std::uint32_t start = 0, std::uint32_t end = 10,
                               std::uint64_t id = 7) {
    auto const ordinal = static_cast<std::uint32_t>(m_locations.size());
    m_locations.push_back(
        std::make_unique<MessageLocation>(file, ordinal, start, end, 0, InspectionFingerprint::Empty(), id));
    return *m_locations.back();
  }

  MemoryNotationStorages m_storages;
  RecordingLog m_log;
  GroupLeaders m_leaders;
  CountingOpener m_opener;
  std::unique_ptr<FakeSite> m_site;
  std::vector<std::unique_ptr<MessageLocation>> m_locations;
};

}  // namespace zln_test
