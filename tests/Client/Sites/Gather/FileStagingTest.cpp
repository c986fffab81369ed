// File-by-file gathering against the stand-in relay: which listed files are fetched, copied or
// left alone, how each is fetched and checked, and how the site folder and its message files
// change only once everything is staged.

#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <stdexcept>

#include "Client/Sites/FileList/STDFileItem.h"
#include "Client/Sites/Store/SiteMessageFile.h"
#include "Inspectors/Portable/Contexts/Sites/SiteType.h"
#include "Crypto/Digests/OpenSSLHashReceiver.h"
#include "Files/FileErrors.h"
#include "Files/FileInfo.h"
#include "Network/HTTP/AuthenticationHandler.h"
#include "tests/Client/Sites/Gather/GatherFixture.h"

namespace file_staging_test {

using gather_test::GatherFixture;
using gather_test::PathOf;
using gather_test::ReadAll;
using gather_test::Relay;
using gather_test::WriteAll;
using Code = TransportStatus::TransportStatusCode;

// Cuts a location down to its file name, which is why recorded events read "Add:a.vkf" with no
// folder in them. The text is copied into a std::string, so the result does not depend on the
// location still being alive.
std::string NameOf(FileLocation const& location) { return std::string(AsStringView(location.Name().Ref())); }

// The least a message file can be here: present, not sidelined, and numbered 1 whatever its name.
// Tests tell files apart by location alone, so nothing may rely on the number being unique.
class File : public SiteMessageFile {
 public:
  File(MessageFileSite& site, FileLocation const& location) : SiteMessageFile(site, location), location(location) {}
  FileLocation const& Location() const override { return location; }
  std::uint32_t FileNumber() const override { return 1; }
  bool Missing() const override { return false; }
  bool SideLined() const override { return false; }
  // Held by value, because Location() gives out a reference that has to stay good for as long as
  // this object lives.
  FileLocation location;
};

class Factory : public SiteMessageFileFactory {
 public:
  // Returns a bare pointer from new and keeps no record of it, so the file's lifetime rests with
  // whoever asked for it.
  SiteMessageFile* AddMessageFile(MessageFileSite& site, FileLocation const& location) override {
    return new File(site, location);
  }
};

// Every call of the content store as "Call:file", in order.
class Content : public GatherContent {
 public:
  // Writes into the owning Content's event list instead of one of its own, so notation calls and
  // store calls land in a single sequence and their relative order can be checked.
  class Holder : public GatherNotationHolder {
   public:
    explicit Holder(Content& content) : m_content(content) {}
    void Add(SiteMessageFile& file) override { m_content.events.push_back("Add:" + NameOf(file.Location())); }
    void PrepareToDelete(SiteMessageFile& file) override {
      m_content.events.push_back("PrepareToDelete:" + NameOf(file.Location()));
      // Counted so that TransferRemaining can report one deleted notation for each file that was
      // announced as leaving.
      ++m_leaving;
    }
    void Commit() override { m_content.events.push_back("Commit"); }
    // Calls the callback once per prepared file with made-up ids counting up from 700: one leaving
    // file gives 700, two give 700 and 701, none gives no call. The site passed on is the one
    // NewNotationHolder stored, so a holder has to be obtained through that method.
    void TransferRemaining(FileLocation const& store, std::function<void(std::uint64_t, Site&)> const& deleted) override {
      m_content.events.push_back("TransferRemaining:" + NameOf(store));
      for (int i = 0; i < m_leaving; ++i) deleted(std::uint64_t(700 + i), *m_content.site);
    }

   private:
    Content& m_content;
    int m_leaving = 0;
  };

  // Each call starts a fresh holder with its count of leaving files at zero, and remembers the
  // owner for the deletion callback. The latest owner replaces the earlier one.
  std::unique_ptr<GatherNotationHolder> NewNotationHolder(Site& owner) override {
    site = &owner;
    return std::make_unique<Holder>(*this);
  }
  // Answers yes so that a pass makes the switch to buffered writes, which the tests follow through
  // the "Buffered:on" and "Buffered:off" events.
  bool BufferedWriteWanted() override { return true; }
  void SetBufferedWrite(bool on) override { events.push_back(on ? "Buffered:on" : "Buffered:off"); }
  void FlushBufferedWrite() override {
    // Recorded before the throw, so a failing flush still shows in the event list.
    events.push_back("Flush");
    if (failFlush) throw FileIOError(FileLocation(UTF8Ref("/flushed/notations")), 28);
  }
  void StopIdle() override { events.push_back("StopIdle"); }
  void Problematic(SiteMessageFile& file) override { events.push_back("Problematic:" + NameOf(file.Location())); }
  void CloseIfOpen(SiteMessageFile& file) override { events.push_back("Close:" + NameOf(file.Location())); }
  void SetUnprocessed(SiteMessageFile& file) override { events.push_back("Unprocessed:" + NameOf(file.Location())); }
  void ClearMissing(SiteMessageFile& file) override { events.push_back("ClearMissing:" + NameOf(file.Location())); }
  void ClearSideLined(SiteMessageFile& file) override { events.push_back("ClearSideLined:" + NameOf(file.Location())); }
  void ResetEvaluationPeriod(SiteMessageFile& file) override {
    events.push_back("ResetPeriod:" + NameOf(file.Location()));
  }
  // The event is stored before either throw, so Has("Merge:...") proves the attempt and not its
  // success. The two failure names pick different exception families: a plain standard exception
  // with a text, and one of the program's own types. failMerge is tested first and wins if both
  // name the same file.
  void MergeAdviceFile(SiteMessageFile& file, GatherNotationHolder&) override {
    std::string const name = NameOf(file.Location());
    events.push_back("Merge:" + name);
    if (name == failMerge) throw std::runtime_error("unreadable message file");
    if (name == failMergeDebuggable) throw NoGatherContentStore();
  }
  void SetProcessingAction() override { events.push_back("ProcessingAction"); }

  // Compares the whole "Call:file" string and ignores position and repeats. Events pile up over
  // all passes of a test, so a hit may stem from an earlier pass; where order matters, tests
  // compare the list itself or its last element.
  bool Has(std::string const& event) const { return std::find(events.begin(), events.end(), event) != events.end(); }

  std::vector<std::string> events;
  Site* site = nullptr;
  bool failFlush = false;
  std::string failMerge;
  std::string failMergeDebuggable;
};

// Does no pacing and merely counts how often the code under test offers to give way, which turns
// the pacing intervals into numbers a test can compare.
class CountingBudget : public CpuBudget {
 public:
  void Balance() override { ++balances; }
  int balances = 0;
};

class FileStaging : public GatherFixture {
 protected:
  void SetUp() override {
    GatherFixture::SetUp();
    // The factory and the services are set through the classes and not on one object, so they hold
    // for every Site and Gather the test creates afterwards. Both point at members of this
    // fixture.
    Site::SetMessageFileFactory(&m_factory);
    // The content store sits in the last slot and the other services are left null. The budget
    // test fills the second slot and has to pass the content store again, because the whole set is
    // replaced.
    Gather::SetServices({nullptr, nullptr, nullptr, nullptr, nullptr, &m_content});
    // Faults live in the relay and not in the fixture, so they are cleared before and after each
    // test; one left behind could spoil a later fetch of the same path.
    Relay().ClearFaults();
  }
  void TearDown() override {
    Relay().ClearFaults();
    GatherFixture::TearDown();
    // The registered factory is a member of this fixture and is about to be destroyed, so the
    // pointer must not outlive it.
    Site::SetMessageFileFactory(nullptr);
  }

  // Publishes the files as the site's single version, 1. The map sorts them by name, so the order
  // in which a test writes them has no effect on what the relay is given.
  test_relay::PublishedSite const& Publish(std::string const& name, std::map<std::string, std::string> files) {
    test_relay::SiteSpec spec;
    spec.name = name;
    spec.versions = {{1, std::move(files)}};
    return Relay().AddSite(spec);
  }
  // The directory as the exchange leaves it, with the relay's file base set in the gather.
  STDFileList Directory(Gather& gather, test_relay::PublishedSite const& published) {
    // A test has to come through here before it gathers: the exchange supplies the listing and
    // also prepares this same Gather for fetching. Another Gather on the site would need its own
    // exchange.
    DirectoryRequest request;
    request.gatherURL = published.gatherURL;
    request.masthead = FileLocation(UTF8Ref(published.mastheadFile));
    DirectoryExchange exchange;
    TransportStatus const status = gather.ExchangeDirectory(request, m_auth, exchange);
    // EXPECT and not ASSERT, since ASSERT can only be used in a function returning void. After a
    // failed exchange the test therefore runs on with whatever the fresh list holds, and this
    // message is the first one to read.
    EXPECT_TRUE(status.GetSuccess()) << AsStringView(status.GetText().Ref());
    return exchange.fresh;
  }
  // Runs the second half of a gather. The two entry lists are the ones SyncSiteByFileCost filled
  // for the same directory, so that call comes first. Reported deletions are appended to
  // m_deleted, and headers are on with no peer, so files come from the relay.
  TransportStatus ByFile(Gather& gather, STDFileList const& directory, Gather::EntryList const& added,
                         Gather::EntryList const& changedFiles, bool& changed) {
    return gather.SyncSiteByFile(
        directory, changed, nullptr, "Zelnor ZLNClient",
        [this](std::uint64_t id, Site& site) { m_deleted.emplace_back(id, site.Name()); }, m_auth, true, added,
        changedFiles, false, "", std::nullopt);
  }
  static std::string SiteFile(Site const& site, std::string const& name) {
    return PathOf(site.SiteFolder()) + "/" + name;
  }
  // The same name as in the site folder but under the gather folder, so a test can look at both
  // sides of the final move by file name.
  static std::string Staged(Site const& site, std::string const& name) {
    return PathOf(site.GatherFolder()) + "/" + name;
  }
  static std::vector<std::string> StagedNames(Site const& site) {
    std::vector<std::string> names;
    for (auto const& entry : std::filesystem::directory_iterator(PathOf(site.GatherFolder())))
      names.push_back(entry.path().filename().string());
    // directory_iterator promises no order, so the names are sorted to make comparison with a
    // literal list dependable. Expected lists must be in byte order too.
    std::sort(names.begin(), names.end());
    return names;
  }
  // Keeps the order of the entries, unlike StagedNames, so comparing the result also checks the
  // order in which the code under test listed them.
  static std::vector<std::string> Names(Gather::EntryList const& entries) {
    std::vector<std::string> names;
    for (STDFileItem const& entry : entries) names.push_back(std::string(AsStringView(entry.Name().Ref())));
    return names;
  }
  // Relay requests for the site's files since the last clear.
  static int FileRequests(test_relay::PublishedSite const& published) {
    // A request counts when its target begins with the site's file base: rfind with position 0
    // tries the start of the string and nowhere else. Failed and repeated requests count as well,
    // so tests clear the relay's record just before the pass they measure.
    int count = 0;
    for (test_relay::RecordedRequest const& request : Relay().Requests())
      if (request.target.rfind(published.fileBase, 0) == 0) ++count;
    return count;
  }
  static void SetTime(std::string const& path, Instant time) { FileItem(FileLocation(UTF8Ref(path))).SetModificationTime(time); }
  static Instant TimeOf(std::string const& path) { return FileItem(FileLocation(UTF8Ref(path))).ModificationTime(); }
  // Rebuilds the entry with another time and everything else equal, so a difference between two
  // directories can come from the time alone. A transform set with SetAgentTransform is not among
  // the arguments passed on.
  static STDFileItem WithModified(STDFileItem const& entry, Instant modified) {
    return STDFileItem(entry.Type(), entry.Url(), std::string(AsStringView(entry.Name().Ref())), modified, entry.Size(),
                       entry.Digests(), entry.CreationVersions(), entry.ModificationVersions(), entry.RelayName());
  }
  // Gives an entry a false length while its digests and relay name stay true. The fetch still
  // reaches the real file, so a refusal can be put down to the length.
  static STDFileItem WithSize(STDFileItem const& entry, std::uint64_t size) {
    return STDFileItem(entry.Type(), entry.Url(), std::string(AsStringView(entry.Name().Ref())), entry.Modified(), size,
                       entry.Digests(), entry.CreationVersions(), entry.ModificationVersions(), entry.RelayName());
  }

  Factory m_factory;
  Content m_content;
  AuthenticationHandler m_auth;
  // Pairs of notation id and site name in the order reported. Copies are kept, so they can be read
  // after the pass; nothing empties the list between passes.
  std::vector<std::pair<std::uint64_t, std::string>> m_deleted;
};

TEST_F(FileStaging, ANewSiteIsFetchedWholeAndMovedInOnlyAtTheEnd) {
  test_relay::PublishedSite const& published =
      Publish("Staging Whole", {{"a.vkf", "alpha\r\n"}, {"b.txt", std::string(5000, 'b')}, {"c.vkf", "gamma"}});
  Site* const site = MakeSite(published.name, published.gatherURL);
  Gather gather(*site);
  STDFileList const directory = Directory(gather, published);
  Gather::EntryList added, changedFiles;
  // A folder holding none of the listed files is given the largest 64-bit value instead of an
  // estimate. The three files total 7 + 5000 + 5 = 5012 bytes, and by the arithmetic used for
  // partly held sites further down they would cost 3 * 3 * (5012 / 4096) = 9.
  EXPECT_EQ(gather.SyncSiteByFileCost(directory, directory, false, added, changedFiles, m_auth),
            ~std::uint64_t(0));
  EXPECT_EQ(Names(added), (std::vector<std::string>{"a.vkf", "b.txt", "c.vkf"}));
  EXPECT_TRUE(changedFiles.empty());

  bool changed = false;
  TransportStatus const status = ByFile(gather, directory, added, changedFiles, changed);
  ASSERT_TRUE(status.GetSuccess()) << AsStringView(status.GetText().Ref());
  EXPECT_TRUE(changed);
  for (test_relay::PublishedEntry const& entry : published.entries) {
    EXPECT_EQ(ReadAll(SiteFile(*site, entry.name)), entry.bytes) << entry.name;
    STDFileItem const* const listed = directory.LookupByName(FileName(UTF8Ref(entry.name)));
    ASSERT_NE(listed, nullptr);
    // Both times are cut to whole seconds, so a fraction of a second lost between the listing and
    // the file system does not count as a difference.
    EXPECT_EQ(TimeOf(SiteFile(*site, entry.name)).Microseconds() / 1'000'000,
              listed->Modified().Microseconds() / 1'000'000);
  }
  // An empty gather folder shows that the staged files were moved into the site; a copy would have
  // left them behind.
  EXPECT_TRUE(StagedNames(*site).empty());
  EXPECT_EQ(ClientLogged("Gather::SyncSiteByFile adding files - count: 3"), 1);
  EXPECT_EQ(ClientLogged("Downloaded '" + Relay().HttpBase() + published.fileBase), 3);
  // Only the message files get records, each read into the advice list.
  EXPECT_TRUE(m_content.Has("Merge:a.vkf"));
  EXPECT_TRUE(m_content.Has("Merge:c.vkf"));
  EXPECT_FALSE(m_content.Has("Merge:b.txt"));
  // Records are looked up by full path in the site folder, not by the staged path the file was
  // downloaded to.
  EXPECT_NE(site->FindMessageFile(FileLocation(UTF8Ref(SiteFile(*site, "a.vkf")))), nullptr);
  EXPECT_EQ(m_content.events.back(), "Buffered:off");

  // Gathered again against the same directory, nothing is fetched.
  EXPECT_EQ(gather.SyncSiteByFileCost(directory, directory, true, added, changedFiles, m_auth), 0u);
  // The lists still held three names from the first costing, so finding them empty also shows that
  // SyncSiteByFileCost starts them anew and does not append. Later tests rely on this when they
  // reuse their lists.
  EXPECT_TRUE(added.empty());
  EXPECT_TRUE(changedFiles.empty());
}

// A message file a cut gather moved into the site folder before the site was saved is on disk
// with its listed bytes, and the site does not hold it: it is new, staged from disk (not
// fetched), and read into the site; a held file that is no message file stays as it was.
TEST_F(FileStaging, AMessageFileOnDiskThatTheSiteDoesNotHoldIsTakenInWithoutAFetch) {
  test_relay::PublishedSite const& published =
      Publish("Staging Left", {{"a.vkf", "alpha\r\n"}, {"b.txt", "beta"}});
  Site* const site = MakeSite(published.name, published.gatherURL);
  Gather gather(*site);
  STDFileList const directory = Directory(gather, published);
  for (test_relay::PublishedEntry const& entry : published.entries) {
    WriteAll(SiteFile(*site, entry.name), entry.bytes);
    STDFileItem const* const listed = directory.LookupByName(FileName(UTF8Ref(entry.name)));
    ASSERT_NE(listed, nullptr);
    // With both the bytes and the time equal to the listing, nothing about either file looks
    // changed. What remains to set them apart is that the site has no record of the message file.
    SetTime(SiteFile(*site, entry.name), listed->Modified());
  }
  Gather::EntryList added, changedFiles;
  // The cost is 0 although one entry is reported as added: the cost measures what must be fetched,
  // and this file is already on the disk.
  EXPECT_EQ(gather.SyncSiteByFileCost(directory, directory, true, added, changedFiles, m_auth), 0u);
  EXPECT_EQ(Names(added), std::vector<std::string>{"a.vkf"});
  EXPECT_TRUE(changedFiles.empty());
  EXPECT_EQ(StagedNames(*site), std::vector<std::string>{"a.vkf"});

  // Drops the requests made so far, so the zero below speaks for this pass alone.
  Relay().ClearRequests();
  bool changed = false;
  ASSERT_TRUE(ByFile(gather, directory, added, changedFiles, changed).GetSuccess());
  EXPECT_EQ(FileRequests(published), 0);
  EXPECT_TRUE(m_content.Has("Merge:a.vkf"));
  EXPECT_NE(site->FindMessageFile(FileLocation(UTF8Ref(SiteFile(*site, "a.vkf")))), nullptr);
  EXPECT_EQ(ReadAll(SiteFile(*site, "a.vkf")), "alpha\r\n");
  // Held now, it is new no more.
  Gather::EntryList again, changedAgain;
  gather.SyncSiteByFileCost(directory, directory, true, again, changedAgain, m_auth);
  EXPECT_TRUE(again.empty());
  EXPECT_TRUE(changedAgain.empty());
}

TEST_F(FileStaging, HeldFilesAreKeptCopiedOrFetchedByWhatTheyAre) {
  test_relay::PublishedSite const& published =
      Publish("Staging Classes", {{"keep.txt", "kept bytes"},
                                  {"copy.txt", "copied bytes"},
                                  {"short.txt", "the listed bytes"},
                                  {"other.txt", "the listed text"},
                                  {"fresh.txt", std::string(9000, 'f')}});
  Site* const site = MakeSite(published.name, published.gatherURL);
  Gather gather(*site);
  STDFileList const directory = Directory(gather, published);
  // Cut to whole seconds first, then set back one day of 86,400,000,000 microseconds. For example
  // 1,700,000,000,123,456 becomes 1,700,000,000,000,000 and then 1,699,913,600,000,000. Without a
  // fraction, the time put on the file and the one put in the held directory agree even where a
  // fraction would be dropped.
  Instant const older(Instant::Now().Microseconds() / 1'000'000 * 1'000'000 - 86'400'000'000LL);
  // keep.txt: right bytes, an older time; the held directory differs from the new one only in
  // its time.
  WriteAll(SiteFile(*site, "keep.txt"), "kept bytes");
  SetTime(SiteFile(*site, "keep.txt"), older);
  WriteAll(SiteFile(*site, "copy.txt"), "copied bytes");
  // Five bytes against the sixteen listed, so the length alone gives this file away.
  WriteAll(SiteFile(*site, "short.txt"), "short");
  // The same fifteen bytes in length as the listed text but in capitals, so a length check would
  // pass it and the digest has to catch it.
  WriteAll(SiteFile(*site, "other.txt"), "THE LISTED TEXT");
  STDFileList held;
  for (STDFileItem const& entry : directory.Items())
    held.AddItem(AsStringView(entry.Name().Ref()) == "keep.txt" ? WithModified(entry, older) : entry);

  Gather::EntryList added, changedFiles;
  // The expected figure below works out as 3 * 3 * (9031 / 4096). Integer division gives 2, so the
  // cost is 18; files that are kept or staged from disk add nothing to it.
  std::uint64_t const cost = gather.SyncSiteByFileCost(directory, held, true, added, changedFiles, m_auth);
  EXPECT_EQ(Names(added), std::vector<std::string>{"fresh.txt"});
  EXPECT_EQ(Names(changedFiles), (std::vector<std::string>{"other.txt", "short.txt"}));
  // 3 files to fetch, 9000 + 16 + 15 bytes.
  EXPECT_EQ(cost, 3u * 3u * ((9000u + 16u + 15u) / 4096u));
  // The file was not staged again. Its time in the site folder was moved forward to the listed one
  // in place, with the bytes untouched.
  STDFileItem const* const keep = directory.LookupByName(FileName(UTF8Ref("keep.txt")));
  EXPECT_EQ(TimeOf(SiteFile(*site, "keep.txt")).Microseconds() / 1'000'000, keep->Modified().Microseconds() / 1'000'000);
  EXPECT_EQ(ReadAll(SiteFile(*site, "keep.txt")), "kept bytes");
  // copy.txt was valid: staged from the site folder, not fetched.
  EXPECT_EQ(StagedNames(*site), std::vector<std::string>{"copy.txt"});
  EXPECT_EQ(ReadAll(Staged(*site, "copy.txt")), "copied bytes");

  // Without a held directory every valid file is staged by copying.
  Gather::EntryList added2, changed2;
  gather.SyncSiteByFileCost(directory, directory, false, added2, changed2, m_auth);
  // keep.txt joins the staged files now because the call was told there is no held directory to
  // compare with, so the shortcut of correcting its time in place is not taken.
  EXPECT_EQ(StagedNames(*site), (std::vector<std::string>{"copy.txt", "keep.txt"}));
  EXPECT_EQ(Names(changed2), (std::vector<std::string>{"other.txt", "short.txt"}));

  Relay().ClearRequests();
  bool changed = false;
  ASSERT_TRUE(ByFile(gather, directory, added2, changed2, changed).GetSuccess());
  // One request each for fresh.txt, other.txt and short.txt. The two files staged from disk are
  // used as they lie in the gather folder.
  EXPECT_EQ(FileRequests(published), 3);
  for (test_relay::PublishedEntry const& entry : published.entries)
    EXPECT_EQ(ReadAll(SiteFile(*site, entry.name)), entry.bytes) << entry.name;
}

TEST_F(FileStaging, AValidHeldFileIsStagedWithoutCopyingAndStaysApartFromWhatReplacesIt) {
  test_relay::PublishedSite const& published = Publish("Staging Linked", {{"held.txt", "held bytes"}});
  Site* const site = MakeSite(published.name, published.gatherURL);
  Gather gather(*site);
  STDFileList const directory = Directory(gather, published);
  WriteAll(SiteFile(*site, "held.txt"), "held bytes");
  // A fixed time unlike the listed one, so the staged file can show the listed time only if
  // staging sets it.
  SetTime(SiteFile(*site, "held.txt"), Instant(1'600'000'000'000'000LL));
  Gather::EntryList added, changedFiles;
  EXPECT_EQ(gather.SyncSiteByFileCost(directory, directory, false, added, changedFiles, m_auth), 0u);
  ASSERT_EQ(StagedNames(*site), std::vector<std::string>{"held.txt"});
  // Equal inode numbers mean both names are hard links to one file. Time and content then belong
  // to both names at once, so setting the staged file's time also changes the one in the site
  // folder.
  struct stat held {}, staged {};
  ASSERT_EQ(::stat(SiteFile(*site, "held.txt").c_str(), &held), 0);
  ASSERT_EQ(::stat(Staged(*site, "held.txt").c_str(), &staged), 0);
  // The same bytes under a second name, with the listed time.
  EXPECT_EQ(staged.st_ino, held.st_ino);
  EXPECT_EQ(std::int64_t(staged.st_mtime), directory[0].Modified().Microseconds() / 1'000'000);
  // Staged again over the first staging, it is still the one file.
  gather.SyncSiteByFileCost(directory, directory, false, added, changedFiles, m_auth);
  // Creating a hard link fails when the name already exists, so staging a second time has to deal
  // with the earlier link and must not end up with a separate copy.
  ASSERT_EQ(::stat(Staged(*site, "held.txt").c_str(), &staged), 0);
  EXPECT_EQ(staged.st_ino, held.st_ino);

  // A download under the staged name replaces it and never writes into the site's file.
  Relay().SetFault(test_relay::LowerCase(published.fileBase + directory[0].RelayName()),
                   {test_relay::FaultKind::ChangedByte});
  std::string requested;
  unsigned long long bytes = 0;
  FileLocation const destination(UTF8Ref(Staged(*site, "held.txt")));
  // The staged name still shares its file with the site folder. Opening it for writing would cut
  // the site's own bytes short before the checksum was known, so the download has to be written
  // elsewhere or the name unlinked first. The damaged byte makes the fetch fail, the case in which
  // a shared file would be lost.
  EXPECT_EQ(gather.GetSiteFile(directory[0], destination, bytes, "Zelnor ZLNClient", m_auth, true, requested, false, "")
                .m_code,
            Code::ContentChecksumError);
  EXPECT_EQ(ReadAll(SiteFile(*site, "held.txt")), "held bytes");
  EXPECT_FALSE(std::filesystem::exists(Staged(*site, "held.txt")));
}

TEST_F(FileStaging, AFileIsValidOnlyByAnAllowedDigestOfItsEntry) {
  std::string const path = m_root + "/probe.txt";
  WriteAll(path, "probe bytes");
  FileItem const file{FileLocation(UTF8Ref(path))};
  OpenSSLHashValue const right = HashData(ConstData(std::string_view("probe bytes")), NID_sha256);
  OpenSSLHashValue const wrong = HashData(ConstData(std::string_view("other bytes")), NID_sha256);
  OpenSSLHashValue const sha1 = HashData(ConstData(std::string_view("probe bytes")), NID_sha1);
  // The allowed set is given to the check and not read from the entry, so an entry cannot bring in
  // a weaker digest by listing it.
  HashAlgorithms sha256Only;
  sha256Only.push_back("sha256");
  struct Case {
    char const* name;
    std::vector<OpenSSLHashValue> digests;
    bool valid;
  };
  // Having no digest counts as invalid, not as nothing to complain about. The SHA-1 digest is
  // correct for these bytes and still does not help. In the last case it stands first, so the
  // check must pass over a digest that is not allowed and go on to the next.
  Case const cases[] = {{"right", {right}, true},
                        {"wrong", {wrong}, false},
                        {"none", {}, false},
                        {"only a digest not allowed", {sha1}, false},
                        {"the allowed one decides", {sha1, right}, true}};
  for (Case const& c : cases) {
    // The length of 11 matches "probe bytes", so in every case the outcome rests on the digests.
    STDFileItem const entry("FILE", URL(UTF8Ref("http://relay.example/probe.txt")), "probe.txt", Instant(), 11,
                            c.digests, ManyVersion(), ManyVersion(), "");
    EXPECT_EQ(PostTransformFileValid(entry, file, sha256Only), c.valid) << c.name;
  }
}

TEST_F(FileStaging, AMailboxFileAsOldAsItsEntryIsNotLookedAt) {
  test_relay::PublishedSite const& published = Publish("Staging Mailbox", {{"note.txt", "listed"}});
  Site* const site = MakeSite("mailbox-site", published.gatherURL, SiteType(std::string_view(cSiteIsMailboxSite)));
  Gather gather(*site);
  STDFileList const directory = Directory(gather, published);
  STDFileItem const& entry = directory[0];
  WriteAll(SiteFile(*site, "note.txt"), "something else entirely");
  // The bytes are plainly wrong, but the time equals the entry's. For this type of site that is
  // enough to leave the file unread, and it appears in neither list.
  SetTime(SiteFile(*site, "note.txt"), entry.Modified());
  Gather::EntryList added, changedFiles;
  gather.SyncSiteByFileCost(directory, directory, false, added, changedFiles, m_auth);
  EXPECT_TRUE(added.empty());
  EXPECT_TRUE(changedFiles.empty());
  // Five seconds older than the entry, well beyond any rounding to whole seconds. The same wrong
  // bytes are now examined and the file is reported as changed.
  SetTime(SiteFile(*site, "note.txt"), Instant(entry.Modified().Microseconds() - 5'000'000));
  gather.SyncSiteByFileCost(directory, directory, false, added, changedFiles, m_auth);
  EXPECT_EQ(Names(changedFiles), std::vector<std::string>{"note.txt"});
}

TEST_F(FileStaging, TheFetchURLFollowsTheFileBaseThePeerOrTheEntry) {
  test_relay::PublishedSite const& published = Publish("Staging URLs", {{"u.txt", "you"}});
  Site* const site = MakeSite(published.name, published.gatherURL);
  Gather gather(*site);
  STDFileList const directory = Directory(gather, published);
  STDFileItem const& entry = directory[0];
  test_relay::PublishedEntry const& served = published.entries[0];
  std::string const base = Relay().HttpBase() + published.fileBase;
  // The part after the last slash. Without a slash rfind returns npos, adding 1 wraps to 0, and
  // the whole URL is taken.
  std::string const urlTail = served.url.substr(served.url.rfind('/') + 1);
  FileLocation const destination(UTF8Ref(Staged(*site, "u.txt")));
  struct Case {
    std::string fileBase;
    bool useHeaders;
    bool fromPeer;
    std::string expected;
  };
  // With a file base, the header flag chooses between the entry's hashed name and the tail of its
  // own URL, each joined to the base without a separator. For a peer, its address is followed by
  // "/file?file=" and the plain file name. With neither base nor peer, the entry's own URL is used
  // unchanged.
  Case const cases[] = {
      {base, true, false, base + served.haurlName},
      {base, false, false, base + urlTail},
      {"", false, true, "http://10.0.0.9:52311/peer/site/file?file=u.txt"},
      {"", true, false, served.url},
  };
  for (Case const& c : cases) {
    // The base stays in the gather until it is set again, so each case sets its own, the empty one
    // included.
    gather.SetFileBase(c.fileBase);
    std::string requested;
    unsigned long long bytes = 0;
    // The returned status is deliberately not looked at: the URL chosen is what is on trial, and
    // it is reported whether or not anything answers there.
    gather.GetSiteFile(entry, destination, bytes, "Zelnor ZLNClient", m_auth, c.useHeaders, requested, c.fromPeer,
                       "http://10.0.0.9:52311/peer/site");
    EXPECT_EQ(requested, c.expected);
  }
}

TEST_F(FileStaging, AFailureOnTheFifthOfTenLeavesFourStagedAndTheSiteAlone) {
  std::map<std::string, std::string> files;
  // Single digits keep the names in numeric order when sorted, so f4.txt is the fifth file to be
  // fetched.
  for (int i = 0; i < 10; ++i) files["f" + std::to_string(i) + ".txt"] = "file number " + std::to_string(i);
  test_relay::PublishedSite const& published = Publish("Staging Fifth", files);
  Site* const site = MakeSite(published.name, published.gatherURL);
  WriteAll(SiteFile(*site, "unlisted.txt"), "stays until the pass succeeds");
  Gather gather(*site);
  STDFileList const directory = Directory(gather, published);
  STDFileItem const* const fifth = directory.LookupByName(FileName(UTF8Ref("f4.txt")));
  ASSERT_NE(fifth, nullptr);
  // Faults are keyed by the request path in lower case, so the key is lowered here while the log
  // line checked below shows the path as it was asked for.
  Relay().SetFault(test_relay::LowerCase(published.fileBase + fifth->RelayName()), {test_relay::FaultKind::NotFound});

  Gather::EntryList added, changedFiles;
  gather.SyncSiteByFileCost(directory, directory, false, added, changedFiles, m_auth);
  bool changed = false;
  EXPECT_FALSE(ByFile(gather, directory, added, changedFiles, changed).GetSuccess());
  EXPECT_FALSE(changed);
  // The pass stops at the first failure: f5.txt to f9.txt are not there, though nothing is wrong
  // with them. The four finished files stay staged for the next attempt.
  EXPECT_EQ(StagedNames(*site), (std::vector<std::string>{"f0.txt", "f1.txt", "f2.txt", "f3.txt"}));
  EXPECT_TRUE(std::filesystem::exists(SiteFile(*site, "unlisted.txt")));
  EXPECT_FALSE(std::filesystem::exists(SiteFile(*site, "f0.txt")));
  EXPECT_EQ(ClientLogged("Failed downloading '" + Relay().HttpBase() + published.fileBase + fifth->RelayName() +
                         "' as 'f4.txt'"),
            1);

  Relay().ClearFaults();
  Relay().ClearRequests();
  gather.SyncSiteByFileCost(directory, directory, false, added, changedFiles, m_auth);
  ASSERT_TRUE(ByFile(gather, directory, added, changedFiles, changed).GetSuccess());
  // Ten files less the four staged by the failed pass. A count of ten would mean the earlier work
  // had been thrown away.
  EXPECT_EQ(FileRequests(published), 6);
  // Deleting what the directory does not list waits for a pass in which every file was staged, so
  // this file outlived the failed one.
  EXPECT_FALSE(std::filesystem::exists(SiteFile(*site, "unlisted.txt")));
  EXPECT_EQ(ClientLogged("Gather::SyncSiteByFile deleting files - count: 1"), 1);
}

TEST_F(FileStaging, AFileThatDoesNotMatchItsEntryIsChecksumErrorAndNotKept) {
  test_relay::PublishedSite const& published = Publish("Staging Checks", {{"x.txt", "exact bytes"}});
  Site* const site = MakeSite(published.name, published.gatherURL);
  Gather gather(*site);
  STDFileList const directory = Directory(gather, published);
  FileLocation const destination(UTF8Ref(Staged(*site, "x.txt")));
  std::string requested;
  unsigned long long bytes = 0;
  // A byte changed on the way.
  Relay().SetFault(test_relay::LowerCase(published.fileBase + directory[0].RelayName()),
                   {test_relay::FaultKind::ChangedByte});
  TransportStatus status =
      gather.GetSiteFile(directory[0], destination, bytes, "Zelnor ZLNClient", m_auth, true, requested, false, "");
  EXPECT_EQ(status.m_code, Code::ContentChecksumError);
  EXPECT_FALSE(std::filesystem::exists(PathOf(destination)));
  // The fault would otherwise damage the next fetch as well and hide whether the length is
  // checked.
  Relay().ClearFaults();
  // An entry that lists another length. (One shorter than served ends the transfer itself.)
  status = gather.GetSiteFile(WithSize(directory[0], 30), destination, bytes, "Zelnor ZLNClient", m_auth, true,
                              requested, false, "");
  // The entry claims 30 bytes and 11 arrive. The digest still matches those 11, so it is the
  // length that refuses the file.
  EXPECT_EQ(status.m_code, Code::ContentChecksumError);
  EXPECT_FALSE(std::filesystem::exists(PathOf(destination)));
  // The entry as listed.
  EXPECT_TRUE(gather.GetSiteFile(directory[0], destination, bytes, "Zelnor ZLNClient", m_auth, true, requested,
                                 false, "")
                  .GetSuccess());
  EXPECT_EQ(ReadAll(PathOf(destination)), "exact bytes");
}

// A relay that serves a file longer than its entry lists cannot fill the disk with it: the fetch
// fails as a transfer failure that says why, and no byte of the body reaches the gather folder.
TEST_F(FileStaging, AFileLongerThanListedIsNotWritten) {
  test_relay::PublishedSite const& published = Publish("Staging Long", {{"long.txt", std::string(200000, 'l')}});
  Site* const site = MakeSite(published.name, published.gatherURL);
  Gather gather(*site);
  STDFileList const directory = Directory(gather, published);
  FileLocation const destination(UTF8Ref(Staged(*site, "long.txt")));
  // Every write into the gather folder leaves an event here.
  int const watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  // A watch on a directory reports changes to the files inside it. IN_MODIFY is raised by writing
  // or truncating, so merely creating an empty file would leave no event.
  ASSERT_GE(::inotify_add_watch(watch, PathOf(site->GatherFolder()).c_str(), IN_MODIFY), 0);
  std::string requested;
  unsigned long long bytes = 0;
  TransportStatus const status = gather.GetSiteFile(WithSize(directory[0], 1000), destination, bytes,
                                                    "Zelnor ZLNClient", m_auth, true, requested, false, "");
  char events[4096];
  // The descriptor does not block, so with no event waiting read returns -1 at once. The reading
  // is taken before the good fetch below, whose own writes would otherwise be seen.
  ssize_t const written = ::read(watch, events, sizeof events);
  ::close(watch);
  // A transfer failure and not a checksum error: the listed size is the limit given to the
  // transfer, so a body of 200000 bytes against 1000 is refused before there is a file to check.
  EXPECT_EQ(status.m_code, Code::GeneralTransportFailure);
  EXPECT_EQ(AsStringView(status.TransportStatusHelperText()),
            "reply refused: its body is longer than the 1000 bytes the caller allows");
  EXPECT_LT(written, 0) << "the body was written to the gather folder";
  EXPECT_FALSE(std::filesystem::exists(PathOf(destination)));
  // The entry as listed is fetched whole.
  EXPECT_TRUE(gather.GetSiteFile(directory[0], destination, bytes, "Zelnor ZLNClient", m_auth, true, requested,
                                 false, "")
                  .GetSuccess());
  EXPECT_EQ(ReadAll(PathOf(destination)).size(), 200000u);
}

TEST_F(FileStaging, ADecodedMailboxFileMustHaveItsListedLengthAndDigest) {
  std::string const decoded = "the decoded mailbox message\r\n";
  // The relay serves the compressed form, so the directory's length and digest describe the
  // compressed bytes. The decoded form has its own length and digest, which each case below sets
  // on the entry.
  test_relay::PublishedSite const& published =
      Publish("Staging Decoded", {{"m.vkf", test_relay::Compressed(decoded)}});
  Site* const site = MakeSite(published.name, published.gatherURL);
  Gather gather(*site);
  STDFileList const directory = Directory(gather, published);
  OpenSSLHashValue const right = HashData(ConstData(std::string_view(decoded)), NID_sha256);
  OpenSSLHashValue const wrong = HashData(ConstData(std::string_view("other")), NID_sha256);
  FileLocation const destination(UTF8Ref(Staged(*site, "m.vkf")));
  struct Case {
    std::uint64_t size;
    OpenSSLHashValue digest;
    std::string text;
  };
  // The decoded text is 29 bytes long. The first two cases list 30 and 28 with the right digest,
  // so the length alone refuses them, in both directions. The third has the right length and a
  // wrong digest. The good case comes last, after the checks that no file was left behind.
  Case const cases[] = {
      {decoded.size() + 1, right, "Length of transformed file doesn't match mailbox directory listing"},
      {decoded.size() - 1, right, "Length of transformed file doesn't match mailbox directory listing"},
      {decoded.size(), wrong, "Hash of transformed file doesn't match mailbox directory listing"},
      {decoded.size(), right, ""},
  };
  for (Case const& c : cases) {
    // A fresh copy each time round, so the transform set for one case does not carry over into the
    // next.
    STDFileItem entry = directory[0];
    entry.SetAgentTransform(STDFileTransform::Compressed(), c.size, {c.digest});
    std::string requested;
    unsigned long long bytes = 0;
    TransportStatus const status =
        gather.GetSiteFile(entry, destination, bytes, "Zelnor ZLNClient", m_auth, true, requested, false, "");
    if (c.text.empty()) {
      EXPECT_TRUE(status.GetSuccess()) << AsStringView(status.GetText().Ref());
      EXPECT_EQ(ReadAll(PathOf(destination)), decoded);
    } else {
      EXPECT_EQ(status.m_code, Code::ContentChecksumError);
      EXPECT_EQ(AsStringView(status.TransportStatusHelperText()), c.text);
      EXPECT_FALSE(std::filesystem::exists(PathOf(destination)));
    }
    // Checked after success and failure alike: no file with three underscores before its name may
    // stay in the gather folder.
    EXPECT_FALSE(std::filesystem::exists(Staged(*site, "___m.vkf")));
  }
}

TEST_F(FileStaging, RemovedMessageFilesLeaveTheirNotationsToTheDeletedStore) {
  test_relay::PublishedSite const& published = Publish("Staging Removal", {{"kept.vkf", "kept"}});
  Site* const site = MakeSite(published.name, published.gatherURL);
  Gather gather(*site);
  STDFileList const directory = Directory(gather, published);
  WriteAll(SiteFile(*site, "kept.vkf"), "kept");
  WriteAll(SiteFile(*site, "gone.vkf"), "gone");
  // The site holds both.
  ASSERT_NE(site->AddMessageFile(FileLocation(UTF8Ref(SiteFile(*site, "kept.vkf")))), nullptr);
  // gone.vkf is on disk and held by the site but absent from the directory, which makes it the one
  // file to remove.
  ASSERT_NE(site->AddMessageFile(FileLocation(UTF8Ref(SiteFile(*site, "gone.vkf")))), nullptr);
  Gather::EntryList added, changedFiles;
  gather.SyncSiteByFileCost(directory, directory, false, added, changedFiles, m_auth);
  bool changed = false;
  ASSERT_TRUE(ByFile(gather, directory, added, changedFiles, changed).GetSuccess());
  EXPECT_TRUE(changed);
  EXPECT_FALSE(std::filesystem::exists(SiteFile(*site, "gone.vkf")));
  EXPECT_EQ(ClientLogged("Gather::SyncSiteByFile deleting files - count: 1"), 1);
  // The notations are prepared and committed before buffered writing is switched on, and the file
  // is closed only after that. The list has to match from the very first event, so neither adding
  // message files nor the costing call may touch the content store.
  std::vector<std::string> const expected{"PrepareToDelete:gone.vkf", "Commit",          "Buffered:on",
                                          "StopIdle",                 "Problematic:gone.vkf", "Close:gone.vkf",
                                          "Flush"};
  // Guards the iterator range below, which would run past the end if fewer events had been
  // recorded.
  ASSERT_GE(m_content.events.size(), expected.size());
  EXPECT_EQ(std::vector<std::string>(m_content.events.begin(), m_content.events.begin() + expected.size()), expected);
  EXPECT_TRUE(m_content.Has("TransferRemaining:" +
                            NameOf(StoragePath::GetSiteDeletedStoreLocation(FileName(UTF8Ref(site->Name()))))));
  // One file was prepared for deletion, so the holder reports the single id 700 + 0, and the pass
  // must hand it on to its caller together with the site.
  EXPECT_EQ(m_deleted, (std::vector<std::pair<std::uint64_t, std::string>>{{700, site->Name()}}));
}

TEST_F(FileStaging, AFailureAfterTheSwitchToBufferedWritesIsSiteDataCorruptedAndABadFileIsSetAside) {
  test_relay::PublishedSite const& published = Publish("Staging Corrupt", {{"n.vkf", "new"}});
  Site* const site = MakeSite(published.name, published.gatherURL);
  Gather gather(*site);
  STDFileList const directory = Directory(gather, published);
  Gather::EntryList added, changedFiles;
  gather.SyncSiteByFileCost(directory, directory, false, added, changedFiles, m_auth);
  // The flush comes after the switch to buffered writes, so a failure there can no longer be
  // undone by leaving the staged files alone. That is why the status speaks of the site's data and
  // not of the transfer.
  m_content.failFlush = true;
  bool changed = false;
  TransportStatus status = ByFile(gather, directory, added, changedFiles, changed);
  EXPECT_EQ(status.m_code, Code::SiteDataCorrupted);
  EXPECT_EQ(ClientLogged("Gather::SyncSiteByFile caught FileIOError (54) "), 0);
  EXPECT_EQ(ClientLogged("Gather::SyncSiteByFile caught FileIOError (50) "), 0);
  // The two checks above rule out the numbers 54 and 50 in the brackets. This one asks for a line
  // of the same kind with any number, so exactly one was logged and it carries neither of them.
  EXPECT_EQ(ClientLogged("Gather::SyncSiteByFile caught FileIOError ("), 1);
  // Buffered writing has to be switched off on the way out of a failure too, or the store would
  // stay in that mode after the pass.
  EXPECT_EQ(m_content.events.back(), "Buffered:off");

  // A message file that cannot be read into the advice list costs that file alone: it is set
  // aside with its cause, and the site's sync goes on.
  m_content.failFlush = false;
  m_content.failMerge = "n.vkf";
  // The file and the site's record of it both have to go. Then n.vkf counts as new again and
  // reaches the merge, where the next failure is planted.
  std::filesystem::remove(SiteFile(*site, "n.vkf"));
  site->DeleteMessageFile(site->FindMessageFile(FileLocation(UTF8Ref(SiteFile(*site, "n.vkf")))));
  gather.SyncSiteByFileCost(directory, directory, false, added, changedFiles, m_auth);
  status = ByFile(gather, directory, added, changedFiles, changed);
  EXPECT_TRUE(status.GetSuccess()) << AsStringView(status.GetText().Ref());
  EXPECT_EQ(ClientLogged("Gather::SyncSiteByFile error merging data2 problematic n.vkf"), 1);
  // For a standard exception the cause in the line is the exception's own text. The count of 1 is
  // checked before the next part, which logs a similar line with another cause.
  EXPECT_EQ(ClientLogged("Gather set aside the message file 'n.vkf' of site '" + site->Name() +
                         "': unreadable message file"),
            1);
  // The error must be caught around the single file; had it reached the handler of the whole pass,
  // this line would be in the log and the site would not have synced.
  EXPECT_EQ(ClientLogged("Gather::SyncSiteByFile Unhandled exception (54)"), 0);
  EXPECT_TRUE(m_content.Has("Problematic:n.vkf"));
  EXPECT_EQ(m_content.events.back(), "Buffered:off");

  // The same for an error of the system's own family, named in the line.
  m_content.failMerge.clear();
  // The other failure name had to be emptied first, because MergeAdviceFile tests it first and
  // would have thrown the plain exception again.
  m_content.failMergeDebuggable = "n.vkf";
  std::filesystem::remove(SiteFile(*site, "n.vkf"));
  site->DeleteMessageFile(site->FindMessageFile(FileLocation(UTF8Ref(SiteFile(*site, "n.vkf")))));
  gather.SyncSiteByFileCost(directory, directory, false, added, changedFiles, m_auth);
  status = ByFile(gather, directory, added, changedFiles, changed);
  EXPECT_TRUE(status.GetSuccess()) << AsStringView(status.GetText().Ref());
  EXPECT_EQ(ClientLogged("Gather set aside the message file 'n.vkf' of site '" + site->Name() +
                         "': NoGatherContentStore"),
            1);
  EXPECT_EQ(ClientLogged("Gather::SyncSiteByFile caught DebuggableException (54) NoGatherContentStore"), 0);
  EXPECT_EQ(m_content.events.back(), "Buffered:off");
}

TEST_F(FileStaging, TheBudgetIsHeardAtItsIntervals) {
  std::map<std::string, std::string> files;
  // Counting from 100 gives every name three digits, so sorting by name keeps the numeric order;
  // with bare numbers "p10" would come before "p2".
  for (int i = 0; i < 20; ++i) files["p" + std::to_string(100 + i) + ".txt"] = "paced " + std::to_string(i);
  test_relay::PublishedSite const& published = Publish("Staging Paced", files);
  Site* const site = MakeSite(published.name, published.gatherURL);
  Gather gather(*site);
  STDFileList const directory = Directory(gather, published);
  CountingBudget budget;
  // Replaces the whole set of services, so the content store is named again. The budget is put in
  // after the directory exchange, which therefore cannot add to the count.
  Gather::SetServices({nullptr, &budget, nullptr, nullptr, nullptr, &m_content});
  // Twenty entries: the sixteenth gives way.
  Gather::EntryList added, changedFiles;
  gather.SyncSiteByFileCost(directory, directory, false, added, changedFiles, m_auth);
  EXPECT_EQ(budget.balances, 1);

  // Nineteen staged already and one held in another form: the pass gives way once to the
  // sixteenth fetch, once before the notations are committed and once at its end.
  bool changed = false;
  // Brings all twenty files into the site, so that the measured pass starts from a complete folder
  // with a single file to replace.
  ASSERT_TRUE(ByFile(gather, directory, added, changedFiles, changed).GetSuccess());
  WriteAll(SiteFile(*site, "p100.txt"), "held otherwise");
  gather.SyncSiteByFileCost(directory, directory, false, added, changedFiles, m_auth);
  ASSERT_EQ(Names(changedFiles), std::vector<std::string>{"p100.txt"});
  // Reset after the costing call, whose own pauses would otherwise be counted with those of the
  // pass.
  budget.balances = 0;
  ASSERT_TRUE(ByFile(gather, directory, added, changedFiles, changed).GetSuccess());
  // The folder walk of twenty files gives way at the sixteenth.
  EXPECT_EQ(budget.balances, 3);
}

TEST_F(FileStaging, CleaningTheGatherFolderKeepsWhatIsStagedAndPassesOverWhatStays) {
  test_relay::PublishedSite const& published = Publish("Staging Cleanup", {{"s.txt", "staged"}, {"t.txt", "tee"}});
  Site* const site = MakeSite(published.name, published.gatherURL);
  Gather gather(*site);
  STDFileList const directory = Directory(gather, published);
  WriteAll(Staged(*site, "s.txt"), "staged");
  // A listed name with the wrong bytes. It has to be removed like an unlisted one, since a staged
  // file is kept for its content and not for its name.
  WriteAll(Staged(*site, "t.txt"), "not t");
  WriteAll(Staged(*site, "stray.bin"), "stray");
  WriteAll(Staged(*site, "stuck.bin"), "cannot go");
  // An immutable file not even root can remove, where the file system allows it.
  int const descriptor = ::open(Staged(*site, "stuck.bin").c_str(), O_RDONLY);
  int flags = 0;
  // The flags are read first and written back with one bit added, so the file's other attributes
  // survive. If opening or reading them fails, nothing is written. Without the privilege or file
  // system support the result is false, and stuck.bin is then an ordinary file that should go.
  bool const immutable = descriptor >= 0 && ::ioctl(descriptor, FS_IOC_GETFLAGS, &flags) == 0 &&
                         (flags |= FS_IMMUTABLE_FL, ::ioctl(descriptor, FS_IOC_SETFLAGS, &flags) == 0);
  EXPECT_NO_THROW(gather.CleanupSite(directory, m_auth));
  if (immutable) {
    // Lifted again through the descriptor that is still open; otherwise the folder could not be
    // removed after the test.
    flags &= ~FS_IMMUTABLE_FL;
    ::ioctl(descriptor, FS_IOC_SETFLAGS, &flags);
  }
  if (descriptor >= 0) ::close(descriptor);
  // "s.txt" sorts before "stuck.bin" because a dot comes before a letter, so adding at the end
  // keeps the list in the order StagedNames returns.
  std::vector<std::string> expected{"s.txt"};
  if (immutable) expected.push_back("stuck.bin");
  EXPECT_EQ(StagedNames(*site), expected);

  STDFileItem const* const listed = Gather::STDFileListFindFileLocationOnStage(
      directory, *site, FileLocation(UTF8Ref(Staged(*site, "S.TXT"))));
  // Found although the name is in capitals, so the lookup ignores case. The folder counts as well:
  // the same file name under the site folder, asked for next, gives null.
  EXPECT_NE(listed, nullptr);
  EXPECT_EQ(Gather::STDFileListFindFileLocationOnStage(directory, *site, FileLocation(UTF8Ref(SiteFile(*site, "s.txt")))),
            nullptr);
  // Compares pointers, so the lookup must return the very entry inside the directory and not a
  // copy. The pointer is good for as long as that directory lives.
  EXPECT_EQ(Gather::STDFileListFindFileNameInList(directory, FileName(UTF8Ref("T.txt"))),
            directory.LookupByName(FileName(UTF8Ref("t.txt"))));
}

}  // namespace file_staging_test
