// The cache record of why a relevant action did not start: what each setter and Reset leave,
// and, per kind of record, when the re-test answers that the reason still holds, against a
// double of the agent's answers.

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "Client/Actions/Execution/Parsing/ActionParsingPorts.h"
#include "Client/Actions/Scripts/GroupHeaders/GroupActivationConstraint.h"
#include "Client/Evaluation/ContentStore/ActionState.h"
#include "Client/Evaluation/ContentStore/NotationReference.h"
#include "tests/Client/Evaluation/ContentStore/ContentStoreDoubles.h"

namespace test_constraint_test {

namespace {

std::string Text(CopiedUString<UTF8> const& text) { return std::string(AsStringView(text.Ref())); }

class Answers final : public ConstraintRecheckPort {
 public:
  Clause EvaluateClause(std::string_view siteURL, std::string_view clause, std::uint64_t originId,
                        std::uint32_t adviceIndex) override {
    asked.push_back(std::string(siteURL) + "|" + std::string(clause) + "|" + std::to_string(originId) + "|" +
                    std::to_string(adviceIndex));
    if (throws) throw std::runtime_error("interrupted");
    if (siteURL != knownSite) return Clause::NoSite;
    return clause == trueClause ? Clause::True : Clause::NotTrue;
  }
  bool SiteKnown(std::string_view siteURL) override { return siteURL == knownSite; }
  bool ActionLockActive(std::string_view siteURL) override { return siteURL.empty() ? computerLock : siteLock; }
  bool ExistsLocalLogin() override { return local; }
  bool ExistsRemoteLogin() override { return remote; }
  bool MirrorDownloadUrlSet() override { return mirror; }
  Instant ApparentServerDate() override { return serverDate; }
  bool DownloadsAvailable(std::uint64_t, std::vector<RelevantDownloadItem> const&) override { return available; }
  std::uint32_t DownloadJobStatus(std::uint64_t, std::string_view, bool ignoreRetryWait) override {
    lastIgnore = ignoreRetryWait;
    return jobStatus;
  }
  void RefreshPeerDownloadStatus(std::uint64_t) override { ++peerRefreshes; }
  bool PendingStatus(std::uint64_t, std::uint32_t& status) override {
    status = pendingStatus;
    return pending;
  }
  bool IsActionSiteNamed(std::string_view name) override { return name == actionSiteName; }
  std::string DownloadSizeLimitText() override { return sizeLimit; }
  bool IsPreferredRelay() override { return preferred; }

  std::string knownSite = "http://relay.example/cgi-bin/content";
  std::string trueClause = "true";
  std::string actionSiteName = "ActionSite";
  std::string sizeLimit = "1";
  bool throws = false, computerLock = false, siteLock = false, local = false, remote = false, mirror = true,
       available = false, pending = false, preferred = false;
  Instant serverDate{1000};
  std::uint32_t jobStatus = 5, pendingStatus = 0;
  int peerRefreshes = 0;
  bool lastIgnore = false;
  std::vector<std::string> asked;
};

constexpr char kSite[] = "http://relay.example/cgi-bin/content";

struct Case {
  char const* name;
  std::function<void(TestConstraint&)> record;
  std::function<void(Answers&)> answers;
  bool unchanged;
};

void PrintTo(Case const& c, std::ostream* out) { *out << c.name; }

void CodeOnly(TestConstraint& r, std::uint32_t code, std::string site = "") {
  r.Reset();
  r.actionId = 9;
  r.code = code;
  r.siteText = CopiedUString<UTF8>(UTF8Ref(site));
}

void User(TestConstraint& r, std::string requirement, std::uint32_t consoles, bool ui) {
  CodeOnly(r, 4, std::move(requirement));
  r.remoteConsoles = consoles;
  r.uiPresent = ui;
}

auto Nothing = [](Answers&) {};

std::vector<Case> Cases() {
  return {
      {"code 0 never holds", [](TestConstraint& r) { CodeOnly(r, 0); }, Nothing, false},
      {"a clause that stays false holds", [](TestConstraint& r) { r.SetConstraint(9, 2, kSite, "false"); }, Nothing, true},
      {"a clause that turned true ends", [](TestConstraint& r) { r.SetConstraint(9, 2, kSite, "true"); }, Nothing, false},
      {"a clause of a site that went ends", [](TestConstraint& r) { r.SetConstraint(9, 3, "http://gone", "false"); },
       Nothing, false},
      {"a clause record without a clause ends", [](TestConstraint& r) { CodeOnly(r, 5, kSite); }, Nothing, false},
      {"an activate-when record with code 0 ends",
       [](TestConstraint& r) {
         r.SetActivateWhenConstraint(9, 1, kSite, "false");
         r.code = 0;
       },
       Nothing, false},
      {"an activate-when record of code 4 re-tests its clause",
       [](TestConstraint& r) { r.SetActivateWhenConstraint(9, 4, kSite, "false"); }, Nothing, true},
      {"no requirement holds", [](TestConstraint& r) { User(r, "", 0, false); }, Nothing, true},
      {"a user required and nobody there holds", [](TestConstraint& r) { User(r, "RequireUser", 0, false); }, Nothing,
       true},
      {"a user required and one logged in ends", [](TestConstraint& r) { User(r, "RequireUser", 0, false); },
       [](Answers& a) { a.local = true; }, false},
      {"a remote user counts only with remote consoles", [](TestConstraint& r) { User(r, "RequireUser", 0, false); },
       [](Answers& a) { a.remote = true; }, true},
      {"a remote user with remote consoles ends", [](TestConstraint& r) { User(r, "RequireUser", 2, false); },
       [](Answers& a) { a.remote = true; }, false},
      {"a user interface keeps a required user waiting", [](TestConstraint& r) { User(r, "RequireUser", 0, true); },
       [](Answers& a) { a.local = true; }, true},
      {"no user required while one is there holds", [](TestConstraint& r) { User(r, "RequireNoUser", 0, false); },
       [](Answers& a) { a.local = true; }, true},
      {"no user required and nobody there ends", [](TestConstraint& r) { User(r, "RequireNoUser", 2, false); },
       Nothing, false},
      {"another requirement holds", [](TestConstraint& r) { User(r, "Sometimes", 0, false); }, Nothing, true},
      {"a missing site holds while missing", [](TestConstraint& r) { CodeOnly(r, 202, "http://gone"); }, Nothing, true},
      {"a missing site that came ends", [](TestConstraint& r) { CodeOnly(r, 202, kSite); }, Nothing, false},
      {"a site lock holds", [](TestConstraint& r) { CodeOnly(r, 203, kSite); }, [](Answers& a) { a.siteLock = true; },
       true},
      {"a site lock that went ends", [](TestConstraint& r) { CodeOnly(r, 203, kSite); },
       [](Answers& a) { a.computerLock = true; }, false},
      {"the computer lock of a group holds", [](TestConstraint& r) { CodeOnly(r, 203); },
       [](Answers& a) { a.computerLock = true; }, true},
      {"a distribution deadline ahead holds",
       [](TestConstraint& r) {
         CodeOnly(r, 208);
         r.notBefore = Instant(2000);
       },
       Nothing, true},
      {"a distribution deadline reached ends",
       [](TestConstraint& r) {
         CodeOnly(r, 208);
         r.notBefore = Instant(1000);
       },
       Nothing, false},
      {"downloads to wait for hold while unavailable",
       [](TestConstraint& r) {
         CodeOnly(r, 208);
         r.waitForDownloads = true;
       },
       Nothing, true},
      {"downloads to wait for end once available",
       [](TestConstraint& r) {
         CodeOnly(r, 208);
         r.waitForDownloads = true;
       },
       [](Answers& a) { a.available = true; }, false},
      {"without a mirror the server date decides",
       [](TestConstraint& r) {
         CodeOnly(r, 208);
         r.waitForDownloads = true;
       },
       [](Answers& a) { a.mirror = false; }, false},
      {"a tracked status that stays holds",
       [](TestConstraint& r) {
         CodeOnly(r, 209, kSite);
         r.trackStatus = true;
         r.downloadStatus = 4;
       },
       [](Answers& a) { a.jobStatus = 4; }, true},
      {"a tracked status waiting for a retry holds",
       [](TestConstraint& r) {
         CodeOnly(r, 209, kSite);
         r.trackStatus = true;
         r.downloadStatus = 0;
       },
       [](Answers& a) { a.jobStatus = 6; }, true},
      {"a tracked status that moved ends",
       [](TestConstraint& r) {
         CodeOnly(r, 209, kSite);
         r.trackStatus = true;
         r.downloadStatus = 4;
       },
       [](Answers& a) { a.jobStatus = 2; }, false},
      {"a pending download of a site that went ends", [](TestConstraint& r) { CodeOnly(r, 209, "http://gone"); },
       Nothing, false},
      {"an untracked pending download holds while nothing moves", [](TestConstraint& r) { CodeOnly(r, 209, kSite); },
       Nothing, true},
      {"an untracked pending download ends when the job runs", [](TestConstraint& r) { CodeOnly(r, 209, kSite); },
       [](Answers& a) { a.jobStatus = 4; }, false},
      {"an untracked pending download ends when they are available", [](TestConstraint& r) { CodeOnly(r, 209, kSite); },
       [](Answers& a) { a.available = true; }, false},
      {"an untracked pending download ends on a no-space entry", [](TestConstraint& r) { CodeOnly(r, 209, kSite); },
       [](Answers& a) {
         a.pending = true;
         a.pendingStatus = 11;
       },
       false},
      {"a restart still awaited holds", [](TestConstraint& r) { CodeOnly(r, 211); }, Nothing, true},
      {"a login not awaited ends", [](TestConstraint& r) { CodeOnly(r, 212); }, Nothing, false},
      {"a missing action site holds", [](TestConstraint& r) { CodeOnly(r, 235, "OtherSite"); }, Nothing, true},
      {"an action site that came ends", [](TestConstraint& r) { CodeOnly(r, 235, "ActionSite"); }, Nothing, false},
      {"a transcoding failure always holds", [](TestConstraint& r) { CodeOnly(r, 237); }, Nothing, true},
      {"an unchanged size limit holds", [](TestConstraint& r) { CodeOnly(r, 241, "1"); }, Nothing, true},
      {"a changed size limit ends", [](TestConstraint& r) { CodeOnly(r, 241, "1"); },
       [](Answers& a) { a.sizeLimit = "2"; }, false},
      {"a preferred relay ends the size limit", [](TestConstraint& r) { CodeOnly(r, 241, "1"); },
       [](Answers& a) { a.preferred = true; }, false},
      {"no space holds while unavailable", [](TestConstraint& r) { CodeOnly(r, 247, kSite); }, Nothing, true},
      {"no space ends once available", [](TestConstraint& r) { CodeOnly(r, 247, kSite); },
       [](Answers& a) { a.available = true; }, false},
      {"an exception while testing ends", [](TestConstraint& r) { r.SetConstraint(9, 2, kSite, "false"); },
       [](Answers& a) { a.throws = true; }, false},
  };
}

class Recheck : public zln_test::ContentStoreFolder, public ::testing::WithParamInterface<Case> {
 protected:
  void SetUp() override {
    ContentStoreFolder::SetUp();
    m_location = &NewLocation(NewFile("actions"), 0, 10, 9);
  }
  MessageLocation* m_location = nullptr;
};

TEST_P(Recheck, AnswersWhetherTheReasonStillHolds) {
  Case const& c = GetParam();
  {
    NotationReference notation(*m_location);
    notation.Mutable().Action().StateFlags = ActionState::kRestartPending;
  }
  TestConstraint record;
  c.record(record);
  Answers answers;
  c.answers(answers);
  NotationReference notation(*m_location);
  EXPECT_EQ(record.ConstraintNotChanged(notation, 3, {}, answers), c.unchanged);
  EXPECT_EQ(record.Tested(), c.unchanged);
  if (!c.unchanged) {
    EXPECT_EQ(record.code, 0u);
    EXPECT_FALSE(record.isSet);
    EXPECT_EQ(Text(record.siteText), "");
  }
}

INSTANTIATE_TEST_SUITE_P(Table, Recheck, ::testing::ValuesIn(Cases()));

TEST(TestConstraintRecord, SettersStartFromAResetRecord) {
  TestConstraint record;
  record.groupActivation = std::make_unique<GroupActivationConstraint>();
  record.remoteConsoles = 3;
  record.trackStatus = true;
  record.notBefore = Instant(77);
  record.downloadStatus = 11;
  record.SetActivateWhenConstraint(5, 1, kSite, "1 = 2", "12");
  EXPECT_EQ(record.actionId, 5u);
  EXPECT_EQ(record.code, 1u);
  EXPECT_TRUE(record.isSet);
  EXPECT_TRUE(record.activateWhen);
  EXPECT_EQ(record.originId, 12u);
  EXPECT_EQ(Text(record.siteText), kSite);
  EXPECT_EQ(Text(record.clause), "1 = 2");
  EXPECT_EQ(record.groupActivation, nullptr);
  EXPECT_EQ(record.remoteConsoles, 0u);
  EXPECT_FALSE(record.trackStatus);
  // The two fields only their own records set are kept.
  EXPECT_EQ(record.notBefore, Instant(77));
  EXPECT_EQ(record.downloadStatus, 11u);

  record.SetActivateWhenConstraint(5, 1, kSite, "1 = 2", "12a");
  EXPECT_EQ(record.originId, 0u);
  record.SetConstraint(6, 7, kSite, "false");
  EXPECT_FALSE(record.activateWhen);
  EXPECT_EQ(record.code, 7u);
}

class GroupRecheck : public zln_test::ContentStoreFolder {
 protected:
  void SetUp() override {
    ContentStoreFolder::SetUp();
    m_location = &NewLocation(NewFile("actions"), 0, 10, 9);
    record.Reset();
    record.actionId = 9;
    record.code = 1;
    record.groupActivation = std::make_unique<GroupActivationConstraint>();
  }
  bool Recheck() {
    NotationReference notation(*m_location);
    return record.ConstraintNotChanged(notation, 20, {}, answers);
  }
  MessageLocation* m_location = nullptr;
  TestConstraint record;
  Answers answers;
};

TEST_F(GroupRecheck, EveryEntryIsTestedAtItsOwnIndexAndOriginUntilOneEnds) {
  record.groupActivation->AddSubAction(31, 1, kSite, "a");
  record.groupActivation->AddSubAction(32, 2, kSite, "b");
  record.groupActivation->AddSubAction(33, 3, kSite, "a");
  EXPECT_TRUE(Recheck());
  EXPECT_EQ(answers.asked, (std::vector<std::string>{std::string(kSite) + "|a|31|21", std::string(kSite) + "|b|32|22",
                                                     std::string(kSite) + "|a|33|23"}));
  answers.asked.clear();
  answers.trueClause = "b";
  EXPECT_FALSE(Recheck());
  EXPECT_EQ(answers.asked.size(), 2u);
  EXPECT_EQ(record.groupActivation, nullptr);
}

TEST_F(GroupRecheck, AnActivateWhenClauseIsReTestedWithItsOriginAtTheGivenIndex) {
  record.SetActivateWhenConstraint(9, 3, kSite, "false", "44");
  EXPECT_TRUE(Recheck());
  EXPECT_EQ(answers.asked, std::vector<std::string>{std::string(kSite) + "|false|44|20"});
}

TEST_F(GroupRecheck, AnEntryWhoseSiteWentEndsIt) {
  record.groupActivation->AddSubAction(31, 1, kSite, "a");
  record.groupActivation->AddSubAction(32, 2, "http://gone", "a");
  EXPECT_FALSE(Recheck());
}

TEST_F(GroupRecheck, AnEmptyGroupRecordHolds) { EXPECT_TRUE(Recheck()); }

TEST_F(GroupRecheck, ACodeOneRecordWithoutEntriesOrClauseEnds) {
  record.groupActivation.reset();
  EXPECT_FALSE(Recheck());
}

TEST_F(GroupRecheck, ATrackedStatusAskedWithItsPeerRefreshedFirst) {
  record.Reset();
  record.code = 209;
  record.siteText = CopiedUString<UTF8>(UTF8Ref(kSite));
  record.trackStatus = true;
  record.downloadStatus = 6;
  answers.jobStatus = 6;
  EXPECT_TRUE(Recheck());
  EXPECT_EQ(answers.peerRefreshes, 1);
  EXPECT_FALSE(answers.lastIgnore);
  record.downloadStatus = 0;
  answers.jobStatus = 0;
  EXPECT_TRUE(Recheck());
  EXPECT_EQ(answers.peerRefreshes, 1);
  // Untracked, the status is asked ignoring the retry wait.
  record.trackStatus = false;
  answers.jobStatus = 5;
  EXPECT_TRUE(Recheck());
  EXPECT_TRUE(answers.lastIgnore);
}

TEST_F(GroupRecheck, ANoSpaceEntryIsKeptInTheRecord) {
  record.Reset();
  record.code = 209;
  record.siteText = CopiedUString<UTF8>(UTF8Ref(kSite));
  answers.pending = true;
  answers.pendingStatus = 11;
  EXPECT_FALSE(Recheck());
  EXPECT_EQ(record.downloadStatus, 11u);
}

}  // namespace

}  // namespace test_constraint_test
