#include "Client/Reports/AnalysisPropertyList.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "Client/Logging/DebugLog/EMsg.h"
#include "Client/Sites/Store/Site.h"
#include "Files/FileIO.h"
#include "tests/Client/Sites/Store/SiteStoreFolder.h"

namespace analysis_property_list_test {

namespace {

using namespace std::string_literals;

constexpr std::int64_t kSecond = 1'000'000;
constexpr std::int64_t kHour = 3600 * kSecond;
// 10:00:00 of some day, the grid's base.
constexpr Instant kBase = Instant(std::int64_t{1'700'042'400} * kSecond);

Instant At(std::int64_t hours, std::int64_t minutes, std::int64_t seconds = 0) {
  return Instant(kBase.Microseconds() + (hours - 10) * kHour + minutes * 60 * kSecond + seconds * kSecond);
}

Instant FromSecondsForTest(std::int64_t seconds) { return Instant(seconds * kSecond); }

std::string LE(std::uint32_t value) {
  std::string out;
  for (int i = 0; i < 4; ++i, value >>= 8) out += char(value & 0xff);
  return out;
}

std::string Text(std::string const& text) { return "[" + LE(std::uint32_t(text.size() + 1)) + "]" + text + '\0'; }

URL const kSite(ConstData("http://relay.example:52311/cgi-bin/analyses"_cd));

TEST(PropertySchedule, IsDueOncePerPeriodCell) {
  AnalysisProperty property(0, 0, 1, 2, false, false);
  property.evaluationPeriod = TimeInterval(kHour);
  property.lastReportTime = At(10, 59);
  EXPECT_FALSE(property.TimeToEvaluate(At(10, 59, 59), kBase));
  EXPECT_TRUE(property.TimeToEvaluate(At(11, 0), kBase));
  property.CalculateAndSetlastReportTime(At(11, 20), kBase);
  EXPECT_EQ(property.lastReportTime, At(11, 0));
  EXPECT_FALSE(property.TimeToEvaluate(At(11, 59, 59), kBase));
  // Without a period: always due, and the report time is the report's.
  AnalysisProperty always(0, 0, 1, 3, false, false);
  always.lastReportTime = At(11, 0);
  EXPECT_TRUE(always.TimeToEvaluate(At(11, 0), kBase));
  always.CalculateAndSetlastReportTime(At(11, 20, 7), kBase);
  EXPECT_EQ(always.lastReportTime, At(11, 20, 7));
}

TEST(PropertyOrder, ByAnswerIdWhenBothHaveOneElseByCorvaneAndProperty) {
  EXPECT_TRUE(AnalysisProperty(1, 0, 9, 9, false, false) < AnalysisProperty(2, 0, 1, 1, false, false));
  EXPECT_TRUE(AnalysisProperty(0, 0, 1, 9, false, false) < AnalysisProperty(2, 0, 2, 1, false, false));
  EXPECT_TRUE(AnalysisProperty(0, 0, 1, 1, false, false) < AnalysisProperty(0, 0, 1, 2, false, false));
  EXPECT_FALSE(AnalysisProperty(0, 0, 1, 2, false, false) < AnalysisProperty(0, 0, 1, 2, false, false));
}

class PropertyLists : public zln_test::SiteStoreFolder {
 protected:
  void SetUp() override {
    SiteStoreFolder::SetUp();
    m_debug = m_root + "/debug.log";
    EMsg::Configure(10, 1 << 20, FileLocation(UTF8Ref(m_debug)));
  }
  void TearDown() override {
    PropertyListActionSite::Install(nullptr);
    EMsg::Configure(0, 0, FileLocation());
    SiteStoreFolder::TearDown();
  }
  int MergeErrors() const {
    std::ifstream in(m_debug);
    std::string const log((std::istreambuf_iterator<char>(in)), {});
    int count = 0;
    for (std::size_t at = log.find("Saved property list merge error"); at != std::string::npos;
         at = log.find("Saved property list merge error", at + 1))
      ++count;
    return count;
  }
  static std::string ReadBytes(FileLocation const& location) {
    std::ifstream in(std::string(AsStringView(location.Path())), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  static void WriteBytes(FileLocation const& location, std::string const& bytes) {
    std::ofstream(std::string(AsStringView(location.Path())), std::ios::binary | std::ios::trunc) << bytes;
  }
  // An action list of two properties, defined at the given time.
  static void Fill(AnalysisPropertyList& list, Instant defined) {
    list.Reset();
    for (std::uint64_t answer : {41u, 42u}) {
      AnalysisProperty& property = list.AddAnalysisProperty(answer, kSite, 7, answer - 40, false, false);
      property.definitionTime = defined;
      property.defined = true;
    }
  }

  std::string m_debug;
};

class ActionSiteOf : public PropertyListActionSite {
 public:
  explicit ActionSiteOf(Site* site) : m_site(site) {}
  Site* GetActionSite() override { return m_site; }

 private:
  Site* m_site;
};

TEST_F(PropertyLists, TheFileHoldsKeyTimesAndSequenceOfEachProperty) {
  AnalysisPropertyList list(URL(), 0);
  Fill(list, Instant(std::int64_t{1'600'000'000} * kSecond + 999'999));
  list.GetProperties().front().lastReportTime = Instant(std::int64_t{1'600'000'100} * kSecond + 500'000);
  list.SetReportSequence(42, 17);
  FileLocation const file = list.GetPropertyListFileLocation();
  EXPECT_EQ(file.Path(), UTF8Ref(std::string(AsStringView(StoragePath::GetGlobalLocation().Path())) + "/__PropertyList"));
  SavePropertyList(file, true, list.GetProperties(), Instant(std::int64_t{1'500'000'000} * kSecond + 1));
  EXPECT_EQ(ReadBytes(file), Text("PropertyListStart-2") + LE(1'500'000'000) + Text("41") + LE(1'600'000'100) +
                                 LE(1'600'000'000) + LE(0) + Text("42") + LE(0) + LE(1'600'000'000) + LE(17) +
                                 Text("PropertyListEnd"));

  // Loaded back: the times rounded down to the second, the sequences kept.
  AnalysisPropertyList again(URL(), 0);
  Fill(again, Instant(std::int64_t{1'600'000'000} * kSecond));
  Instant first;
  MergeSavedPropertyList(again, first);
  EXPECT_EQ(first, Instant(std::int64_t{1'500'000'000} * kSecond));
  EXPECT_EQ(again.GetProperties().front().lastReportTime, Instant(std::int64_t{1'600'000'100} * kSecond));
  EXPECT_EQ(again.GetReportSequence(42), 17u);
  EXPECT_EQ(MergeErrors(), 0);
}

TEST_F(PropertyLists, ASavedRecordOfAnotherDefinitionKeepsItsSequenceButNotItsReportTime) {
  AnalysisPropertyList list(URL(), 0);
  Fill(list, At(9, 0));
  list.GetProperties().front().lastReportTime = At(9, 30);
  list.SetReportSequence(41, 5);
  SavePropertyList(list.GetPropertyListFileLocation(), true, list.GetProperties(), kBase);
  AnalysisPropertyList changed(URL(), 0);
  Fill(changed, At(9, 45));
  Instant first;
  MergeSavedPropertyList(changed, first);
  EXPECT_TRUE(changed.GetProperties().front().NeverReported());
  EXPECT_EQ(changed.GetReportSequence(41), 5u);
  EXPECT_EQ(changed.GetProperties().front().definitionTime, At(9, 0));
  EXPECT_TRUE(changed.NeedToEvaluate(At(9, 46), kBase));
}

TEST_F(PropertyLists, AnOlderFileMergesWithSequencesZero) {
  AnalysisPropertyList list(URL(), 0);
  Fill(list, FromSecondsForTest(1000));
  list.SetReportSequence(9);
  WriteBytes(list.GetPropertyListFileLocation(), Text("PropertyListStart-1") + LE(50) + Text("41") + LE(2000) +
                                                     LE(1000) + Text("0") + LE(1) + LE(1) + Text("PropertyListEnd"));
  Instant first;
  MergeSavedPropertyList(list, first);
  EXPECT_EQ(first, FromSecondsForTest(50));
  EXPECT_EQ(list.GetProperties().front().lastReportTime, FromSecondsForTest(2000));
  EXPECT_EQ(list.GetReportSequence(41), 0u);
  EXPECT_EQ(list.GetReportSequence(42), 9u);
  EXPECT_EQ(MergeErrors(), 0);
}

struct DamagedCase {
  char const* name;
  std::string bytes;
  bool firstRecordApplied;
};

void PrintTo(DamagedCase const& c, std::ostream* out) { *out << c.name; }

class DamagedFiles : public PropertyLists, public ::testing::WithParamInterface<DamagedCase> {};

std::string const kRecord41 = Text("41") + LE(2000) + LE(1000) + LE(3);

TEST_P(DamagedFiles, KeepWhatWasReadAndLogOnce) {
  AnalysisPropertyList list(URL(), 0);
  Fill(list, FromSecondsForTest(1000));
  WriteBytes(list.GetPropertyListFileLocation(), GetParam().bytes);
  Instant first = kBase;
  MergeSavedPropertyList(list, first);
  EXPECT_EQ(list.GetReportSequence(41), GetParam().firstRecordApplied ? 3u : 0u);
  EXPECT_TRUE(list.GetProperties().back().NeverReported());
  EXPECT_EQ(MergeErrors(), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Files, DamagedFiles,
    ::testing::Values(DamagedCase{"another start", Text("PropertyListStart-3") + LE(1) + kRecord41, false},
                      DamagedCase{"empty", "", false},
                      DamagedCase{"no end", Text("PropertyListStart-2") + LE(1) + kRecord41, true},
                      DamagedCase{"key not a number", Text("PropertyListStart-2") + LE(1) + kRecord41 +
                                                          Text("4x") + LE(1) + LE(1) + LE(1),
                                  true},
                      DamagedCase{"key past 64 bits", Text("PropertyListStart-2") + LE(1) + kRecord41 +
                                                          Text("18446744073709551616") + LE(1) + LE(1) + LE(1),
                                  true},
                      DamagedCase{"string over 1023 bytes",
                                  Text("PropertyListStart-2") + LE(1) + kRecord41 + "[" + LE(5000) + "]" +
                                      std::string(5000, '1'),
                                  true},
                      DamagedCase{"short record", Text("PropertyListStart-2") + LE(1) + kRecord41.substr(0, 12),
                                  false}));

TEST_F(PropertyLists, AMissingFileMergesNothingSilently) {
  AnalysisPropertyList list(URL(), 0);
  Fill(list, FromSecondsForTest(1000));
  Instant first = kBase;
  MergeSavedPropertyList(list, first);
  EXPECT_EQ(first, kBase);
  EXPECT_EQ(MergeErrors(), 0);
}

TEST_F(PropertyLists, ATemplateListsFilesCarryItsCorvaneIdInTheSitesDataFolder) {
  Site* const site = Site::CreateSite(SiteType(), kSite, "analyses", "");
  ASSERT_NE(site, nullptr);
  AnalysisPropertyList list(kSite, 123);
  std::string const folder(AsStringView(site->DataFolder().Path()));
  EXPECT_EQ(list.GetPropertyListFileLocation().Path(), UTF8Ref(folder + "/__PropertyList_123"));
  EXPECT_EQ(list.GetFinalResultsFileLocation().Path(), UTF8Ref(folder + "/__results_123"));
  EXPECT_EQ(list.GetTemporaryResultsFileLocation().Path(), UTF8Ref(folder + "/__resultmp_123"));
  EXPECT_EQ(&list.GetSite(), site);

  AnalysisPropertyList unsubscribed(URL(ConstData("http://relay.example/other"_cd)), 5);
  EXPECT_THROW(unsubscribed.GetPropertyListFileLocation(), NoSuchSite);
  Instant first;
  MergeSavedPropertyList(unsubscribed, first);
  EXPECT_EQ(MergeErrors(), 1);

  // The action list's files are the global folder's, its site the action site.
  AnalysisPropertyList action(URL(), 0);
  action.Reset();
  EXPECT_THROW(action.GetSite(), NoSuchSite);
  ActionSiteOf port(site);
  PropertyListActionSite::Install(&port);
  EXPECT_EQ(&action.GetSite(), site);
  EXPECT_EQ(action.GetFinalResultsFileLocation().Path(),
            UTF8Ref(std::string(AsStringView(StoragePath::GetGlobalLocation().Path())) + "/__results"));
}

TEST_F(PropertyLists, MatchingItemsUpdateOrAppendAsTheListAllows) {
  AnalysisPropertyList list(kSite, 7);
  PropertyBodyRange const range{10, 20};
  // Without allow add, nothing for an analysis with no properties, nor for an unknown site.
  list.SetMatchingPropertyItems(false, kSite, 7, 1, false, TimeInterval(kHour), range, At(9, 0));
  EXPECT_TRUE(list.GetProperties().empty());
  list.SetMatchingPropertyItems(true, kSite, 7, 1, true, TimeInterval(kHour), range, At(9, 0));
  list.SetMatchingPropertyItems(true, kSite, 7, 1, true, TimeInterval(kHour), range, At(9, 0));
  EXPECT_EQ(list.GetProperties().size(), 2u);
  // The analysis has properties now: another of its property ids is appended, a known one updated.
  list.GetProperties().front().lastReportTime = At(9, 30);
  list.GetProperties().front().valid = false;
  list.SetMatchingPropertyItems(false, kSite, 7, 2, false, TimeInterval(), range, At(9, 0));
  EXPECT_EQ(list.GetProperties().size(), 3u);
  list.SetMatchingPropertyItems(false, kSite, 7, 1, false, TimeInterval(2 * kHour), PropertyBodyRange{30, 40}, At(9, 0));
  AnalysisProperty const& updated = list.GetProperties().front();
  EXPECT_EQ(updated.evaluationPeriod, TimeInterval(2 * kHour));
  EXPECT_EQ(updated.bodyRange, (PropertyBodyRange{30, 40}));
  EXPECT_FALSE(updated.keepStatistics);
  EXPECT_TRUE(updated.valid);
  EXPECT_EQ(updated.lastReportTime, At(9, 30));
  // A changed message (another definition time) makes it due at once.
  list.SetMatchingPropertyItems(false, kSite, 7, 1, false, TimeInterval(2 * kHour), range, At(9, 40));
  EXPECT_TRUE(list.GetProperties().front().NeverReported());
  EXPECT_TRUE(list.NeedToEvaluate(At(9, 41), kBase));
  list.SetMatchingPropertyItems(false, URL(ConstData("http://elsewhere/"_cd)), 7, 1, false, TimeInterval(), range,
                                At(9, 0));
  EXPECT_EQ(list.SiteTable().size(), 1u);

  // The action list never gains properties this way.
  AnalysisPropertyList action(URL(), 0);
  action.Reset();
  action.AddAnalysisProperty(55, kSite, 7, 1, false, false);
  action.SetMatchingPropertyItems(false, kSite, 7, 2, false, TimeInterval(), range, At(9, 0));
  EXPECT_EQ(action.GetProperties().size(), 1u);
}

TEST_F(PropertyLists, KeysAnswerIdsAndStatistics) {
  AnalysisPropertyList list(kSite, 7);
  list.AddAnalysisProperty(0, kSite, 7, 3, true, false);
  list.AddAnalysisProperty(90, kSite, 7, 4, false, false).sawTimedValue = true;
  // ExistsProperty compares answer ids, also in a template list.
  EXPECT_FALSE(list.ExistsProperty(3, false));
  list.GetProperties().back().valid = false;
  EXPECT_TRUE(list.ExistsProperty(90, true));
  EXPECT_TRUE(list.GetProperties().back().valid);
  EXPECT_TRUE(list.IsStatisticalProperty(3));
  EXPECT_FALSE(list.IsStatisticalProperty(90));
  EXPECT_TRUE(list.IsTimedValue(90));
  EXPECT_FALSE(list.IsTimedValue(3));
  EXPECT_FALSE(list.IsStatisticalProperty(77));
  // A template list keys by property id.
  list.SetReportSequence(4, 8);
  EXPECT_EQ(list.GetReportSequence(4), 8u);
  EXPECT_EQ(list.GetReportSequence(90), 0u);
  list.Invalidate();
  for (AnalysisProperty const& property : list.GetProperties()) EXPECT_FALSE(property.valid);
  EXPECT_EQ(list.FindSiteIndexFromURL(kSite, false), 0u);
  EXPECT_THROW(list.FindSiteIndexFromURL(URL(ConstData("http://x/"_cd)), false), NoSuchSite);
  // Nothing is due without a defined property that has a key.
  EXPECT_FALSE(list.NeedToEvaluate(At(12, 0), kBase));
}

class CountingBudget : public CpuBudget {
 public:
  void Balance() override { ++balances; }
  int balances = 0;
};

TEST_F(PropertyLists, APropertyReportedInItsCellIsNotDueAndTheLoopGivesWay) {
  AnalysisPropertyList list(kSite, 7);
  CountingBudget budget;
  Site::SetCpuBudget(&budget);
  for (std::uint64_t id = 1; id <= 17; ++id) {
    AnalysisProperty& property = list.AddAnalysisProperty(0, kSite, 7, id, false, false);
    property.defined = true;
    property.evaluationPeriod = TimeInterval(kHour);
    property.lastReportTime = At(11, 5);
  }
  EXPECT_FALSE(list.NeedToEvaluate(At(11, 59), kBase));
  // Every eighth property the loop balances the budget.
  EXPECT_EQ(budget.balances, 2);
  EXPECT_TRUE(list.NeedToEvaluate(At(12, 0), kBase));
  Site::SetCpuBudget(nullptr);
}

// A save killed at any moment leaves a file that loads, the old one or the new one.
TEST_F(PropertyLists, AKilledSaveLeavesAFileThatLoads) {
  AnalysisPropertyList list(URL(), 0);
  list.Reset();
  for (std::uint64_t answer = 1; answer <= 1000; ++answer) {
    AnalysisProperty& property = list.AddAnalysisProperty(answer, kSite, 7, answer, false, false);
    property.definitionTime = FromSecondsForTest(1000);
    property.lastReportTime = FromSecondsForTest(2000);
    property.reportSequence = 4;
  }
  FileLocation const file = list.GetPropertyListFileLocation();
  SavePropertyList(file, true, list.GetProperties(), kBase);
  std::string const whole = ReadBytes(file);
  for (int round = 0; round < 30; ++round) {
    pid_t const child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      for (;;) SavePropertyList(file, true, list.GetProperties(), kBase);
    }
    std::this_thread::sleep_for(std::chrono::microseconds(300 + 731 * round % 15000));
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_EQ(ReadBytes(file), whole) << "round " << round;
  }
  AnalysisPropertyList loaded(URL(), 0);
  loaded.Reset();
  loaded.AddAnalysisProperty(1000, kSite, 7, 1000, false, false).definitionTime = FromSecondsForTest(1000);
  Instant first;
  MergeSavedPropertyList(loaded, first);
  EXPECT_EQ(loaded.GetReportSequence(1000), 4u);
  EXPECT_EQ(MergeErrors(), 0);
}

}  // namespace

}  // namespace analysis_property_list_test
