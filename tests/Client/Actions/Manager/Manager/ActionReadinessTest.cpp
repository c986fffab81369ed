// Whether a single relevant action may start now, over action messages read by the real content
// store: the reason recorded for each kind of wait (its constraint state and its cache record),
// the cache record's re-test without the message being read, the action lock and its exemptions,
// pending offers and the offer retry rule, and the timed record.

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "Client/Actions/Scripts/GroupHeaders/GroupActivationConstraint.h"
#include "Client/Evaluation/ContentStore/MessageLocation.h"
#include "Core/Parsing/TimeText.h"
#include "tests/Client/Actions/Manager/Manager/ReadinessFixture.h"

namespace action_readiness_test {

namespace {

using readiness::ActionSpec;
using readiness::ActionMessage;
using readiness::DigestFile;
using readiness::Text;
using Options = MacintoshPlatform::OptionsManager;

constexpr std::uint16_t kRestart = ActionState::kRestartPending;
constexpr std::uint16_t kLogin = ActionState::kLoginPending;

// The engine's "now" as the text of a time literal, shifted by that many minutes.
std::string TimeLiteral(std::int64_t minutes) {
  Instant const at(Instant::Now().Microseconds() + minutes * 60'000'000);
  return std::string(TimeToText(at, TimeZone::Local()).Content().AsStringView());
}

class SingleActions : public readiness::ReadinessFolder {
 protected:
  void LockComputer() { Options::SetActionLockExpireDate(Instant(0), Instant(0)); }
};

struct StateCase {
  char const* name;
  ActionSpec spec;
  std::uint16_t flags;  // notation state flags set before
  bool result;
  std::uint16_t state;  // 256 + code, or 0
  std::uint32_t recordCode;
  bool recordSite;  // the record names the action's site
};

void PrintTo(StateCase const& c, std::ostream* out) { *out << c.name; }

ActionSpec With(std::vector<std::string> fields, std::string script = "// nothing\r\n",
                std::string type = "application/x-corvane-windows-shell") {
  ActionSpec spec;
  spec.fields = std::move(fields);
  spec.script = std::move(script);
  spec.type = std::move(type);
  return spec;
}

std::vector<StateCase> StateCases() {
  ActionSpec noSite = With({});
  noSite.siteField = false;
  noSite.fields = {"site-context: http://relay.example/cgi-bin/nowhere"};
  ActionSpec badContext = With({"corvane-context: 12a"});
  badContext.contextField = false;
  return {
      {"a plain action with nothing to wait for starts", With({}), 0, true, 0, 0, false},
      {"waiting for a restart", With({}), kRestart, false, 256 + 211, 211, false},
      {"waiting for a login", With({}), kLogin, false, 256 + 212, 212, false},
      {"a content message id that is no number", badContext, 0, false, 256 + 201, 0, false},
      {"a site nobody knows", noSite, 0, false, 256 + 202, 202, true},
      {"an empty script", With({}, ""), 0, false, 256 + 204, 0, false},
      {"a script of type text/plain", With({}, "words\r\n", "text/plain"), 0, false, 256 + 205, 0, false},
      {"an activate-when that is false", With({"activate-when: false"}), 0, false, 256 + 1, 1, true},
      {"the second activate-when false", With({"activate-when: true", "activate-when: 1 = 2"}), 0, false, 256 + 2, 2,
       true},
  };
}

class StateTable : public SingleActions, public ::testing::WithParamInterface<StateCase> {};

TEST_P(StateTable, RecordsTheReasonInTheDataAndTheCache) {
  StateCase const& c = GetParam();
  PublishActions({c.spec});
  if (c.flags != 0) SetStateFlags(100, c.flags);
  ActionData data;
  EXPECT_EQ(Evaluate(100, data), c.result);
  EXPECT_EQ(data.ConstraintState(), c.state);
  TestConstraint const& record = ItemOf(100).constraint;
  EXPECT_EQ(record.code, c.recordCode);
  if (c.recordCode != 0) EXPECT_EQ(record.actionId, 100u);
  EXPECT_EQ(Text(record.siteText), c.recordSite ? Text(data.siteContext) : std::string());
}

// Taking asks through its readiness port and gets the same verdicts.
TEST_P(StateTable, TakingsReadinessPortGivesTheSameVerdict) {
  StateCase const& c = GetParam();
  PublishActions({c.spec});
  if (c.flags != 0) SetStateFlags(100, c.flags);
  ActionData data;
  ManagerActionReadiness readiness(manager);
  EXPECT_EQ(readiness.EvaluateActionState(IndexOf(100), LocationOf(100), nullptr, data, false, &ItemOf(100), false,
                                          false, false),
            c.result);
  EXPECT_EQ(data.ConstraintState(), c.state);
  EXPECT_EQ(ItemOf(100).constraint.code, c.recordCode);
}

INSTANTIATE_TEST_SUITE_P(Table, StateTable, ::testing::ValuesIn(StateCases()));

TEST_F(SingleActions, ARestartFlagIsRecordedBeforeTheMessageIsReadAndKeepsTheActionSkipped) {
  // The message is no action at all: reading it would give no state.
  Publish(DigestFile({ActionMessage({"X-Corvane-Id: 100"}, {zln_test::MimePart({"Content-Type: text/html"}, "x")})}));
  SetStateFlags(100, kRestart);
  ActionData data;
  EXPECT_FALSE(Evaluate(100, data));
  EXPECT_EQ(data.ConstraintState(), 256 + 211);
  EXPECT_TRUE(Unchanged(100));
  EXPECT_TRUE(Unchanged(100));
  SetStateFlags(100, 0);
  EXPECT_FALSE(Unchanged(100));
  EXPECT_FALSE(ItemOf(100).constraint.Tested());
}

TEST_F(SingleActions, AFalseActivationIsReTestedWithoutTheMessageUntilItTurnsTrue) {
  std::string const clause = "now > (\"" + TimeLiteral(5) + "\" as time)";
  PublishActions({With({"activate-when: " + clause})});
  ActionData data;
  EXPECT_FALSE(Evaluate(100, data));
  EXPECT_EQ(data.ConstraintState(), 256 + 1);
  TestConstraint const& record = ItemOf(100).constraint;
  EXPECT_TRUE(record.activateWhen);
  EXPECT_TRUE(record.isSet);
  EXPECT_EQ(Text(record.clause), clause);
  EXPECT_EQ(record.originId, 12u);
  // The message file goes: a re-test that read it would fail.
  std::filesystem::remove(std::string(AsStringView(LocationOf(100).File()->Location().Path())));
  EXPECT_TRUE(Unchanged(100));
  readiness::ClockShift() = 6 * 60'000'000LL;
  EXPECT_FALSE(Unchanged(100));
  EXPECT_FALSE(ItemOf(100).constraint.Tested());
  EXPECT_EQ(Text(ItemOf(100).constraint.clause), "");
}

struct LockCase {
  char const* name;
  char const* exempt;  // null: no field
  bool omitSite;       // the lock leaves the action's site out
  std::string script;
  bool locked;
};

void PrintTo(LockCase const& c, std::ostream* out) { *out << c.name; }

class LockTable : public SingleActions, public ::testing::WithParamInterface<LockCase> {};

TEST_P(LockTable, AppliesTheComputerAndSiteLocksByTheExemption) {
  LockCase const& c = GetParam();
  ActionSpec spec = With({}, c.script);
  if (c.exempt != nullptr) spec.fields.push_back(std::string("locking-exempt: ") + c.exempt);
  PublishActions({spec});
  LockComputer();
  if (c.omitSite) Options::SetActionLockOmitSite(SiteURL(m_contentSite));
  ActionData data;
  EXPECT_EQ(Evaluate(100, data), !c.locked);
  EXPECT_EQ(data.ConstraintState(), c.locked ? 256 + 203 : 0);
  if (!c.locked) return;
  // The record names the action's site: while that site's lock holds the action is passed
  // over; a lock that leaves the site out is looked at again.
  EXPECT_EQ(ItemOf(100).constraint.code, 203u);
  EXPECT_EQ(Unchanged(100), !c.omitSite);
}

std::string const kPlain = "run \"/usr/bin/true\"\r\n";

INSTANTIATE_TEST_SUITE_P(
    Table, LockTable,
    ::testing::Values(LockCase{"exempt 0 meets the site lock", "0", false, kPlain, true},
                      LockCase{"exempt 0 meets the computer lock alone", "0", true, kPlain, true},
                      LockCase{"exempt 1 passes both", "1", false, kPlain, false},
                      LockCase{"exempt 1 passes the computer lock", "1", true, kPlain, false},
                      LockCase{"no exemption meets the site lock", nullptr, false, kPlain, true},
                      LockCase{"an empty exemption meets the site lock", "", false, kPlain, true},
                      LockCase{"no exemption knows no computer lock", nullptr, true, kPlain, false},
                      LockCase{"a lone unlock passes the site lock", nullptr, false, "action unlock\r\n", false},
                      LockCase{"an unlock under exempt 0 meets the computer lock", "0", true, "action unlock\r\n", true},
                      LockCase{"a run inside a false branch is still refused", nullptr, false,
                               "if {false}\r\nrun \"/bin/true\"\r\nendif\r\naction unlock\r\n", true}));

TEST_F(SingleActions, WithoutALockNothingHoldsTheAction) {
  PublishActions({With({"locking-exempt: 0"})});
  ActionData data;
  EXPECT_TRUE(Evaluate(100, data));
  EXPECT_EQ(data.ConstraintState(), 0);
}

TEST_F(SingleActions, TheTimedRecordHoldsForTenMinutes) {
  PublishActions({With({})});
  ActionData data;
  data.SetConstraintState(231);
  data.siteContext = CopiedUString<UTF8>(UTF8Ref(SiteURL(m_contentSite)));
  data.site = m_contentSite;
  RelevantActionItem& item = ItemOf(100);
  SetupTimedConstraint(manager, &item.constraint, 100, data);
  EXPECT_EQ(item.constraint.code, 231u);
  EXPECT_EQ(downloads.clearedFailures, std::vector<std::uint64_t>{100});
  for (std::int64_t const minutes : {0, 5, 9}) {
    readiness::ClockShift() = minutes * 60'000'000;
    EXPECT_TRUE(Unchanged(100)) << minutes;
  }
  readiness::ClockShift() = 11 * 60'000'000LL;
  EXPECT_FALSE(Unchanged(100));
  // A clock moved back by more than ten minutes ends it too.
  SetupTimedConstraint(manager, &item.constraint, 100, data);
  readiness::ClockShift() = -11 * 60'000'000LL;
  EXPECT_FALSE(Unchanged(100));
}

// ---- Actions with group headers

class HeaderedActions : public SingleActions {
 protected:
  // Publishes the action with the group headers and marks it as carrying them.
  std::unique_ptr<ActionGroupHeaderSet> PublishWithHeaders(std::vector<std::string> outer, bool offer = false,
                                                           std::vector<std::string> fields = {}) {
    ActionSpec spec = With(std::move(fields));
    spec.outer = std::move(outer);
    if (offer) spec.outer.push_back("x-offer: 1");
    PublishActions({spec});
    LocationOf(100).SetActionContent70(true);
    return HeadersOf(100);
  }
};

TEST_F(HeaderedActions, AFailedActivationHeaderMakesAnActivateWhenRecord) {
  auto headers = PublishWithHeaders({"action-activation-constraint: 1 = 2"});
  ActionData data;
  EXPECT_FALSE(Evaluate(100, data, headers.get()));
  EXPECT_EQ(data.ConstraintState(), 256 + 1);
  TestConstraint const& record = ItemOf(100).constraint;
  EXPECT_TRUE(record.activateWhen);
  EXPECT_EQ(Text(record.clause), "1 = 2");
  EXPECT_EQ(record.originId, 12u);
  EXPECT_TRUE(Unchanged(100));
}

TEST_F(HeaderedActions, APendingOfferIsPresentedWithoutItsConstraintsUnlessAsked) {
  // A pending offer is presented from its group headers: their user-interface field holds over
  // the action's own.
  auto headers = PublishWithHeaders({"action-activation-constraint: 1 = 2", "action-ui-1: 1,0,0",
                                     "action-ui-name: Offered", "offer-ui-category: Tools", "offer-announce: 1"},
                                    true, {"action-ui-1: 0,0,0"});
  ActionData data;
  EXPECT_TRUE(Evaluate(100, data, headers.get(), true));
  EXPECT_EQ(data.ConstraintState(), 256 + 0);
  EXPECT_EQ(Text(data.uiName), "Offered");
  EXPECT_EQ(Text(data.offerCategory), "Tools");
  EXPECT_TRUE(data.offerAnnounce);
  EXPECT_TRUE(data.uiSettingsRead);
  EXPECT_TRUE(data.uiRequireUser);
  EXPECT_FALSE(ItemOf(100).constraint.Tested());

  SetBoolean(BooleanOptionId::ZLNClient_ActionManager_PresentOfferAfterAllConstraints, true);
  ActionData asked;
  EXPECT_FALSE(Evaluate(100, asked, headers.get(), true));
  EXPECT_EQ(asked.ConstraintState(), 256 + 1);
}

TEST_F(HeaderedActions, TheOfferRetryRuleStopsUnlessARetryWasRequested) {
  auto headers = PublishWithHeaders({"action-try-limit: 1"}, true);
  offers.ozkV3 = true;
  readiness::CurrentActionData().activeCount = 1;
  readiness::CurrentActionData().firstActiveCount = 1;
  ActionData data;
  EXPECT_FALSE(Evaluate(100, data, headers.get()));
  EXPECT_EQ(data.ConstraintState(), 256 + 6);
  EXPECT_EQ(ItemOf(100).constraint.code, 6u);
  EXPECT_FALSE(ItemOf(100).constraint.isSet);

  // A retry the user asked for goes on past the rule; the try limit still passes, so the action
  // goes on with code 6 recorded.
  SetStateFlags(100, 0x8000);
  ActionData retried;
  EXPECT_TRUE(Evaluate(100, retried, headers.get()));
  EXPECT_EQ(retried.ConstraintState(), 256 + 6);

  // Without the offer manager's third mode the ordinary retry tests run instead.
  offers.ozkV3 = false;
  SetStateFlags(100, 0);
  ActionData ordinary;
  EXPECT_TRUE(Evaluate(100, ordinary, headers.get()));
  EXPECT_EQ(ordinary.ConstraintState(), 0);
}

TEST_F(HeaderedActions, TheTryLimitHoldsAnActionThatNeverRan) {
  auto headers = PublishWithHeaders({"action-try-limit: 1"});
  readiness::CurrentActionData().activeCount = 0;
  readiness::CurrentActionData().firstActiveCount = 1;
  ActionData data;
  EXPECT_FALSE(Evaluate(100, data, headers.get()));
  EXPECT_EQ(data.ConstraintState(), 256 + 7);
  EXPECT_TRUE(ItemOf(100).constraint.isSet);
  EXPECT_TRUE(Unchanged(100));
  readiness::CurrentActionData().firstActiveCount = 0;
  EXPECT_FALSE(Unchanged(100));
}

struct ExemptCase {
  char const* header;  // null: none
  bool held;
};

void PrintTo(ExemptCase const& c, std::ostream* out) { *out << (c.header != nullptr ? c.header : "no header"); }

class LockClause : public HeaderedActions, public ::testing::WithParamInterface<ExemptCase> {};

TEST_P(LockClause, IsAskedOnlyForExemptionsOtherThanOne) {
  std::vector<std::string> outer;
  if (GetParam().header != nullptr) outer.push_back(GetParam().header);
  auto headers = PublishWithHeaders(outer);
  ActionData data;
  // This program's context knows no lock state: the clause fails as an evaluation error does.
  EXPECT_EQ(Evaluate(100, data, headers.get()), !GetParam().held);
  EXPECT_EQ(data.ConstraintState(), GetParam().held ? 256 + 9 : 0);
  if (GetParam().held) EXPECT_EQ(ItemOf(100).constraint.code, 9u);
}

INSTANTIATE_TEST_SUITE_P(Table, LockClause,
                         ::testing::Values(ExemptCase{"locking-exempt: 0", true}, ExemptCase{"locking-exempt: 2", true},
                                           ExemptCase{"locking-exempt: 1", false}, ExemptCase{nullptr, false}));

TEST_F(HeaderedActions, TheHeaderSetIsCopiedIntoTheData) {
  auto headers = PublishWithHeaders({"action-ui-message-title: From the headers", "action-ui-name: Patcher",
                                     "action-active-user-requirement: RequireUser", "action-ui-1: 1,0,0",
                                     "trivial-action: 1", "action-tag: one", "action-tag: two"});
  ActionData data;
  data.userRequirementRequireUser = false;
  // A user is required and nobody is logged in, but the action has a user interface.
  EXPECT_TRUE(Evaluate(100, data, headers.get()));
  EXPECT_EQ(Text(data.uiMessageTitle), "From the headers");
  EXPECT_EQ(Text(data.uiName), "Patcher");
  EXPECT_TRUE(data.userRequirementRequireUser);
  EXPECT_FALSE(data.userRequirementNone);
  EXPECT_TRUE(data.trivial);
  EXPECT_TRUE(data.uiSettingsRead);
  EXPECT_TRUE(data.uiRequireUser);
  EXPECT_EQ(data.actionTags, (std::vector<std::string>{"one", "two"}));
}

TEST_F(HeaderedActions, AReadOnlyEvaluationReadsWithoutTesting) {
  auto headers = PublishWithHeaders({"action-activation-constraint: 1 = 2"});
  SetStateFlags(100, kRestart);
  ActionData data;
  RelevantActionItem& item = ItemOf(100);
  EXPECT_TRUE(EvaluateActionState(manager, IndexOf(100), LocationOf(100), headers.get(), data, true, &item, false,
                                  false, false));
  EXPECT_EQ(data.ConstraintState(), 0);
  EXPECT_FALSE(item.constraint.Tested());
}

}  // namespace

}  // namespace action_readiness_test
