#include "QueryTool/Corvanes/YoqCorvaneList.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "Client/Evaluation/ContentStore/MessageFlags.h"
#include "Client/Evaluation/ContentStore/Notation.h"
#include "Client/InspectorContexts/EvalContext.h"
#include "Client/Settings/Storage/StoragePath.h"
#include "Client/Sites/Store/Site.h"
#include "Client/Sites/Store/SiteMapHolder.h"
#include "Formats/SQLite/SQLite.h"
#include "Inspectors/Portable/Contexts/InspectorCorvaneContext.h"
#include "Inspectors/Portable/Contexts/InspectorCorvaneData.h"
#include "Inspectors/Portable/Contexts/Sites/SiteMap.h"
#include "tests/Client/Evaluation/Questions/QuestionTestSupport.h"
#include "tests/Client/Sites/Store/SiteStoreFolder.h"

// The tool's content messages come from the notation rows of "SiteData.db", read once; these
// tests build that store with the site store's own opening and the notation record's own packing.

namespace yoq_corvane_list_test {

constexpr MessageFlags kListed = kMessageLeaf;
constexpr MessageFlags kRelevant = kMessageRelevant;
constexpr MessageFlags kOffer = kMessageOffer;

std::string PackedNotation(std::uint64_t id, MessageFlags flags) {
  NotationBuffer buffer;
  Notation(id, PersistentMessageLocationData{flags, 10, 20, 0}).Pack(buffer);
  return std::string(reinterpret_cast<char const*>(buffer.data()), buffer.size());
}

class YoqCorvaneListTest : public zln_test::SiteStoreFolder {
 protected:
  void TearDown() override {
    m_database = SQLite::AutoDatabase();
    m_sites.clear();
    zln_test::SiteStoreFolder::TearDown();
  }

  std::string StorePath() const { return Data("SiteData.db"); }
  FileLocation Store() const { return FileLocation(UTF8Ref(StorePath())); }

  // Opened as the agent opens it (its schema, write-ahead log), and kept open while the tool
  // reads, as the running agent keeps it.
  sqlite3* Database() {
    if (!m_database.Get()) m_database = Site::OpenSiteDataDb(Store());
    return m_database;
  }
  // A row of the notation table; no blob binds NULL.
  void AddRow(std::string const& site, std::optional<std::string> const& blob, std::int64_t sequence = -1) {
    SQLite::AutoStmt statement = SQLite::prepare(
        Database(), "INSERT INTO NOTATION_FILE (Site_Name, File_Id, Sequence_Number, NotationBuffer) VALUES (?, 1, ?, ?)");
    SQLite::bind_text(statement, 1, site.data(), static_cast<int>(site.size()), SQLite::TransientDestructor());
    SQLite::bind_int64(statement, 2, sequence >= 0 ? sequence : ++m_sequence);
    if (blob) {
      auto const* bytes = reinterpret_cast<unsigned char const*>(blob->data());
      SQLite::bind_blob(statement, 3, ConstData(bytes, bytes + blob->size()), SQLite::TransientDestructor());
    } else {
      SQLite::bind_null(statement, 3);
    }
    SQLite::Stepper(statement).step();
  }
  void AddTextRow(std::string const& site, std::string const& text) {
    SQLite::AutoStmt statement = SQLite::prepare(
        Database(), "INSERT INTO NOTATION_FILE (Site_Name, File_Id, Sequence_Number, NotationBuffer) VALUES (?, 1, ?, ?)");
    SQLite::bind_text(statement, 1, site.data(), static_cast<int>(site.size()), SQLite::TransientDestructor());
    SQLite::bind_int64(statement, 2, ++m_sequence);
    SQLite::bind_text(statement, 3, text.data(), static_cast<int>(text.size()), SQLite::TransientDestructor());
    SQLite::Stepper(statement).step();
  }
  void AddMessage(std::string const& site, std::uint64_t id, MessageFlags flags) { AddRow(site, PackedNotation(id, flags)); }

  // A site list of the test's own, in the order added.
  SiteMap* AddSite(std::string const& name, std::string const& url) {
    auto entry = std::make_unique<SiteMap>(FileLocation(UTF8Ref(Data(name))), name, URL(UTF8Ref(url)), SiteType(), 0,
                                           Instant(), Instant(), kSchedulePublisher, 0, ManyVersion(), 0, 0);
    if (!m_sites.empty()) m_sites.back()->next = entry.get();
    m_sites.push_back(std::move(entry));
    return m_sites.back().get();
  }
  SiteMap const* Sites() const { return m_sites.empty() ? nullptr : m_sites.front().get(); }

  // The ids the inspectors would walk: each search starts past the last one found.
  static std::vector<std::uint64_t> Walk(YoqCorvaneList const& list, SiteMap const* site, bool relevantOnly,
                                         bool offersOnly) {
    std::vector<std::uint64_t> ids;
    InspectorCorvaneData data;
    while (ids.size() <= list.Count() && list.GetProperties(site, &data, relevantOnly, offersOnly)) {
      ids.push_back(data.id);
      data.adviceIndex += 1;
    }
    return ids;
  }

  SQLite::AutoDatabase m_database;
  std::int64_t m_sequence = 0;
  std::vector<std::unique_ptr<SiteMap>> m_sites;
};

TEST_F(YoqCorvaneListTest, RowsAreReadSiteBySiteInListOrderWithOrdinalsRunningOnOverSitesWithoutRows) {
  AddMessage("second", 21, kListed);
  AddMessage("first", 11, kListed | kRelevant);
  AddMessage("elsewhere", 99, kListed);
  AddMessage("third", 31, kListed | kOffer);
  AddMessage("first", 12, kListed);
  AddSite("first", "http://a.example.com/one");
  AddSite("empty", "http://a.example.com/none");
  AddSite("second", "http://a.example.com/two");
  AddSite("third", "http://a.example.com/three");

  YoqCorvaneList const list(Store(), Sites());

  ASSERT_EQ(list.Count(), 4u);
  struct Expected {
    std::string url;
    std::uint64_t id;
    bool relevant, offer;
  };
  Expected const expected[] = {{"http://a.example.com/one", 11, true, false},
                               {"http://a.example.com/one", 12, false, false},
                               {"http://a.example.com/two", 21, false, false},
                               {"http://a.example.com/three", 31, false, true}};
  for (std::uint32_t i = 0; i < list.Count(); ++i) {
    SCOPED_TRACE(i);
    SqlCorvaneData const& entry = list.Entry(i);
    EXPECT_EQ(entry.ordinal, i);
    EXPECT_EQ(list.SiteURL(entry), expected[i].url);
    EXPECT_EQ(entry.id, expected[i].id);
    EXPECT_EQ(entry.relevant, expected[i].relevant);
    EXPECT_EQ(entry.offer, expected[i].offer);
    EXPECT_TRUE(entry.listed);
  }
}

TEST_F(YoqCorvaneListTest, RecordsOfAnotherSizeOrKindOrRefusedByTheNotationAreAllFalseAndNeverReturned) {
  std::string const good = PackedNotation(7, kListed | kRelevant | kOffer);
  // The same flags and id with the range reversed: a record the notation format refuses.
  std::string reversed = PackedNotation(8, kListed | kRelevant | kOffer);
  reversed[4] = 30;
  AddRow("site", good.substr(0, 99));
  AddRow("site", good + '\0');
  AddRow("site", std::nullopt);
  AddRow("site", reversed);
  AddRow("site", good + std::string(4 << 20, '\x10'));
  AddTextRow("site", good);
  AddRow("site", good);
  SiteMap const* site = AddSite("site", "http://a.example.com/site");

  YoqCorvaneList const list(Store(), Sites());

  ASSERT_EQ(list.Count(), 7u);
  for (std::uint32_t i = 0; i < 6; ++i) {
    SCOPED_TRACE(i);
    SqlCorvaneData const& entry = list.Entry(i);
    EXPECT_EQ(entry.ordinal, i);
    EXPECT_EQ(entry.id, 0u);
    EXPECT_FALSE(entry.relevant);
    EXPECT_FALSE(entry.offer);
    EXPECT_FALSE(entry.listed);
  }
  EXPECT_EQ(list.Entry(6).id, 7u);
  EXPECT_EQ(list.Entry(6).ordinal, 6u);
  EXPECT_TRUE(list.Entry(6).listed);
  EXPECT_EQ(Walk(list, site, false, false), std::vector<std::uint64_t>{7});
}

struct FilterCase {
  char const* name;
  bool relevantOnly;
  bool offersOnly;
  std::vector<std::uint64_t> ids;
};
void PrintTo(FilterCase const& c, std::ostream* out) { *out << c.name; }

class YoqCorvaneListFilterTest : public YoqCorvaneListTest, public ::testing::WithParamInterface<FilterCase> {};

TEST_P(YoqCorvaneListFilterTest, OnlyListedEntriesOfTheSiteAreReturnedAndTheFiltersNarrowThem) {
  AddMessage("site", 1, kListed);
  AddMessage("site", 2, kListed | kRelevant);
  AddMessage("site", 3, kListed | kOffer);
  AddMessage("site", 4, kListed | kRelevant | kOffer);
  AddMessage("site", 5, kRelevant | kOffer);
  AddMessage("other", 6, kListed | kRelevant | kOffer);
  AddMessage("site", 7, kListed | kRelevant | kOffer | kMessageComplete);
  SiteMap const* site = AddSite("site", "http://a.example.com/site");
  AddSite("other", "http://a.example.com/other");

  YoqCorvaneList const list(Store(), Sites());

  EXPECT_EQ(Walk(list, site, GetParam().relevantOnly, GetParam().offersOnly), GetParam().ids);
}

INSTANTIATE_TEST_SUITE_P(Filters, YoqCorvaneListFilterTest,
                         ::testing::Values(FilterCase{"all", false, false, {1, 2, 3, 4, 7}},
                                           FilterCase{"relevant", true, false, {2, 4, 7}},
                                           FilterCase{"offers", false, true, {3, 4, 7}},
                                           FilterCase{"relevantOffers", true, true, {4, 7}}),
                         [](auto const& info) { return std::string(info.param.name); });

TEST_F(YoqCorvaneListTest, ASiteIsMatchedByItsURLTextByteForByte) {
  AddMessage("lower", 1, kListed);
  AddMessage("upper", 2, kListed);
  AddMessage("encoded", 3, kListed);
  AddMessage("blank", 4, kListed);
  SiteMap const* lower = AddSite("lower", "http://a.example.com/site");
  SiteMap const* upper = AddSite("upper", "http://a.example.com/Site");
  SiteMap const* encoded = AddSite("encoded", "http://a.example.com/my%20site");
  SiteMap const* blank = AddSite("blank", "");

  YoqCorvaneList const list(Store(), Sites());

  EXPECT_EQ(Walk(list, lower, false, false), std::vector<std::uint64_t>{1});
  EXPECT_EQ(Walk(list, upper, false, false), std::vector<std::uint64_t>{2});
  EXPECT_EQ(Walk(list, encoded, false, false), std::vector<std::uint64_t>{3});
  EXPECT_EQ(Walk(list, blank, false, false), std::vector<std::uint64_t>{4});
  // Another record of the same URL text, as a later site list would hold, finds the same rows.
  SiteMap const twin(FileLocation(UTF8Ref(Data("twin"))), "twin", URL(UTF8Ref("http://a.example.com/site")), SiteType(),
                     0, Instant(), Instant(), kSchedulePublisher, 0, ManyVersion(), 0, 0);
  EXPECT_EQ(Walk(list, &twin, false, false), std::vector<std::uint64_t>{1});
  SiteMap const decoded(FileLocation(UTF8Ref(Data("decoded"))), "decoded", URL(UTF8Ref("http://a.example.com/my site")),
                        SiteType(), 0, Instant(), Instant(), kSchedulePublisher, 0, ManyVersion(), 0, 0);
  EXPECT_TRUE(Walk(list, &decoded, false, false).empty());
}

TEST_F(YoqCorvaneListTest, AFoundEntryFillsTheRecordAndTheSearchStartsAtTheCursor) {
  AddMessage("site", 41, kListed);
  AddMessage("site", 42, kListed | kRelevant);
  SiteMap const* site = AddSite("site", "http://a.example.com/site");
  YoqCorvaneList const list(Store(), Sites());

  InspectorCorvaneData data;
  data.adviceIndex = 1;
  data.headerSize = 77;
  data.invalid = true;
  ASSERT_TRUE(list.GetProperties(site, &data, false, false));
  EXPECT_EQ(data.adviceIndex, 1u);
  EXPECT_EQ(data.id, 42u);
  EXPECT_TRUE(data.relevant);
  EXPECT_EQ(data.siteURL, "http://a.example.com/site");
  EXPECT_EQ(data.headerSize, 0u);
  EXPECT_FALSE(data.invalid);

  data.adviceIndex = 2;
  EXPECT_FALSE(list.GetProperties(site, &data, false, false));
  data.adviceIndex = UINT32_MAX;
  EXPECT_FALSE(list.GetProperties(site, &data, false, false));
  data.adviceIndex = 0;
  EXPECT_FALSE(list.GetProperties(nullptr, &data, false, false));
  EXPECT_FALSE(list.GetProperties(site, nullptr, false, false));
  EXPECT_FALSE(YoqGetCorvaneProperties(nullptr, &data, false, false));
  EXPECT_FALSE(YoqGetCorvaneProperties(site, nullptr, false, false));
}

TEST_F(YoqCorvaneListTest, SiteNamesAreBoundNotSpliced) {
  AddMessage("x' OR '1'='1", 1, kListed);
  AddMessage("other", 2, kListed);
  AddSite("x' OR '1'='1", "http://a.example.com/quote");
  AddSite("nothing' OR '1'='1", "http://a.example.com/other");
  YoqCorvaneList const list(Store(), Sites());
  ASSERT_EQ(list.Count(), 1u);
  EXPECT_EQ(list.Entry(0).id, 1u);
}

TEST_F(YoqCorvaneListTest, NoMoreRowsThanTheLimitAreRead) {
  for (std::uint64_t id = 1; id <= 3; ++id) AddMessage("first", id, kListed);
  for (std::uint64_t id = 4; id <= 5; ++id) AddMessage("second", id, kListed);
  AddSite("first", "http://a.example.com/one");
  AddSite("second", "http://a.example.com/two");

  EXPECT_EQ(YoqCorvaneList(Store(), Sites(), 2).Count(), 2u);
  EXPECT_EQ(YoqCorvaneList(Store(), Sites(), 3).Count(), 3u);
  YoqCorvaneList const four(Store(), Sites(), 4);
  ASSERT_EQ(four.Count(), 4u);
  EXPECT_EQ(four.Entry(3).id, 4u);
  EXPECT_EQ(YoqCorvaneList(Store(), Sites(), 6).Count(), 5u);
  EXPECT_EQ(YoqCorvaneList(Store(), Sites(), 0).Count(), 0u);
}

TEST_F(YoqCorvaneListTest, AStoreThatIsMissingOrNotReadableGivesNoEntries) {
  AddSite("site", "http://a.example.com/site");
  EXPECT_EQ(YoqCorvaneList(Store(), Sites()).Count(), 0u);
  EXPECT_FALSE(Exists("SiteData.db")) << "reading must not create the store";

  Write("SiteData.db", std::string(4096, 'x'));
  EXPECT_EQ(YoqCorvaneList(Store(), Sites()).Count(), 0u);

  // A store without the notation table: the statement cannot be prepared.
  std::filesystem::remove(StorePath());
  SQLite::AutoDatabase other = SQLite::open_db(StorePath().c_str());
  SQLite::exec(other, "CREATE TABLE SITEDATA_INFO (SiteName TEXT)");
  other = SQLite::AutoDatabase();
  EXPECT_EQ(YoqCorvaneList(Store(), Sites()).Count(), 0u);

  // A folder where the store should be.
  std::filesystem::remove(StorePath());
  MakeFolder("SiteData.db");
  EXPECT_EQ(YoqCorvaneList(Store(), Sites()).Count(), 0u);
}

TEST_F(YoqCorvaneListTest, ASiteListWithoutSitesGivesNoEntries) {
  AddMessage("site", 1, kListed);
  EXPECT_EQ(YoqCorvaneList(Store(), nullptr).Count(), 0u);
}

// The context the coprocess builds: the shared evaluation context with the content-message
// interface, filled as the header says.
class ToolContext : public EvalContext, public InspectorCorvaneContext {
 public:
  ToolContext() : EvalContext(nullptr) {
    SetEvalContext(*this, false);
    InstallYoqCorvaneCallbacks(*this);
  }
};

TEST_F(YoqCorvaneListTest, InstallingSetsOnlyThePropertiesAndTheRelevanceQuestion) {
  ToolContext context;
  InspectorCorvaneContext const& corvanes = context;
  EXPECT_TRUE(corvanes.corvaneProperties == &YoqGetCorvaneProperties);
  EXPECT_FALSE(corvanes.GetEvaluatingCorvaneRelevance());
  EXPECT_TRUE(corvanes.corvaneHeaderSize == nullptr);
  EXPECT_TRUE(corvanes.corvaneHeaderData == nullptr);
  EXPECT_TRUE(corvanes.corvaneHeader == nullptr);
  EXPECT_TRUE(corvanes.filesMissing == nullptr);
  EXPECT_TRUE(corvanes.changeCount == nullptr);
  EXPECT_TRUE(corvanes.currentAnalysisProperties == nullptr);
  InspectorCorvaneData data;
  EXPECT_THROW(corvanes.GetCorvaneHeaderSize(&data), InspectorCorvaneContextError);
}

// The only test that builds the process's list: it is built once, on the first question.
TEST_F(YoqCorvaneListTest, TheInspectorsSeeTheStoreAsItWasAtTheFirstQuestion) {
  AddMessage("fixes", 101, kListed | kRelevant);
  AddMessage("fixes", 102, kListed);
  AddMessage("fixes", 103, kRelevant);
  AddMessage("offers", 201, kListed | kRelevant | kOffer);
  SiteMapHolder::SiteAdded(FileLocation(UTF8Ref(Data("fixes"))), "fixes", URL(UTF8Ref("http://a.example.com/fixes")),
                           SiteType(), 0, Instant(), Instant(), kSchedulePublisher, 0, ManyVersion(), 0, 0);
  SiteMapHolder::SiteAdded(FileLocation(UTF8Ref(Data("offers"))), "offers", URL(UTF8Ref("http://a.example.com/offers")),
                           SiteType(), 1, Instant(), Instant(), kSchedulePublisher, 0, ManyVersion(), 0, 0);
  ToolContext context;
  questions_test::AnswerOptions options;
  options.context = &context;
  std::string const questions =
      "Q: ids of corvanes of site \"fixes\"\n"
      "Q: ids of relevant corvanes of site \"fixes\"\n"
      "Q: (id of it, relevance of it, url of site of it) of corvanes of site \"offers\"\n";
  std::string const answers =
      "Q: ids of corvanes of site \"fixes\"\nA: 101\nA: 102\n\n"
      "Q: ids of relevant corvanes of site \"fixes\"\nA: 101\n\n"
      "Q: (id of it, relevance of it, url of site of it) of corvanes of site \"offers\"\n"
      "A: 201, True, http://a.example.com/offers\n\n";
  EXPECT_EQ(questions_test::AnswerFile(questions, options), answers);

  AddMessage("fixes", 104, kListed | kRelevant);
  AddMessage("offers", 202, kListed);
  EXPECT_EQ(questions_test::AnswerFile(questions, options), answers);
  // A list read now would see them.
  EXPECT_EQ(YoqCorvaneList(Store(), SiteMapHolder::List()).Count(), 6u);
}

}  // namespace yoq_corvane_list_test
