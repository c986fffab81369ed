/*
 * Checks how a Site keeps its list of message files and what it tells the hooks around it. Doubles
 * for the file factory, the advice list, the saver and the CPU budget record the calls they get,
 * so that tests can compare order and state. The fixture plugs the factory and the advice list
 * into static pointers of Site before a test and clears them afterwards, while the saver and the
 * budget are plugged in by the test that needs them. Files are made through Site::AddMessageFile,
 * which comes back to the factory, and their destructors report to a list the factory holds.
 */
#include "Client/Sites/Store/SiteMessageFile.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "Client/Sites/Store/Site.h"
#include "Client/Sites/Store/SiteMapHolder.h"
#include "Files/FileIO.h"
#include "Files/FileName.h"
#include "tests/Client/Sites/Store/SiteStoreFolder.h"

namespace site_message_file_test {

namespace {

URL Url(std::string const& text) { return URL(UTF8Ref(text)); }

// The cast reaches Name() through the platform base class, and the result is copied so that it
// does not depend on the location.
std::string NameOf(FileLocation const& location) {
  return std::string(AsStringView(static_cast<MacintoshPlatform::FileLocation const&>(location).Name()));
}

// A file whose missing and side-lined states a test sets by hand. Its destructor writes to a list
// it does not own, so that list must outlive the file.
class File : public SiteMessageFile {
 public:
  File(MessageFileSite& site, FileLocation const& location, std::uint32_t number, std::vector<std::string>* destroyed)
      : SiteMessageFile(site, location), location(location), number(number), destroyed(destroyed) {}
  ~File() override { destroyed->push_back(NameOf(location)); }
  FileLocation const& Location() const override { return location; }
  std::uint32_t FileNumber() const override { return number; }
  bool Missing() const override { return missing; }
  bool SideLined() const override { return sideLined; }

  FileLocation location;
  std::uint32_t number;
  std::vector<std::string>* destroyed;
  bool missing = false;
  bool sideLined = false;
};

class Factory : public SiteMessageFileFactory {
 public:
  // The request is recorded before the refusal is looked at, so a refused file still shows up in
  // asked. Numbers start at 1 and are not spent on refusals. The factory keeps no pointer to the
  // file it hands out.
  SiteMessageFile* AddMessageFile(MessageFileSite& site, FileLocation const& location) override {
    asked.emplace_back(&site, NameOf(location));
    if (refuse) return nullptr;
    return new File(site, location, ++lastNumber, &destroyed);
  }
  std::vector<std::pair<MessageFileSite*, std::string>> asked;
  std::vector<std::string> destroyed;
  std::uint32_t lastNumber = 0;
  bool refuse = false;
};

class Entry : public SiteMessageLocation {
 public:
  bool GetUserNotify() const override { return (flags & kUserNotify) != 0; }
  // Counts calls, not changes, so setting the flag to the value it already has is seen as well.
  void SetUserNotify(bool notify) override {
    ++notifySets;
    flags = notify ? flags | kUserNotify : flags & ~kUserNotify;
  }
  std::uint32_t GetFlags() const override { return flags; }
  SiteMessageFile* GetFile() const override { return file; }
  // Throwing here lets a test see what a failing entry does to itself and to the entries after it.
  Instant NotationDateFalse() override {
    if (fails) throw std::runtime_error("no notation");
    return dateFalse;
  }
  // The state starts at 0xffff, so after one call it equals the mask that was passed.
  void KeepNotationStateFlags(std::uint16_t mask) override { stateFlags &= mask; }

  std::uint32_t flags = 0;
  SiteMessageFile* file = nullptr;
  Instant dateFalse;
  bool fails = false;
  std::uint16_t stateFlags = 0xffff;
  int notifySets = 0;
};

// The entries and leaders vectors run in parallel: a test must push to both, because the count
// comes from entries and at() throws for an index without a partner.
class AdviceList : public SiteAdviceList {
 public:
  void Problematic(SiteMessageFile& file, bool fromEvaluation) override {
    // The file is still whole while the advice list is told.
    told.emplace_back(NameOf(file.Location()), fromEvaluation);
  }
  std::uint32_t EntryCount() const override { return static_cast<std::uint32_t>(entries.size()); }
  SiteMessageLocation& Entry(std::uint32_t index) override { return *entries.at(index); }
  bool IsLeafOrGroupLeader(std::uint32_t index) const override { return leaders.at(index); }

  // The qualified name is needed because the method Entry hides the class of that name in this
  // scope.
  std::vector<std::unique_ptr<site_message_file_test::Entry>> entries;
  std::vector<bool> leaders;
  std::vector<std::pair<std::string, bool>> told;
};

class Saver : public SiteSaver {
 public:
  // Copies lastScheduled at the moment of the call, since looking at the statistics afterwards
  // could not tell whether they were reset before or after the save.
  void Save(Site& site, std::uint64_t computerId) override {
    saved.emplace_back(&site, computerId);
    scheduledAtSave = site.Statistics().lastScheduled;
  }
  std::vector<std::pair<Site*, std::uint64_t>> saved;
  // Starts away from the default, so that a later comparison with Instant() depends on Save having
  // run.
  Instant scheduledAtSave{1};
};

class Budget : public CpuBudget {
 public:
  // The call is counted before it may throw, so balances includes the call that stopped the work.
  void Balance() override {
    ++balances;
    if (stop) throw std::runtime_error("stop");
  }
  int balances = 0;
  bool stop = false;
};

class SiteFiles : public zln_test::SiteStoreFolder {
 protected:
  // The sum is a static of Site, so without the reset it would carry over from an earlier test.
  void SetUp() override {
    SiteStoreFolder::SetUp();
    Site::m_sumOfEvaluateUnprocessMessageFileCount = 0;
    Site::SetMessageFileFactory(&m_factory);
    Site::SetAdviceList(&m_advice);
  }
  // The hooks are static pointers to objects that end with the fixture or the test body, so they
  // must not stay set. Clearing the saver and the budget here also covers a test that returns
  // early from a failed ASSERT.
  void TearDown() override {
    SiteStoreFolder::TearDown();
    Site::SetMessageFileFactory(nullptr);
    Site::SetAdviceList(nullptr);
    Site::SetSaver(nullptr);
    Site::SetCpuBudget(nullptr);
    Site::m_sumOfEvaluateUnprocessMessageFileCount = 0;
  }
  // EXPECT is used because the ASSERT macros return without a value, which a function returning a
  // pointer cannot do. A null site still reaches the caller.
  Site* Make(std::string const& name) {
    Site* const site = Site::CreateSite(SiteType(), Url("http://relay.example/cgi/" + name), name, "");
    EXPECT_NE(site, nullptr);
    return site;
  }
  static FileLocation In(Site const& site, std::string const& name) {
    return site.SiteFolder().Child(FileName(UTF8Ref(name)));
  }
  static File* Add(Site& site, std::string const& name) {
    // The downcast holds because m_factory makes nothing but File, and the null of a refusal stays
    // null.
    return static_cast<File*>(site.AddMessageFile(In(site, name)));
  }
  // Follows the site's own links, so the names come out in list order.
  static std::vector<std::string> FileNames(Site const& site) {
    std::vector<std::string> names;
    for (SiteMessageFile* file = site.FirstMessageFile(); file != nullptr; file = file->NextFile())
      names.push_back(NameOf(file->Location()));
    return names;
  }

  Factory m_factory;
  AdviceList m_advice;
};

TEST_F(SiteFiles, GroupFilesLeadAndEachRunHoldsItsNewestFirst) {
  Site* const site = Make("s");
  for (char const* name : {"a", "Group1", "b", "group1", "Group2", "GroupX", "c"}) Add(*site, name);
  // A new file goes to the front of its run. Names starting with "Group" form the first run, so
  // Group1, Group2, GroupX come out reversed; "group1" fails the case-sensitive prefix and sits
  // between c and b in the second run.
  EXPECT_EQ(FileNames(*site), (std::vector<std::string>{"GroupX", "Group2", "Group1", "c", "group1", "b", "a"}));
  EXPECT_EQ(site->MessageFileCount(), 7u);
}

TEST_F(SiteFiles, AddingAFileAsksTheMessageStoreAndMarksTheRecordChanged) {
  Site* const site = Make("s");
  site->SetChanged(false);
  File* const file = Add(*site, "f");
  ASSERT_NE(file, nullptr);
  EXPECT_TRUE(site->Changed());
  ASSERT_EQ(m_factory.asked.size(), 1u);
  EXPECT_EQ(m_factory.asked[0].first, static_cast<MessageFileSite*>(site));
  EXPECT_EQ(m_factory.asked[0].second, "f");
  EXPECT_EQ(&file->OwningSite(), static_cast<MessageFileSite*>(site));

  // A refusal gives null and leaves the count at 1, yet the record is still marked changed.
  m_factory.refuse = true;
  site->SetChanged(false);
  EXPECT_EQ(Add(*site, "known"), nullptr);
  EXPECT_TRUE(site->Changed());
  EXPECT_EQ(site->MessageFileCount(), 1u);

  Site::SetMessageFileFactory(nullptr);
  EXPECT_THROW(Add(*site, "g"), NoMessageFileFactory);
}

TEST_F(SiteFiles, FindsAFileByItsPathWhateverTheLetterCase) {
  Site* const site = Make("s");
  Site* const other = Make("t");
  File* const file = Add(*site, "Actions.fxf");
  Add(*other, "Actions.fxf");
  EXPECT_EQ(site->FindMessageFile(In(*site, "actions.FXF")), file);
  // A name that is a mere prefix does not match, and neither does the same name in another site's
  // folder, because the whole path is compared.
  EXPECT_EQ(site->FindMessageFile(In(*site, "Actions.fx")), nullptr);
  EXPECT_EQ(site->FindMessageFile(In(*other, "Actions.fxf")), nullptr);
}

TEST_F(SiteFiles, DeletingAFileKeepsItsNumberInFrontAndDestroysIt) {
  Site* const site = Make("s");
  File* const first = Add(*site, "one");
  File* const second = Add(*site, "two");
  site->AddDeletedMessageFile(9);
  site->SetChanged(false);
  site->DeleteMessageFile(first);
  EXPECT_TRUE(site->Changed());
  site->DeleteMessageFile(second);
  // The factory numbered the files 1 and 2. Starting from {9}, deleting the first gives {1, 9} and
  // deleting the second gives {2, 1, 9}.
  EXPECT_EQ(site->DeletedFileNumbers(), (std::vector<std::uint32_t>{2, 1, 9}));
  EXPECT_EQ(m_factory.destroyed, (std::vector<std::string>{"one", "two"}));
  EXPECT_EQ(site->MessageFileCount(), 0u);
  EXPECT_EQ(site->FirstMessageFile(), nullptr);
}

TEST_F(SiteFiles, CountsTheMissingFilesThatAreNotSideLined) {
  Site* const site = Make("s");
  struct Case {
    bool missing, sideLined;
  };
  for (Case c : {Case{true, false}, Case{true, true}, Case{false, true}, Case{false, false}, Case{true, false}}) {
    // The current count makes the names distinct, from f0 to f4.
    File* const file = Add(*site, "f" + std::to_string(site->MessageFileCount()));
    file->missing = c.missing;
    file->sideLined = c.sideLined;
  }
  // Just the first and the last case are missing without being side-lined.
  EXPECT_EQ(site->FileMissingCount(), 2u);
}

TEST_F(SiteFiles, InternalizingTakesTheFileURLOfTheFirstFile) {
  Site* const site = Make("s");
  Add(*site, "b file");
  // Added second but listed first because of its "Group" prefix, so this file provides the URL.
  Add(*site, "Group a");
  EXPECT_EQ(site->SiteLocatorDecoded(), "http://relay.example/cgi/s");
  site->InternalizeLocation();
  std::string const expected = "file://" + Data("s/Group a");
  EXPECT_EQ(site->SiteLocatorDecoded(), expected);
  // The URL text keeps the space of the name as %20, while the decoded locator above shows it as a
  // space.
  EXPECT_EQ(std::string(AsStringView(site->GetURL().UText())), "file://" + Data("s/Group%20a"));
}

TEST_F(SiteFiles, ADestroyedRecordTellsTheAdviceListOfEachFileBeforeDestroyingIt) {
  Site* const site = Make("s");
  Add(*site, "a");
  Add(*site, "Group");
  Add(*site, "b");
  // Both records follow list order, Group, b, a. Told names are read from live files, since the
  // advice list calls Location() on them.
  delete site;
  EXPECT_EQ(m_advice.told, (std::vector<std::pair<std::string, bool>>{{"Group", false}, {"b", false}, {"a", false}}));
  EXPECT_EQ(m_factory.destroyed, (std::vector<std::string>{"Group", "b", "a"}));

  // Without an advice list the files are still destroyed, here by way of DestroyAll.
  Site::SetAdviceList(nullptr);
  Add(*Make("t"), "c");
  Site::DestroyAll();
  EXPECT_EQ(m_factory.destroyed.back(), "c");
}

// One entry with its expected result. The ownSite field picks whose file the entry points to, and
// dateFalse is in the units Instant is built from, with 0 for an entry that was not relevant
// before.
struct ClearCase {
  char const* name;
  std::uint32_t flags;
  bool ownSite;
  bool leader;
  std::int64_t dateFalse;
  bool fails;
  std::uint32_t flagsAfter;
  std::uint16_t stateAfter;
};

// An entry is handled when it is complete, a leader and has a file of this site. It is then masked
// to 0x7807, and marked for notification if it is relevant or has a nonzero dateFalse. The
// "failing" entry keeps its flags and state, and "after failure" shows that the walk goes on past
// it.
TEST_F(SiteFiles, ClearingTheActionStateTypeTouchesOnlyCompleteLeadersOfTheSite) {
  constexpr std::uint32_t kComplete = SiteMessageLocation::kComplete;
  constexpr std::uint32_t kRelevant = SiteMessageLocation::kRelevant;
  constexpr std::uint32_t kNotify = SiteMessageLocation::kUserNotify;
  ClearCase const cases[] = {
      {"relevant", kComplete | kRelevant, true, true, 0, false, kComplete | kRelevant | kNotify, 0x7807},
      {"was relevant", kComplete, true, true, 5, false, kComplete | kNotify, 0x7807},
      {"never relevant", kComplete, true, true, 0, false, kComplete, 0x7807},
      {"notified", kComplete | kRelevant | kNotify, true, true, 0, false, kComplete | kRelevant | kNotify, 0x7807},
      {"incomplete", kRelevant, true, true, 0, false, kRelevant, 0xffff},
      {"other site", kComplete | kRelevant, false, true, 0, false, kComplete | kRelevant, 0xffff},
      {"not leader", kComplete | kRelevant, true, false, 0, false, kComplete | kRelevant, 0xffff},
      {"failing", kComplete, true, true, 0, true, kComplete, 0xffff},
      {"after failure", kComplete | kRelevant, true, true, 0, false, kComplete | kRelevant | kNotify, 0x7807},
  };
  Site* const site = Make("s");
  Site* const other = Make("t");
  File* const own = Add(*site, "own");
  File* const foreign = Add(*other, "foreign");
  for (ClearCase const& c : cases) {
    auto entry = std::make_unique<Entry>();
    entry->flags = c.flags;
    entry->file = c.ownSite ? own : foreign;
    entry->dateFalse = Instant(c.dateFalse);
    entry->fails = c.fails;
    m_advice.entries.push_back(std::move(entry));
    m_advice.leaders.push_back(c.leader);
  }
  // An entry with no file at all must be passed over. It goes in last, so that the indexes of
  // cases still match those of entries.
  auto fileless = std::make_unique<Entry>();
  fileless->flags = kComplete | kRelevant;
  m_advice.entries.push_back(std::move(fileless));
  m_advice.leaders.push_back(true);

  site->ClearActionStateType();
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].name);
    EXPECT_EQ(m_advice.entries[i]->flags, cases[i].flagsAfter);
    EXPECT_EQ(m_advice.entries[i]->stateFlags, cases[i].stateAfter);
    // No more than one set is allowed, while none at all is fine for an entry that needs no
    // change.
    EXPECT_LE(m_advice.entries[i]->notifySets, 1);
  }
  EXPECT_EQ(m_advice.entries.back()->stateFlags, 0xffff);
}

TEST_F(SiteFiles, FixingTheGatherDatesAsksForAGatherAndSavesAtOnce) {
  Saver saver;
  Budget budget;
  Site::SetSaver(&saver);
  Site::SetCpuBudget(&budget);
  Site* const site = Make("s");
  site->Statistics().lastScheduled = Instant(7'000'000);
  site->Statistics().skipGatheringCount = 4;
  site->Statistics().failuresCount = 2;
  site->Statistics().lastDate = Instant(9'000'000);
  site->SetChanged(false);
  site->FixInvalidGatherDates(1234567890123ULL);
  EXPECT_EQ(budget.balances, 1);
  ASSERT_EQ(saver.saved.size(), 1u);
  EXPECT_EQ(saver.saved[0], std::make_pair(site, std::uint64_t{1234567890123ULL}));
  // The schedule was already cleared when the saver was called, so the saved state is the one
  // asking for a gather.
  EXPECT_EQ(saver.scheduledAtSave, Instant());
  EXPECT_EQ(site->Statistics().skipGatheringCount, 0u);
  // The failure count survives the reset, and the map entry takes its gather time from lastDate,
  // which is kept too.
  EXPECT_EQ(site->Statistics().failuresCount, 2u);
  EXPECT_EQ(SiteMapHolder::SearchForSiteName("s")->lastGatherTime, Instant(9'000'000));

  // The budget is consulted before the saver, so its exception leaves the number of saves at 1.
  budget.stop = true;
  EXPECT_THROW(site->FixInvalidGatherDates(1), std::runtime_error);
  EXPECT_EQ(saver.saved.size(), 1u);

  Site::SetSaver(nullptr);
  Site::SetCpuBudget(nullptr);
  EXPECT_THROW(site->FixInvalidGatherDates(1), NoSiteSaver);
}

TEST_F(SiteFiles, UnprocessedFilesCountInTheSumWhileTheSiteIsEvaluated) {
  Site* const site = Make("s");
  Site* const other = Make("t");
  other->StepUnprocessedFileCount(true);
  site->StepUnprocessedFileCount(true);
  site->StepUnprocessedFileCount(true);
  EXPECT_EQ(site->UnprocessedFileCount(), 2u);
  EXPECT_EQ(site->Entry()->unprocessedFileCount, 2u);
  EXPECT_EQ(Site::m_sumOfEvaluateUnprocessMessageFileCount, 3u);

  site->SetChanged(false);
  // The sum holds 1 from "t" and 2 from "s". Leaving evaluation takes the site's 2 out again, so 1
  // remains.
  site->SetEvaluate(false);
  EXPECT_TRUE(site->Changed());
  EXPECT_FALSE(site->Evaluate());
  EXPECT_EQ(Site::m_sumOfEvaluateUnprocessMessageFileCount, 1u);
  // While the site is not evaluated, a step changes its own count from 2 to 1 and leaves the sum
  // alone.
  site->StepUnprocessedFileCount(false);
  EXPECT_EQ(site->Entry()->unprocessedFileCount, 1u);
  EXPECT_EQ(Site::m_sumOfEvaluateUnprocessMessageFileCount, 1u);
  // Setting the value it already has neither marks the record changed nor subtracts from the sum a
  // second time.
  site->SetChanged(false);
  site->SetEvaluate(false);
  EXPECT_FALSE(site->Changed());
  // Coming back adds the present count of 1, not the 2 that were taken out, so the sum becomes 2.
  site->SetEvaluate(true);
  EXPECT_EQ(Site::m_sumOfEvaluateUnprocessMessageFileCount, 2u);
  site->StepUnprocessedFileCount(false);
  EXPECT_EQ(site->UnprocessedFileCount(), 0u);
  EXPECT_EQ(Site::m_sumOfEvaluateUnprocessMessageFileCount, 1u);
}

}  // namespace

}  // namespace site_message_file_test
