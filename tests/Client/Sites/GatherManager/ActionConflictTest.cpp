// The gather manager's check of a new file list before an action-type site changes: the
// action-site epoch, a new action-site version and the running action's message file.

#include <gtest/gtest.h>

#include <filesystem>

#include "Client/Settings/Options/OptionValues.h"
#include "Client/Sites/FileList/STDFileItem.h"
#include "Client/Sites/FileList/STDFileList.h"
#include "tests/Client/Sites/GatherManager/GatherManagerDoubles.h"

namespace action_conflict_test {

using namespace gather_manager_doubles;
using Code = TransportStatus::TransportStatusCode;
using MacintoshPlatform::OptionsManager;

class ActionConflict : public GatherManagerFixture {
 protected:
  void SetUp() override {
    GatherManagerFixture::SetUp();
    m_site = Scheduled("action", kTen, 3600, ActionType());
    m_actions.actionSite = m_site;
  }
  STDFileList List(std::vector<std::string> const& names, std::uint32_t version = 0) const {
    STDFileList list;
    for (std::string const& name : names) {
      FileLocation const location = m_site->SiteFolder().Child(FileName(UTF8Ref(name)));
      list.AddItem(STDFileItem(location, name, kTen, 10, ManyVersion(), ManyVersion()));
    }
    list.version = version;
    return list;
  }
  void WriteEpoch(std::string const& text) const {
    gather_test::WriteAll(gather_test::PathOf(m_site->GatherFolder()) + "/ActionSiteEpoch.txt", text);
  }
  static std::string StoredEpoch() {
    bool found = false;
    CopiedUString<UTF8> const text =
        MacintoshPlatform::ZLNGlobalOptionStore().GetString(UTF8Ref("ActionSiteEpoch"), found);
    return found ? std::string(AsStringView(text.Ref())) : "<none>";
  }
  TransportStatus Check(STDFileList const& list, bool& flag) const { return CheckForActionConflict(list, *m_site, flag); }
  void RunAction(std::uint64_t id, std::string const& file) {
    m_actions.active = true;
    m_actions.activeAction.id = id;
    m_actions.activeAction.site = m_site;
    m_actions.activeAction.messageFile = m_site->SiteFolder().Child(FileName(UTF8Ref(file)));
  }
  void Stage(std::string const& file, std::string const& bytes) const {
    gather_test::WriteAll(gather_test::PathOf(m_site->GatherFolder()) + "/" + file, bytes);
  }

  Site* m_site = nullptr;
};

TEST_F(ActionConflict, AContentSiteIsNotChecked) {
  Site* const content = Scheduled("content", kTen);
  bool flag = true;
  EXPECT_TRUE(CheckForActionConflict(List({}), *content, flag).GetSuccess());
  EXPECT_FALSE(flag);
  EXPECT_EQ(m_actions.scans, 0);
  EXPECT_EQ(m_ui.purges, 0);
}

TEST_F(ActionConflict, TheEpochIsStoredFirstAndComparedIgnoringLetterCase) {
  bool flag = false;
  WriteEpoch("Epoch-2026-A\r\nsecond line");
  EXPECT_TRUE(Check(List({}), flag).GetSuccess());
  EXPECT_EQ(StoredEpoch(), "Epoch-2026-A");
  WriteEpoch("EPOCH-2026-a\n");
  EXPECT_TRUE(Check(List({}), flag).GetSuccess());
  EXPECT_EQ(StoredEpoch(), "Epoch-2026-A") << "the same epoch in other letter case is kept as it was";
  EXPECT_EQ(m_control.softResets, 0);
  EXPECT_EQ(m_ui.purges, 2);
  EXPECT_EQ(ClientLogged("Action site epoch changed"), 0);
}

TEST_F(ActionConflict, ANewEpochResetsTheClient) {
  MacintoshPlatform::ZLNGlobalOptionStore().SetString(UTF8Ref("ActionSiteEpoch"), UTF8Ref("Epoch-A"));
  OptionsManager::SetComputerId(1234);
  OptionsManager::SetRegistrationCount(9);
  WriteEpoch("Epoch-B");
  bool flag = true;
  TransportStatus const status = Check(List({}, 5), flag);
  EXPECT_EQ(status.m_code, Code::ClientResetting);
  EXPECT_FALSE(flag);
  EXPECT_EQ(ClientLogged("Action site epoch changed, starting client reset"), 1);
  EXPECT_EQ(m_control.softResets, 1);
  EXPECT_EQ(m_control.relaySelects, std::vector<std::uint32_t>{17});
  EXPECT_EQ(OptionsManager::ComputerId(), 0u);
  EXPECT_EQ(OptionsManager::GetRegistrationCount(), 0u);
  EXPECT_EQ(m_ui.purges, 1);
  EXPECT_EQ(StoredEpoch(), "Epoch-B");
  EXPECT_EQ(m_actions.scans, 0);
}

TEST_F(ActionConflict, TheEpochLineIsCutAtSixtyFourBytes) {
  MacintoshPlatform::ZLNGlobalOptionStore().SetString(UTF8Ref("ActionSiteEpoch"), UTF8Ref(std::string(64, 'e')));
  WriteEpoch(std::string(64, 'E') + "tail");
  EXPECT_FALSE(ResetActionSiteIfNeedBe(*m_site));
  EXPECT_EQ(StoredEpoch(), std::string(64, 'e'));
}

TEST_F(ActionConflict, AMissingEpochFileChangesNothing) {
  MacintoshPlatform::ZLNGlobalOptionStore().SetString(UTF8Ref("ActionSiteEpoch"), UTF8Ref("Epoch-A"));
  EXPECT_FALSE(ResetActionSiteIfNeedBe(*m_site));
  EXPECT_EQ(StoredEpoch(), "Epoch-A");
}

TEST_F(ActionConflict, OperatorAndMailboxSitesHaveNoEpoch) {
  Site* const op = Scheduled("operator", kTen, 3600, OperatorType("op"));
  MacintoshPlatform::ZLNGlobalOptionStore().SetString(UTF8Ref("ActionSiteEpoch"), UTF8Ref("Epoch-A"));
  gather_test::WriteAll(gather_test::PathOf(op->GatherFolder()) + "/ActionSiteEpoch.txt", "Epoch-B");
  bool flag = false;
  EXPECT_TRUE(CheckForActionConflict(List({}), *op, flag).GetSuccess());
  EXPECT_EQ(StoredEpoch(), "Epoch-A");
  EXPECT_EQ(m_ui.purges, 0);
  EXPECT_EQ(m_actions.scans, 1);
}

TEST_F(ActionConflict, ANewVersionSetsTheFlag) {
  m_site->SetVersionInfo(4, ManyVersion());
  bool flag = false;
  EXPECT_TRUE(Check(List({}, 4), flag).GetSuccess());
  EXPECT_FALSE(flag);
  EXPECT_TRUE(Check(List({}, 5), flag).GetSuccess());
  EXPECT_TRUE(flag);
  EXPECT_EQ(m_actions.scans, 2);

  STDFileList many = List({}, 4);
  many.sourceVersions[0] = 4;
  many.sourceVersions[1] = 1;
  EXPECT_TRUE(Check(many, flag).GetSuccess());
  EXPECT_TRUE(flag) << "the many-versions differ";
}

TEST_F(ActionConflict, TheForceNotActionsiteSettingKeepsTheFlagDownAndSaysSo) {
  constexpr char kNote[] =
      "New Actionsite version received but _ZLNClient_Comm_ForceNotActionsiteEvaluation is true, so keep "
      "evaluating custom and external sites";
  struct Case {
    char const* value;
    bool flagRaised;
  } const cases[] = {{"1", false}, {"0", true}};
  std::uint32_t version = 4;
  for (Case const& c : cases) {
    SCOPED_TRACE(c.value);
    m_stores->Settings().Set(UTF8Ref("Client"), UTF8Ref("_ZLNClient_Comm_ForceNotActionsiteEvaluation"),
                             UTF8Ref(c.value), Instant::Now());
    MacintoshPlatform::SetOptionChanged("_ZLNClient_Comm_ForceNotActionsiteEvaluation");
    m_site->SetVersionInfo(version, ManyVersion());
    bool flag = !c.flagRaised;
    EXPECT_TRUE(Check(List({}, ++version), flag).GetSuccess());
    EXPECT_EQ(flag, c.flagRaised);
  }
  std::string const log = DebugLog();
  std::size_t const first = log.find(kNote);
  EXPECT_NE(first, std::string::npos);
  EXPECT_EQ(log.find(kNote, first + 1), std::string::npos) << "only the forced check explains itself";
  EXPECT_EQ(m_actions.scans, 2) << "the rest of the check goes on either way";
}

TEST_F(ActionConflict, AListWithoutTheRunningActionsFileStopsTheAction) {
  RunAction(71, "action-71.fxf");
  bool flag = false;
  EXPECT_TRUE(Check(List({"other.fxf"}), flag).GetSuccess());
  EXPECT_EQ(m_actions.stopped, 1);
  EXPECT_EQ(m_actions.gatherAfter, 0);
}

TEST_F(ActionConflict, AStagedFileStillHoldingTheActionPreventsTheGather) {
  RunAction(71, "action-71.fxf");
  Stage("action-71.fxf", "ActionID: 71\n");
  bool flag = false;
  TransportStatus const status = Check(List({"action-71.fxf"}), flag);
  EXPECT_EQ(status.m_code, Code::ActiveActionPreventsGather);
  EXPECT_STREQ(std::string(AsStringView(status.TransportStatusCodeAsText())).c_str(), "Active action prevents gather.");
  EXPECT_EQ(m_actions.gatherAfter, 1);
  EXPECT_EQ(m_actions.stopped, 0);
}

TEST_F(ActionConflict, AStagedFileWithoutTheActionStopsIt) {
  RunAction(71, "action-71.fxf");
  Stage("action-71.fxf", "ActionID: 72\n");
  bool flag = false;
  EXPECT_TRUE(Check(List({"action-71.fxf"}), flag).GetSuccess());
  EXPECT_EQ(m_actions.stopped, 1);
  EXPECT_EQ(m_actions.scans, 1);
}

TEST_F(ActionConflict, AnUnstagedFileWaitsOnlyForTheOriginSite) {
  RunAction(71, "action-71.fxf");
  bool flag = false;
  EXPECT_TRUE(Check(List({"action-71.fxf"}), flag).GetSuccess());
  EXPECT_EQ(m_actions.gatherAfter, 0);
  EXPECT_EQ(m_actions.stopped, 0);
  EXPECT_EQ(m_actions.scans, 1);
  m_actions.originSite = m_site;
  EXPECT_EQ(Check(List({"action-71.fxf"}), flag).m_code, Code::ActiveActionPreventsGather);
  EXPECT_EQ(m_actions.gatherAfter, 1);
}

TEST_F(ActionConflict, AnUnreadableStagedFileIsAParsingError) {
  RunAction(71, "action-71.fxf");
  Stage("action-71.fxf", "ActionID: 71\n");
  m_actions.existsThrows = true;
  bool flag = false;
  EXPECT_EQ(Check(List({"action-71.fxf"}), flag).m_code, Code::ActionParsingError);
}

TEST_F(ActionConflict, AnActionOfAnotherSiteIsNoConflict) {
  Site* const other = Scheduled("other", kTen, 3600, ActionType());
  RunAction(71, "action-71.fxf");
  m_actions.activeAction.site = other;
  bool flag = false;
  EXPECT_TRUE(Check(List({}), flag).GetSuccess());
  EXPECT_EQ(m_actions.stopped, 0);
}

TEST_F(ActionConflict, AnEpochChangeMidPassEndsThePass) {
  // The check reaches the pass through the synchronisation's status.
  class CheckingSync : public ScriptedSync {
   public:
    TransportStatus Sync(Site& site, GatherSyncRequest const& request, AuthenticationHandler& auth) override {
      STDFileList list;
      bool flag = false;
      TransportStatus const status = request.conflictCheck ? request.conflictCheck(list, site, flag)
                                                           : TransportStatus::Success();
      if (!status.GetSuccess()) {
        calls.push_back(Call{site.Name(), request, false});
        site.FinishedSync(false, false);
        return status;
      }
      return ScriptedSync::Sync(site, request, auth);
    }
  } sync;
  InstallServices(&sync);
  m_site->Statistics().lastScheduled = Instant();
  Scheduled("content", Instant());
  MacintoshPlatform::ZLNGlobalOptionStore().SetString(UTF8Ref("ActionSiteEpoch"), UTF8Ref("Epoch-A"));
  WriteEpoch("Epoch-B");
  EXPECT_FALSE(Pass(true));
  EXPECT_EQ(sync.Sites(), std::vector<std::string>{"action"});
  EXPECT_TRUE(m_actions.tagged.empty());
}

}  // namespace action_conflict_test
