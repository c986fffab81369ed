// Site-level relevance: whether a site's list applies to this computer, what is recorded on the
// site and logged, and the query that makes every directory request distinct.

#include <gtest/gtest.h>

#include <regex>
#include <stdexcept>

#include "Client/Sites/FileList/STDFileList.h"
#include "Client/Sites/Gather/SiteRelevance.h"
#include "Inspectors/Portable/Contexts/Sites/SiteType.h"
#include "tests/Client/Sites/Gather/GatherFixture.h"

namespace site_relevance_test {

using gather_test::GatherFixture;

// Checks how a site's relevance expression is applied, and the query text added to directory
// requests. An outcome shows in three places: the return value, true for a change; the two low
// bits of the site's flags, evaluated and relevant; and the list, emptied when the site is not
// relevant. The flags stay on the site between calls, so a repeated outcome is no change and is
// not logged again. CheckChangedSiteRelevance reaches the same check from files on disk, once
// masthead and list have verified.
STDFileList ListOf(std::string const& relevance, int items = 2) {
  STDFileList list;
  list.relevance = relevance;
  for (int i = 0; i < items; ++i) {
    // Names and addresses differ by index. With the default of two items, a size of 2 means the
    // list was left alone and 0 that it was withdrawn.
    STDFileItem item("FILE", URL(UTF8Ref("http://relay.example/f" + std::to_string(i))),
                     "f" + std::to_string(i) + ".fxf", Instant(), 1, {}, ManyVersion(), ManyVersion(), "");
    list.AddItem(item);
  }
  return list;
}

// These four and a default SiteType, called "content" in the table below, are the kinds tried
// against an expression that is false.
SiteType Master() { return SiteType(std::string_view(cSiteIsMasterAction)); }
SiteType Operator() { return SiteType(true, 12, "op", "", false); }
SiteType Mailbox() { return SiteType(std::string_view(cSiteIsMailboxSite)); }
SiteType Custom() { return SiteType(true, 0, "", "tag", false); }

class SiteRelevance : public GatherFixture {};

TEST_F(SiteRelevance, AListWithoutExpressionLeavesTheSiteRelevantAndLogsNothing) {
  Site* const site = MakeSite("plain", "http://relay.example/plain");
  STDFileList list = ListOf("");
  // The first recorded outcome is a change even without an expression: the site goes from no
  // record to evaluated and relevant, which is 3 in the two low bits.
  EXPECT_TRUE(CheckSTDFileListRelevance(*site, list));
  EXPECT_EQ(site->SiteFlagsTag() & 3u, 3u);
  EXPECT_EQ(list.size(), 2u);
  EXPECT_FALSE(CheckSTDFileListRelevance(*site, list));
  EXPECT_EQ(ClientLogged("Site level relevance"), 0);
}

TEST_F(SiteRelevance, EachKindButTheMasterActionSiteIsEvaluated) {
  struct Case {
    char const* name;
    SiteType type;
    bool evaluated;
  };
  Case const cases[] = {{"content", SiteType(), true},  {"master", Master(), false}, {"operator", Operator(), true},
                        {"mailbox", Mailbox(), true},   {"custom", Custom(), true}};
  for (Case const& c : cases) {
    Site* const site = MakeSite(c.name, std::string("http://relay.example/") + c.name, c.type);
    STDFileList list = ListOf("false");
    // The master action site returns true as well, because its first record is a change; only the
    // list and the flags show that "false" was never applied to it.
    EXPECT_TRUE(CheckSTDFileListRelevance(*site, list)) << c.name;
    EXPECT_EQ(list.size(), c.evaluated ? 0u : 2u) << c.name;
    EXPECT_EQ(site->SiteFlagsTag() & 3u, c.evaluated ? 1u : 3u) << c.name;
  }
}

TEST_F(SiteRelevance, AnUnparsableExpressionWithdrawsTheSiteAndSaysSo) {
  Site* const site = MakeSite("broken", "http://relay.example/broken");
  // Starting as relevant makes the withdrawal a real change, and the extra bit 0x100 shows that
  // only the relevance bits are rewritten.
  site->SetSiteFlagsTag(0x100u | kSiteRelevanceEvaluated | kSiteRelevant);
  STDFileList list = ListOf("(((");
  EXPECT_TRUE(CheckSTDFileListRelevance(*site, list));
  EXPECT_EQ(list.size(), 0u);
  EXPECT_EQ(site->SiteFlagsTag(), 0x100u | kSiteRelevanceEvaluated);
  EXPECT_EQ(ClientLogged("Site level relevance is now: False for relevance '((('"), 1);
}

TEST_F(SiteRelevance, TheSameOutcomeTwiceIsNoChangeAndIsLoggedOnce) {
  Site* const site = MakeSite("twice", "http://relay.example/twice");
  STDFileList first = ListOf("1 = 1");
  EXPECT_TRUE(CheckSTDFileListRelevance(*site, first));
  STDFileList second = ListOf("1 = 1");
  // The second list is judged against what the first left on the site, so nothing changes, its
  // items stay and the log keeps its single line.
  EXPECT_FALSE(CheckSTDFileListRelevance(*site, second));
  EXPECT_EQ(second.size(), 2u);
  EXPECT_EQ(ClientLogged("Site level relevance is now: True for relevance '1 = 1'"), 1);
  STDFileList third = ListOf("1 = 2");
  EXPECT_TRUE(CheckSTDFileListRelevance(*site, third));
  EXPECT_EQ(ClientLogged("Site level relevance is now: False for relevance '1 = 2'"), 1);
}

// The site's own map is current while the expression runs; a failure there is a change that
// leaves the record and the list alone.
class RecordingEvaluation : public GatherEvaluation {
 public:
  // Counts itself in and out through the owner's counter, so a counter back at 0 proves that the
  // context was released.
  class Scope : public GatherEvaluationScope {
   public:
    explicit Scope(int& open) : m_open(open) { ++m_open; }
    ~Scope() override { --m_open; }

   private:
    int& m_open;
  };
  std::unique_ptr<GatherEvaluationScope> NewEvaluationContext(SiteMap const* map, std::uint32_t setting,
                                                              bool flag) override {
    // Throws before anything is recorded, so a failed call adds no entry to the vectors below.
    if (fail) throw std::runtime_error("no evaluation");
    maps.push_back(map);
    settings.push_back(setting);
    flags.push_back(flag);
    return std::make_unique<Scope>(open);
  }
  InspectorContext* Context() override { return nullptr; }
  InspectorTranscodeContext const* TranscodeContext() override { return nullptr; }

  bool fail = false;
  int open = 0;
  std::vector<SiteMap const*> maps;
  std::vector<std::uint32_t> settings;
  std::vector<bool> flags;
};

TEST_F(SiteRelevance, TheExpressionRunsWithTheSitesOwnMapInstalled) {
  RecordingEvaluation evaluation;
  Gather::SetServices({&evaluation, nullptr, nullptr, nullptr});
  Site* const site = MakeSite("mapped", "http://relay.example/mapped");
  STDFileList list = ListOf("true");
  EXPECT_TRUE(CheckSTDFileListRelevance(*site, list));
  ASSERT_EQ(evaluation.maps.size(), 1u);
  EXPECT_EQ(evaluation.maps[0], site->Entry());
  EXPECT_EQ(evaluation.settings[0], 4'294'967'295u);
  EXPECT_FALSE(evaluation.flags[0]);
  // The context must not outlive the check, or the site's map would stay installed for whatever is
  // evaluated next.
  EXPECT_EQ(evaluation.open, 0);

  evaluation.fail = true;
  std::uint32_t const before = site->SiteFlagsTag();
  // Had this expression run, it would have cleared the relevant bit and emptied the list. Both
  // staying as they were, while the call returns true, shows that the failure is reported without
  // being recorded.
  STDFileList withdrawn = ListOf("false");
  EXPECT_TRUE(CheckSTDFileListRelevance(*site, withdrawn));
  EXPECT_EQ(site->SiteFlagsTag(), before);
  EXPECT_EQ(withdrawn.size(), 2u);
}

class ChangedSiteRelevance : public GatherFixture {
 protected:
  std::shared_ptr<test_relay::PublishedSite> Publish(std::string const& relevance) const {
    test_relay::SiteSpec spec;
    spec.name = "Relevance Site";
    spec.versions = {{1, {{"a.fxf", "alpha"}, {"b.fxf", "beta"}}}};
    spec.relevance = relevance;
    // PublishSite is called directly, not through the relay's AddSite: the tests write the list
    // and the masthead to disk themselves and make no request.
    return test_relay::PublishSite(spec, gather_test::PKI(), {52311, 52312}, 31);
  }
};

TEST_F(ChangedSiteRelevance, AVerifiedListIsCheckedAndAChangeReported) {
  auto const published = Publish("false");
  Site* const site = MakeSite(published->name, published->gatherURL);
  WriteFileList(*site, published->list);
  Gather gather(*site);
  EXPECT_TRUE(gather.CheckChangedSiteRelevance(WriteMasthead(*published)));
  EXPECT_EQ(site->SiteFlagsTag() & 3u, 1u);
  // The flags already say evaluated and not relevant, so the same files give no change and no
  // second log line.
  EXPECT_FALSE(gather.CheckChangedSiteRelevance(WriteMasthead(*published)));
  EXPECT_EQ(ClientLogged("Site level relevance is now: False for relevance 'false'"), 1);
}

TEST_F(ChangedSiteRelevance, AnythingThatDoesNotVerifyAsksForAGatherAndChangesNothing) {
  auto const published = Publish("false");
  Site* const site = MakeSite(published->name, published->gatherURL);
  // The published expression is "false", so applying it in any of the three cases would clear the
  // relevant bit. The final comparison relies on this starting value.
  site->SetSiteFlagsTag(kSiteRelevanceEvaluated | kSiteRelevant);
  Gather gather(*site);
  // A masthead whose signature is broken.
  std::string tampered = published->masthead;
  // One flipped bit in the middle is enough. The list written below is the properly signed one, so
  // the masthead is all that can fail here.
  tampered[tampered.size() / 2] ^= 0x01;
  std::string const path = m_root + "/tampered.masthead";
  gather_test::WriteAll(path, tampered);
  WriteFileList(*site, published->list);
  EXPECT_TRUE(gather.CheckChangedSiteRelevance(FileLocation(UTF8Ref(path))));
  // A list signed by someone the masthead does not vouch for.
  WriteFileList(*site, published->foreignList);
  EXPECT_TRUE(gather.CheckChangedSiteRelevance(WriteMasthead(*published)));
  // No list at all.
  std::filesystem::remove(gather_test::PathOf(StoragePath::SiteFileList(site->DataFolder())));
  EXPECT_TRUE(gather.CheckChangedSiteRelevance(WriteMasthead(*published)));
  EXPECT_EQ(site->SiteFlagsTag(), kSiteRelevanceEvaluated | kSiteRelevant);
}

TEST(RandomQuery, TheTimeAndNumberReadAsTheRelayExpects) {
  TimeObject const when(DateRecord{5, Month::March, 2026}, TimeOfDay{14, 7, 9}, TimeZone(3600));
  EXPECT_EQ(QueryTimeText(when), "05Mar14:07:09");
  // The number is written lowest byte first, two hex digits to a byte: 0x0A0B0C0D gives 0d0c0b0a.
  // Zeros are kept, so 0xF0000001 gives 010000f0 and the length is always 8.
  EXPECT_EQ(RandomQueryText(when, 0x0A0B0C0Du, false), "Time=05Mar14:07:09&rand=0d0c0b0a");
  // The old form starts with "?" and has a second "?" where the normal one has "&".
  EXPECT_EQ(RandomQueryText(when, 0xF0000001u, true), "?Time=05Mar14:07:09?rand=010000f0");
  TimeObject const december(DateRecord{31, Month::December, 2026}, TimeOfDay{0, 0, 0}, TimeZone(0));
  EXPECT_EQ(QueryTimeText(december), "31Dec00:00:00");
  // A month outside the table reads as "???", never past its end.
  TimeObject odd = december;
  // The cast makes a value no enumerator has, one past December, which an unchecked table lookup
  // would read beyond its end.
  odd.date.month = static_cast<Month>(13);
  EXPECT_EQ(QueryTimeText(odd), "31???00:00:00");
}

TEST_F(SiteRelevance, TheLiveQueryHasTheRelaysForm) {
  Site* const site = MakeSite("query", "http://relay.example/query");
  std::string const normal(AsStringView(GetRandomQuery(*site, false).Ref()));
  std::string const old(AsStringView(GetRandomQuery(*site, true).Ref()));
  // Time and number differ on each run, so only the form can be checked. regex_match needs the
  // whole text to fit, which also rules out a leading "?"; the seconds may reach 60 for a leap
  // second.
  std::regex const normalForm("Time=[0-3][0-9](Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec)"
                              "[0-2][0-9]:[0-5][0-9]:[0-6][0-9]&rand=[0-9a-f]{8}");
  EXPECT_TRUE(std::regex_match(normal, normalForm)) << normal;
  EXPECT_EQ(old.rfind("?Time=", 0), 0u) << old;
  EXPECT_NE(old.find("?rand="), std::string::npos) << old;
  EXPECT_EQ(old.find('&'), std::string::npos) << old;
}

}  // namespace site_relevance_test
