// Multiple-action groups read by the real content store: the walk to the next sub-action that may
// run, the group record kept when every activation fails and its re-test, the record left out
// when the activations hold too many distinct clauses, a sub-action that carries no script type,
// and a member whose content message id is no number.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Client/Actions/Scripts/ActionSyntaxErrors.h"
#include "Client/Actions/Scripts/Running/ActiveAction.h"
#include "Client/Evaluation/ContentStore/MessageFile.h"
#include "Client/Evaluation/ContentStore/MessageFileError.h"
#include "Client/Settings/Storage/StoragePath.h"
#include "Core/Parsing/TimeText.h"
#include "tests/Client/Actions/Manager/Manager/ReadinessFixture.h"

namespace group_readiness_test {

namespace {

using readiness::ActionSpec;
using readiness::DigestFile;
using readiness::Text;

constexpr std::uint64_t kGroup = 500;

std::string TimeLiteral(std::int64_t minutes) {
  Instant const at(Instant::Now().Microseconds() + minutes * 60'000'000);
  return std::string(TimeToText(at, TimeZone::Local()).Content().AsStringView());
}

ActionSpec Member(std::uint64_t id, std::vector<std::string> fields, std::string type =
                                                                         "application/x-corvane-windows-shell") {
  ActionSpec spec;
  spec.id = id;
  spec.fields = std::move(fields);
  spec.type = std::move(type);
  spec.script = "run \"/usr/bin/true\"\r\n";
  return spec;
}

class Groups : public readiness::ReadinessFolder {
 protected:
  void PublishGroup(std::vector<ActionSpec> const& members, std::vector<std::string> headers = {},
                    bool sign = false) {
    std::vector<std::string> parts;
    for (ActionSpec const& member : members) parts.push_back(ActionText(member));
    headers.insert(headers.begin(), {"X-Corvane-Id: " + std::to_string(kGroup), "Subject: the group",
                                     "x-action-component-type: Group Header"});
    std::string const file = DigestFile({zln_test::MultipartPart("multipart/digest", "group-boundary", headers, parts)});
    Publish(sign ? Signed(file) : file);
    // A group turns relevant only once the background evaluation has found its sub-actions
    // applicable; here it has been relevant before.
    LocationOf(kGroup).SetRelevant(true, IndexOf(kGroup), 0);
    m_headers = HeadersOf(kGroup);
  }
  struct Walk {
    bool ready = false;
    unsigned short subAction = 0;
    bool finished = false;
    bool firstRun = false;
    unsigned int subIndex = 0;
    unsigned long long subId = 0;
  };
  Walk EvaluateGroup(ActionData& data, bool preCache = false, bool continueWhenDiskLimited = false,
                     bool readOnly = false) {
    Walk walk;
    CopiedUString<UTF8> subject;
    RelevantActionItem& item = ItemOf(kGroup);
    walk.ready = EvaluateMultiActionState(manager, IndexOf(kGroup), LocationOf(kGroup), *m_headers, data, readOnly,
                                          walk.subAction, walk.finished, walk.firstRun, walk.subIndex, walk.subId,
                                          &item, false, preCache, continueWhenDiskLimited, subject);
    return walk;
  }
  std::unique_ptr<ActionGroupHeaderSet> m_headers;
};

// Taking asks through its readiness port: the same walk, its outputs in the group record.
TEST_F(Groups, TakingsReadinessPortAnswersWithTheWalk) {
  PublishGroup({Member(501, {"activate-when: 1 = 2"}), Member(502, {})});
  ActionData data;
  ManagerActionReadiness readiness(manager);
  GroupReadiness group;
  group.subActionNumber = 7;
  group.groupFinished = true;
  EXPECT_TRUE(readiness.EvaluateMultiActionState(IndexOf(kGroup), LocationOf(kGroup), *m_headers, data, false, group,
                                                 &ItemOf(kGroup), false, false, false));
  EXPECT_EQ(group.subActionNumber, 1u);
  EXPECT_EQ(group.runningId, 502u);
  EXPECT_EQ(group.runningIndex, IndexOf(502));
  EXPECT_TRUE(group.firstRun);
  EXPECT_FALSE(group.groupFinished);
  EXPECT_EQ(Text(data.corvaneContext), "12");
}

TEST_F(Groups, TheWalkStopsAtTheFirstSubActionThatMayRun) {
  PublishGroup({Member(501, {"activate-when: 1 = 2"}), Member(502, {})});
  ActionData data;
  data.uiSettingsRead = true;
  Walk const walk = EvaluateGroup(data);
  EXPECT_TRUE(walk.ready);
  EXPECT_TRUE(walk.firstRun);
  EXPECT_FALSE(walk.finished);
  EXPECT_EQ(walk.subAction, 1);
  EXPECT_EQ(walk.subId, 502u);
  EXPECT_EQ(walk.subIndex, IndexOf(502));
  EXPECT_EQ(data.ConstraintState(), 0);
  EXPECT_FALSE(data.uiSettingsRead);
  EXPECT_EQ(Text(data.corvaneContext), "12");
  EXPECT_EQ(data.script, "run \"/usr/bin/true\"\r\n");
  NotationReference group(LocationOf(kGroup));
  EXPECT_EQ(group->Action().ActiveLineNumber, 2);
  NotationReference skipped(LocationOf(501));
  EXPECT_NE(skipped->Action().StateFlags & ActionState::kWaiting, 0);
  EXPECT_EQ(skipped->Action().Status, 1);
}

// A group's run from its first member to its end, the group's notation written between the
// walks as taking a member and its completion write it: the activation clears the stored
// position, the taking sets the counter to the member's number plus one and the completion
// raises it by one. Each walk goes on with the next member, and after the last the group is
// finished.
TEST_F(Groups, EachWalkOfARunGoesOnWithTheMemberAfterTheOneThatFinished) {
  PublishGroup({Member(501, {}), Member(502, {}), Member(503, {})});
  for (unsigned short number = 0; number < 3; ++number) {
    SCOPED_TRACE(number);
    ActionData data;
    Walk const walk = EvaluateGroup(data);
    ASSERT_TRUE(walk.ready);
    EXPECT_FALSE(walk.finished);
    EXPECT_EQ(walk.firstRun, number == 0);
    EXPECT_EQ(walk.subAction, number);
    EXPECT_EQ(walk.subId, 501u + number);
    NotationReference group(LocationOf(kGroup));
    EXPECT_EQ(group->Action().ActiveLineNumber, number + 1);
    ActionState& state = group.Mutable().Action();
    if (walk.firstRun) state.SetGroupActive();
    state.LastActiveLineNumber = std::int16_t(number + 1);
    state.LastActiveLineNumber = std::int16_t(state.LastActiveLineNumber + 1);
  }
  ActionData data;
  Walk const walk = EvaluateGroup(data);
  EXPECT_FALSE(walk.ready);
  EXPECT_TRUE(walk.finished);
  EXPECT_FALSE(walk.firstRun);
}

TEST_F(Groups, FiveFalseActivationsMakeAGroupRecordThatEndsWhenOneTurnsTrue) {
  std::string const later = "now > (\"" + TimeLiteral(5) + "\" as time)";
  PublishGroup({Member(501, {"activate-when: 1 = 2"}), Member(502, {"activate-when: 1 = 2"}),
                Member(503, {"activate-when: " + later}), Member(504, {"activate-when: 1 = 2"}),
                Member(505, {"activate-when: 1 = 2"})});
  ActionData data;
  Walk const walk = EvaluateGroup(data);
  EXPECT_FALSE(walk.ready);
  EXPECT_FALSE(walk.finished);
  EXPECT_EQ(data.ConstraintState(), 256 + 1);
  TestConstraint const& record = ItemOf(kGroup).constraint;
  EXPECT_EQ(record.code, 1u);
  ASSERT_NE(record.groupActivation, nullptr);
  ASSERT_EQ(record.groupActivation->Count(), 5u);
  EXPECT_EQ(record.groupActivation->relevanceExpressions.size(), 2u);
  for (std::uint32_t i = 0; i < 5; ++i) {
    EXPECT_EQ(record.groupActivation->GetSubActionOffset(i), IndexOf(501 + i) - IndexOf(kGroup));
    EXPECT_EQ(record.groupActivation->GetCorvaneContext(i), 12u);
    EXPECT_EQ(record.groupActivation->GetSiteContext(i), SiteURL(m_contentSite));
  }
  EXPECT_TRUE(Unchanged(kGroup));
  readiness::ClockShift() = 6 * 60'000'000LL;
  EXPECT_FALSE(Unchanged(kGroup));
  EXPECT_EQ(ItemOf(kGroup).constraint.groupActivation, nullptr);
}

TEST_F(Groups, ElevenDistinctClausesKeepNoRecord) {
  std::vector<ActionSpec> members;
  for (int i = 0; i < 11; ++i) members.push_back(Member(501 + i, {"activate-when: 1 = " + std::to_string(i + 2)}));
  PublishGroup(members);
  ActionData data;
  EXPECT_FALSE(EvaluateGroup(data).ready);
  EXPECT_EQ(data.ConstraintState(), 256 + 1);
  EXPECT_FALSE(ItemOf(kGroup).constraint.Tested());
  EXPECT_FALSE(Unchanged(kGroup));
}

TEST_F(Groups, AGroupWithEveryMemberDoneIsFinished) {
  PublishGroup({Member(501, {}), Member(502, {})});
  {
    NotationReference group(LocationOf(kGroup));
    // Running: both sub-actions have finished.
    group.Mutable().Action().ActiveCount = 1;
    group.Mutable().Action().LastActiveLineNumber = 2;
    group.Mutable().Action().ActiveLineNumber = 3;
  }
  ActionData data;
  Walk const walk = EvaluateGroup(data);
  EXPECT_FALSE(walk.ready);
  EXPECT_TRUE(walk.finished);
  EXPECT_FALSE(walk.firstRun);
}

TEST_F(Groups, UnderTheLockAGroupRunPastItsLastMemberIsFinished) {
  PublishGroup({Member(501, {}), Member(502, {})}, {"locking-exempt: 0"});
  MacintoshPlatform::OptionsManager::SetActionLockExpireDate(Instant(0), Instant(0));
  {
    NotationReference group(LocationOf(kGroup));
    group.Mutable().Action().ActiveCount = 1;
    group.Mutable().Action().LastActiveLineNumber = 2;
    group.Mutable().Action().ActiveLineNumber = 3;
  }
  ActionData done;
  Walk const walk = EvaluateGroup(done);
  EXPECT_TRUE(walk.finished);
  EXPECT_EQ(done.ConstraintState(), 0);
  // With a member still to run, the lock holds the group.
  {
    NotationReference group(LocationOf(kGroup));
    group.Mutable().Action().ActiveLineNumber = 2;
  }
  ActionData held;
  Walk const locked = EvaluateGroup(held);
  EXPECT_FALSE(locked.finished);
  EXPECT_EQ(held.ConstraintState(), 256 + 203);
  EXPECT_EQ(ItemOf(kGroup).constraint.code, 203u);
}

TEST_F(Groups, AGroupWaitingForARestartIsRecordedOnItsFirstRun) {
  PublishGroup({Member(501, {})});
  {
    NotationReference group(LocationOf(kGroup));
    group.Mutable().Action().StateFlags = ActionState::kRestartPending;
  }
  ActionData data;
  EXPECT_FALSE(EvaluateGroup(data).ready);
  EXPECT_EQ(data.ConstraintState(), 256 + 211);
  EXPECT_EQ(ItemOf(kGroup).constraint.code, 211u);
}

TEST_F(Groups, TheGroupConstraintsRunOnTheFirstRun) {
  PublishGroup({Member(501, {})}, {"action-activation-constraint: 1 = 2"});
  ActionData data;
  EXPECT_FALSE(EvaluateGroup(data).ready);
  EXPECT_EQ(data.ConstraintState(), 256 + 1);
  TestConstraint const& record = ItemOf(kGroup).constraint;
  EXPECT_TRUE(record.isSet);
  EXPECT_FALSE(record.activateWhen);
  EXPECT_EQ(Text(record.siteText), SiteURL(m_actionSite));
  EXPECT_TRUE(Unchanged(kGroup));
}

TEST_F(Groups, AReadOnlyEvaluationCopiesTheUserRequirement) {
  PublishGroup({Member(501, {})}, {"action-active-user-requirement: RequireUser"});
  ActionData data;
  EXPECT_TRUE(EvaluateGroup(data, false, false, true).ready);
  EXPECT_FALSE(data.userRequirementNone);
  EXPECT_TRUE(data.userRequirementRequireUser);
  m_headers->activeUserRequirement = "None";
  ActionData none;
  EXPECT_TRUE(EvaluateGroup(none, false, false, true).ready);
  EXPECT_TRUE(none.userRequirementNone);
  EXPECT_FALSE(none.userRequirementRequireUser);
  m_headers->activeUserRequirement.clear();
  ActionData empty;
  empty.userRequirementRequireUser = true;
  EXPECT_TRUE(EvaluateGroup(empty, false, false, true).ready);
  EXPECT_TRUE(empty.userRequirementNone);
  EXPECT_FALSE(empty.userRequirementRequireUser);
}

TEST_F(Groups, AMissingSubActionFileTakesItOffThePendingListAndPasses) {
  PublishGroup({Member(501, {})});
  PendingList::Add(501, Instant::Now(), TimeInterval(600'000'000), {RelevantDownloadItem{}}, 4);
  // The file is cut short: the sub-action's part can no longer be read.
  std::filesystem::resize_file(std::string(AsStringView(LocationOf(501).File()->Location().Path())), 120);
  bool notRelevant = false;
  EXPECT_THROW(ResampleRelevance(manager, LocationOf(501), IndexOf(501), 501, notRelevant), MessageFileError);
  EXPECT_EQ(PendingList::Head(), nullptr);
}

TEST_F(Groups, AMemberGivesThePostActionTextsTheGroupLeavesEmpty) {
  PublishGroup({Member(501, {"post-action-ui-message-title: From the member", "post-action-ui-message-text: Done"})},
               {"post-action-ui-message-text: From the group"});
  ActionData data;
  EXPECT_TRUE(EvaluateGroup(data).ready);
  EXPECT_EQ(Text(data.postActionMessageTitle), "From the member");
  EXPECT_EQ(Text(data.postActionMessageText), "From the group");
}

TEST_F(Groups, MembersThatCannotRunForOtherReasonsFinishTheGroupWithoutARecord) {
  ActionSpec empty = Member(501, {});
  empty.script = "";
  PublishGroup({empty});
  ActionData data;
  Walk const walk = EvaluateGroup(data);
  EXPECT_FALSE(walk.ready);
  EXPECT_TRUE(walk.finished);
  EXPECT_EQ(data.ConstraintState(), 0);
  EXPECT_FALSE(ItemOf(kGroup).constraint.Tested());
}

TEST_F(Groups, AMemberWaitingForARestartOrALoginRecordsWhich) {
  struct Row {
    std::uint16_t flags;
    bool firstRun;
    std::uint16_t state;
  };
  PublishGroup({Member(501, {})});
  for (Row const& row : {Row{ActionState::kRestartPending, true, 256 + 211}, Row{ActionState::kLoginPending, true, 256 + 212},
                         Row{ActionState::kRestartPending | ActionState::kLoginPending, false, 256 + 211}}) {
    SetStateFlags(501, row.flags);
    ActionData data;
    bool notReady = false;
    bool activationFailed = false;
    CopiedUString<UTF8> subject;
    EXPECT_FALSE(EvaluateSubActionState(manager, row.firstRun, IndexOf(501), IndexOf(kGroup), LocationOf(501), data,
                                        notReady, activationFailed, 0, *m_headers, nullptr, nullptr, subject, false));
    EXPECT_EQ(data.ConstraintState(), row.state) << row.flags;
    EXPECT_FALSE(notReady);
  }
  // A login awaited after the first run holds nothing.
  SetStateFlags(501, ActionState::kLoginPending);
  ActionData later;
  bool notReady = false;
  bool activationFailed = false;
  CopiedUString<UTF8> subject;
  EXPECT_TRUE(EvaluateSubActionState(manager, false, IndexOf(501), IndexOf(kGroup), LocationOf(501), later, notReady,
                                     activationFailed, 0, *m_headers, nullptr, nullptr, subject, false));
}

TEST_F(Groups, AnAnalysisMemberIsNotRelevantAndLeavesThePendingList) {
  std::string const analysis =
      zln_test::MimePart({"Content-Type: application/x-zelnor-itclient-analysis", "X-Corvane-Id: 601"}, "property");
  std::vector<std::string> parts{ActionText(Member(501, {})), analysis};
  Publish(DigestFile({zln_test::MultipartPart("multipart/digest", "group-boundary",
                                              {"X-Corvane-Id: 500", "x-action-component-type: Group Header"}, parts)}));
  LocationOf(kGroup).SetRelevant(true, IndexOf(kGroup), 0);
  PendingList::Add(601, Instant::Now(), TimeInterval(600'000'000), {RelevantDownloadItem{}}, 4);
  bool notRelevant = false;
  EXPECT_FALSE(ResampleRelevance(manager, LocationOf(601), IndexOf(601), 601, notRelevant));
  EXPECT_TRUE(notRelevant);
  EXPECT_EQ(PendingList::Head(), nullptr);
}

TEST_F(Groups, ATextPlainSubActionIsASyntaxError) {
  PublishGroup({Member(501, {}, "text/plain")});
  ActionData data;
  bool notReady = false;
  bool activationFailed = false;
  CopiedUString<UTF8> subject;
  EXPECT_THROW(EvaluateSubActionState(manager, true, IndexOf(501), IndexOf(kGroup), LocationOf(501), data, notReady,
                                      activationFailed, 0, *m_headers, nullptr, nullptr, subject, false),
               ActionSyntaxError);
  EXPECT_EQ(data.ConstraintState(), 256 + 205);
}

TEST_F(Groups, AMemberWhoseContentMessageIdIsNoNumberLeavesThePendingList) {
  PublishGroup({Member(501, {})});
  PendingList::Add(501, Instant::Now(), TimeInterval(600'000'000), {RelevantDownloadItem{}}, 4);
  ActionData data;
  data.corvaneContext = CopiedUString<UTF8>(UTF8Ref("12a"));
  data.site = m_contentSite;
  data.contentType = ActiveAction::ActionScriptType();
  EXPECT_FALSE(ProcessDownloadPrefetch(manager, IndexOf(501), LocationOf(501), data, nullptr, {0, 0}, 0, true, false));
  EXPECT_EQ(data.ConstraintState(), 256 + 201);
  Instant since;
  TimeInterval interval;
  bool triggered = false;
  bool ready = false;
  EXPECT_FALSE(PendingList::InList(501, since, interval, triggered, ready));
  // Without a site: 202.
  ActionData siteless;
  siteless.corvaneContext = CopiedUString<UTF8>(UTF8Ref("12"));
  siteless.contentType = ActiveAction::ActionScriptType();
  EXPECT_FALSE(ProcessDownloadPrefetch(manager, IndexOf(501), LocationOf(501), siteless, nullptr, {0, 0}, 0, true,
                                       false));
  EXPECT_EQ(siteless.ConstraintState(), 256 + 202);
}

TEST_F(Groups, SubActionsAreFoundInOrderInsideTheGroupOnly) {
  PublishGroup({Member(501, {}), Member(502, {}), Member(503, {})});
  AdviceList& list = *m_list;
  EXPECT_EQ(FindSubActionAdviceListIndex(list, IndexOf(kGroup), 0), IndexOf(501));
  EXPECT_EQ(FindSubActionAdviceListIndex(list, IndexOf(kGroup), 2), IndexOf(503));
  EXPECT_EQ(FindSubActionAdviceListIndex(list, IndexOf(kGroup), 3), list.EntryCount());
  EXPECT_EQ(FindSubActionAdviceListIndex(list, IndexOf(503), 0), list.EntryCount());
}

// ---- The pre-cache pass

constexpr char kAbc[] = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";

class PreCacheGroups : public Groups {
 protected:
  void SetUp() override {
    Groups::SetUp();
    MacintoshPlatform::OptionsManager::SetMirrorDownloadUrl("http://relay.example/mirror");
    RelevantDownloadItem needed;
    needed.hash = kAbc;
    downloads.need = {needed};
    downloads.size = 3;
  }
  static ActionSpec Fetching(std::uint64_t id) {
    ActionSpec spec = Member(id, {});
    spec.script = std::string("prefetch a.txt 3 http://relay.example/a.txt sha256:") + kAbc + "\r\nrun \"/usr/bin/true\"\r\n";
    return spec;
  }
  void PublishFetchingGroup() {
    PublishGroup({Fetching(501), Fetching(502)}, {}, true);
    for (std::uint64_t const id : {501u, 502u}) LocationOf(id).SetRelevant(true, IndexOf(id), 0);
  }
  std::uint8_t StatusOf(std::uint64_t id) {
    NotationReference notation(LocationOf(id));
    return notation->Action().Status;
  }
};

TEST_F(PreCacheGroups, EveryMembersDownloadsAreFetchedBeforeTheWalk) {
  PublishFetchingGroup();
  downloads.requestStatus = 2;
  ActionData data;
  Walk const walk = EvaluateGroup(data, true);
  EXPECT_TRUE(walk.ready);
  EXPECT_EQ(walk.subId, 501u);
  ASSERT_EQ(cache.added.size(), 2u);
  EXPECT_EQ(cache.added[0].actionId, 501u);
  EXPECT_EQ(cache.added[1].actionId, 502u);
  EXPECT_EQ(cache.added[0].disposition, 1);
  EXPECT_EQ(StatusOf(502), 8);
  EXPECT_EQ(ItemOf(kGroup).preCachePosition, 0);
}

TEST_F(PreCacheGroups, WithTheContinueFlagMembersWithDownloadsAreNotedAndThePassIsDone) {
  PublishFetchingGroup();
  downloads.requestStatus = 2;
  ActionData data;
  EXPECT_TRUE(EvaluateGroup(data, true, true).ready);
  RelevantActionItem& item = ItemOf(kGroup);
  EXPECT_EQ(item.memberActionIds, (std::vector<std::uint64_t>{501, 502}));
  EXPECT_TRUE(item.preCacheComplete);
  // A completed pass is not run again.
  std::size_t const registered = cache.added.size();
  ActionData again;
  EXPECT_TRUE(EvaluateGroup(again, true, true).ready);
  EXPECT_EQ(cache.added.size(), registered);
}

TEST_F(PreCacheGroups, WithoutTheContinueFlagThePassIsNotMarkedDone) {
  PublishFetchingGroup();
  // Nor does it need a download cache to register with.
  manager.SetServices({&queue, &downloads, &control, &registration, &reports, &peers, nullptr, &offers, &scan});
  downloads.requestStatus = 2;
  ActionData data;
  EXPECT_TRUE(EvaluateGroup(data, true, false).ready);
  EXPECT_FALSE(ItemOf(kGroup).preCacheComplete);
  EXPECT_TRUE(ItemOf(kGroup).memberActionIds.empty());
}

// A download of the group that removed a member's pre-cached files to make room left the record
// "removed" in that member's folder: with the continue flag it is logged for the member and goes.
TEST_F(PreCacheGroups, WithTheContinueFlagAMembersRecordOfRemovedFilesIsLoggedAndDeleted) {
  PublishFetchingGroup();
  downloads.requestStatus = 2;
  std::filesystem::path const member = std::filesystem::path(std::string(AsStringView(
                                           StoragePath::GetGlobalLocation().Path()))) /
                                       "__Download" / m_contentSite->Name() / "502";
  std::filesystem::create_directories(member);
  std::ofstream(member / "removed") << "a.txt\n";
  std::string const line = "action502) Removed pre-cached files due to setting.";
  ActionData kept;
  EXPECT_TRUE(EvaluateGroup(kept, true, false).ready);
  EXPECT_TRUE(std::filesystem::exists(member / "removed"));
  EXPECT_FALSE(Logged(line));
  ActionData logged;
  EXPECT_TRUE(EvaluateGroup(logged, true, true).ready);
  EXPECT_FALSE(std::filesystem::exists(member / "removed"));
  EXPECT_TRUE(std::filesystem::exists(member));
  EXPECT_TRUE(Logged(line)) << ClientLog();
}

// A record left after the pass (a member's later download removed another's files) is logged
// when the walk's first run finds a member to start.
TEST_F(PreCacheGroups, WithTheContinueFlagTheFirstRunsStartLogsARecordLeftAfterThePass) {
  PublishFetchingGroup();
  downloads.requestStatus = 2;
  ActionData first;
  EXPECT_TRUE(EvaluateGroup(first, true, true).ready);
  ASSERT_TRUE(ItemOf(kGroup).preCacheComplete);
  std::filesystem::path const member = std::filesystem::path(std::string(AsStringView(
                                           StoragePath::GetGlobalLocation().Path()))) /
                                       "__Download" / m_contentSite->Name() / "502";
  std::filesystem::create_directories(member);
  std::ofstream(member / "removed") << "a.txt\n";
  ActionData again;
  EXPECT_TRUE(EvaluateGroup(again, true, true).ready);
  EXPECT_FALSE(std::filesystem::exists(member / "removed"));
  EXPECT_TRUE(Logged("action502) Removed pre-cached files due to setting.")) << ClientLog();
}

TEST_F(PreCacheGroups, AMemberStillWaitingStopsThePassWhichGoesOnFromThereAndStartsOver) {
  PublishFetchingGroup();
  // The first member's job is ready, the second's is still fetched.
  downloads.requestQueue = {2, 4};
  ActionData first;
  EXPECT_FALSE(EvaluateGroup(first, true).ready);
  EXPECT_EQ(ItemOf(kGroup).preCachePosition, 1);
  EXPECT_EQ(StatusOf(501), 8);
  EXPECT_EQ(StatusOf(502), 209);
  // The next pass goes on with the second member; having not begun at the first, it starts over.
  downloads.requestQueue = {2};
  PendingList::Cleanup();
  ActionData second;
  EXPECT_FALSE(EvaluateGroup(second, true).ready);
  EXPECT_EQ(ItemOf(kGroup).preCachePosition, 0);
}

}  // namespace

}  // namespace group_readiness_test
