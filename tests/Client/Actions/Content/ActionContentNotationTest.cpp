// The content port over the agent's own advice list: the notation state of the action at an
// advice index, the modified flag, and the message files of a site evaluated afresh.

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <vector>

#include "Client/Actions/Content/ClientActionContent.h"
#include "Client/Evaluation/ContentStore/ActionState.h"
#include "Client/Evaluation/ContentStore/AdviceList.h"
#include "Client/Evaluation/ContentStore/MessageFlags.h"
#include "Client/Evaluation/ContentStore/NotationReference.h"
#include "Client/Evaluation/TimedMessageLocation.h"
#include "Client/Logging/Log.h"
#include "Client/Settings/Sections/ClientSettingValues.h"
#include "Client/Settings/Storage/StoragePath.h"
#include "tests/Client/Evaluation/ContentStore/AdviceListFixtures.h"

namespace action_content_notation_test {

namespace {

class ContentNotations : public zln_test::AdviceListFolder {
 protected:
  void SetUp() override {
    AdviceListFolder::SetUp();
    m_content = std::make_unique<ClientActionContent>(
        ClientActionContent::Services{[this] { return m_actionSite; }, {}, nullptr, nullptr});
    m_file = SiteFile(m_actionSite, "actions", "unused");
    m_file->SetFileMissing(false);
    AdviceList& list = AdviceList::TheAdviceList();
    list.RestoreAdvice(*m_file, 0, 0, 100, 0, 0, InspectionFingerprint::Empty(), 0, false, false);
    list.RestoreAdvice(*m_file, 1, 10, 90, 1, kMessageLeaf, InspectionFingerprint::Empty(), 5, false, false);
  }
  void TearDown() override {
    m_content.reset();
    // The agent's list goes before the sites whose files it points into.
    AdviceList::ReleaseAll();
    AdviceListFolder::TearDown();
  }

  std::unique_ptr<ClientActionContent> m_content;
  MessageFile* m_file = nullptr;
};

TEST_F(ContentNotations, TheStateFlagsOfTheActionAtAnIndexAreItsNotations) {
  // A new action waits.
  std::uint32_t const start = m_content->NotationStateFlags(1);
  EXPECT_EQ(start, ActionState::kWaiting);
  m_content->SetNotationStateFlags(1, start | ActionState::kRestartPending);
  EXPECT_EQ(m_content->NotationStateFlags(1), 0x03u);
  {
    NotationReference notation(AdviceList::TheAdviceList().Entry(1));
    EXPECT_EQ(notation->Action().StateFlags, 0x03u);
  }
  // The container's notation is another one.
  EXPECT_EQ(m_content->NotationStateFlags(0), ActionState::kWaiting);
}

// The message the advice list works on, named for the evaluation timer by its site and id.
TEST_F(ContentNotations, TheMessageBeingWorkedOnIsNamedBySiteIdAndFile) {
  AdviceList& list = AdviceList::TheAdviceList();
  list.SetCurrentEvaluationIndex(1);
  TimedMessageLocation const* const message = m_content->EvaluatingMessage();
  ASSERT_NE(message, nullptr);
  std::string site;
  EXPECT_TRUE(message->GetSiteName(site));
  EXPECT_EQ(site, m_actionSite->Name());
  EXPECT_EQ(message->CorvaneId(), 5u);
  EXPECT_EQ(message->MessageFileName(), "actions");
  EXPECT_EQ(message->RangeStart(), 10u);
  list.SetCurrentEvaluationIndex(list.EntryCount());
  EXPECT_EQ(m_content->EvaluatingMessage(), nullptr);
}

TEST_F(ContentNotations, AnIndexBeyondTheListIsANotationThatCannotBeRead) {
  EXPECT_THROW(m_content->NotationStateFlags(2), AdviceIndexOutOfRange);
  EXPECT_THROW(m_content->SetNotationStateFlags(7, 0x02), AdviceIndexOutOfRange);
}

TEST_F(ContentNotations, TheModifiedFlagIsTheAdviceListsChangedFlag) {
  m_content->SetModified(true);
  EXPECT_TRUE(AdviceList::TheAdviceList().Changed());
  m_content->SetModified(false);
  EXPECT_FALSE(AdviceList::TheAdviceList().Changed());
}

TEST_F(ContentNotations, ASiteEvaluatedAfreshHasEveryFileMarkedWithItsPassesCleared) {
  m_file->SetUnprocessedPasses(3);
  MessageFile* const other = SiteFile(m_contentSite, "other", "unused");
  m_content->ReevaluateSite(m_content->Handle(*m_actionSite));
  EXPECT_TRUE(m_file->Reevaluate());
  EXPECT_EQ(m_file->UnprocessedPasses(), 0u);
  EXPECT_FALSE(other->Reevaluate());
}

TEST_F(ContentNotations, TheActionSiteIsTheActionManagersAndOnlyItIsTheMaster) {
  ActionSiteHandle* const actionSite = m_content->ActionSite();
  ASSERT_NE(actionSite, nullptr);
  EXPECT_EQ(m_content->SiteOf(actionSite), m_actionSite);
  EXPECT_TRUE(actionSite->IsMasterActionSite());
  EXPECT_FALSE(m_content->Handle(*m_contentSite).IsMasterActionSite());
  EXPECT_EQ(&m_content->Handle(*m_actionSite), actionSite);
  actionSite->SetScheduleOption(kScheduleDisabled);
  EXPECT_EQ(m_actionSite->GetScheduleOption(), kScheduleDisabled);
  actionSite->SetScheduleOption(kScheduleManual);
  EXPECT_EQ(m_actionSite->GetScheduleOption(), kScheduleManual);
  // An option no site has changes nothing.
  actionSite->SetScheduleOption(9);
  EXPECT_EQ(m_actionSite->GetScheduleOption(), kScheduleManual);
  actionSite->SetUserRepeat(600);
  EXPECT_EQ(m_actionSite->UserRepeat(), 600u);
  EXPECT_EQ(actionSite->Name(), "ActionSite");
  EXPECT_EQ(actionSite->DecodedLocator(), m_actionSite->SiteLocatorDecoded());
  EXPECT_EQ(actionSite->Version(), m_actionSite->Version());
  EXPECT_EQ(std::string(AsStringView(actionSite->AdviceFolder().Path())),
            std::string(AsStringView(m_actionSite->SiteFolder().Path())));
  // Without the start-up services nothing is resolved, and nothing breaks.
  m_content->ResolveOperatorSites();
  m_content->ResolveCustomSites();
  // The handles stay while their sites do: the context holds them across commands.
  std::vector<ActionSiteHandle*> const sites = m_content->SiteList();
  ASSERT_EQ(sites.size(), 2u);
  EXPECT_TRUE(sites[0] == actionSite || sites[1] == actionSite);
}

bool ThrowingRefresh(FileLocation const&, FipsLogFunction, unsigned) { throw std::runtime_error("no provider"); }
bool FailingRefresh(FileLocation const&, FipsLogFunction, unsigned) { return false; }
bool WorkingRefresh(FileLocation const&, FipsLogFunction log, unsigned verbosity) {
  return log == &Log::MakeL8BitEntry && verbosity == 0xffff;
}

TEST_F(ContentNotations, AFipsRefreshThatFailsOrThrowsIsAFailure) {
  struct Case {
    bool (*refresh)(FileLocation const&, FipsLogFunction, unsigned);
    bool result;
  };
  for (Case const c : {Case{&ThrowingRefresh, false}, Case{&FailingRefresh, false}, Case{&WorkingRefresh, true},
                       Case{nullptr, false}}) {
    ClientActionContent::Services services;
    services.refreshFips = c.refresh;
    EXPECT_EQ(ClientActionContent(services).RefreshFipsMode(), c.result);
  }
}

TEST_F(ContentNotations, FipsRequiredBySettingFailsWhereItCannotBeSetUp) {
  // No FIPS module configuration next to the program: required FIPS cannot be had, and the
  // library is left as it was.
  StoragePath::SetExecutableLocation(FileLocation(UTF8Ref(m_root + "/agent/ZLNAgent")));
  ASSERT_TRUE(MacintoshPlatform::SetSettingValueString("_ZLNClient_Cryptography_FipsMode", "required"));
  EXPECT_FALSE(m_content->RefreshFipsMode());
}

TEST(ContentWithoutActionSite, HasNoActionSite) {
  ClientActionContent content(ClientActionContent::Services{});
  EXPECT_EQ(content.ActionSite(), nullptr);
  content.SetNewContent();
}

}  // namespace

}  // namespace action_content_notation_test
