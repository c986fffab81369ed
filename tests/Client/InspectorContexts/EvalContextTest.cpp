/*
 * Checks which questions the inspector contexts answer, and which error comes from an entry that
 * has not been filled. EvalContext starts empty and SetEvalContext fills it, while ZelnorContext
 * adds the agent's interfaces, publishes itself and paces work through a timing port. An
 * InspectorContextMaintainer makes a context current, and CurrentInspectorContext then finds an
 * interface in it or throws. A hand-set clock and a recording controller turn sleeps into numbers
 * to compare. Storage, site list, library list and clock are shared state, so fixtures or the
 * tests themselves set their starting point.
 */
#include "Client/InspectorContexts/EvalContext.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Client/Daemon/Startup/Prompts/InspectorLibraryList.h"
#include "Client/Evaluation/ClientContentEvaluationTimer.h"
#include "Client/InspectorContexts/ClientRegistrationContext.h"
#include "Client/InspectorContexts/InspectorYieldFunctions.h"
#include "Client/InspectorContexts/ZelnorContext.h"
#include "Client/Logging/Usage/ProcessTable.h"
#include "Client/Settings/Storage/StoragePath.h"
#include "Inspectors/Portable/Client/ClientCpuBudget.h"
#include "Inspectors/Portable/Client/InspectorContextAccess.h"
#include "Inspectors/Portable/Contexts/InspectorSystemContext.h"
#include "Inspectors/Portable/Contexts/PendingRestartInspectorContext.h"
#include "Network/URL/URL.h"
#include "tests/Client/Sites/Store/SiteStoreFolder.h"
#include "tests/Inspectors/Portable/Client/TestTimingController.h"

namespace eval_context_test {

using interrupter_test::ManualClock;
using interrupter_test::ManualCpuTime;
using interrupter_test::manualNow;
using interrupter_test::RecordingController;

class EvalContextTest : public zln_test::SiteStoreFolder {
 protected:
  // Adds a site through the shared holder, with only the name and the URL varying. The pointer
  // returned is the list's own entry, which a test can compare by address.
  static SiteMap* AddSite(std::string const& name) {
    return SiteMapHolder::SiteAdded(FileLocation(), name, URL(UTF8Ref("http://x/" + name)), SiteType(), 1, Instant(),
                                    Instant(), kSchedulePublisher, 0, ManyVersion(), 0, 0);
  }
};

TEST_F(EvalContextTest, StartsWithEveryTableEmpty) {
  EvalContext context(nullptr);
  // Each group of entries has its own error type, so a failure tells which table was not filled.
  // The interrupter is the exception: it is null instead of throwing.
  EXPECT_THROW(context.GetStorageLocation(), InspectorStorageContextError);
  EXPECT_THROW(context.GetSiteMapList(), InspectorSiteContextError);
  EXPECT_THROW(context.GetInstance(), InspectorProcessTableContextError);
  EXPECT_THROW(context.GetInspectorModuleByNumber(0), InspectorLibraryContextError);
  char* name = nullptr;
  EXPECT_THROW(context.GetDnsDomainName(&name, &std::malloc), InspectorNetworkContextError);
  EXPECT_EQ(context.Interrupter(), nullptr);
}

TEST_F(EvalContextTest, SetEvalContextFillsTheTablesButTheGroupLookup) {
  EvalContext context(nullptr);
  SetEvalContext(context, false);
  EXPECT_EQ(std::string(AsStringView(context.GetStorageLocation().Path())), m_root);
  EXPECT_EQ(context.GetZLNDataLocation().Path(), StoragePath::GetDataLocation().Path());
  EXPECT_EQ(context.GetGlobalLocation().Path(), StoragePath::GetGlobalLocation().Path());
  // Joins parent and name, so the location expected below is the data folder plus "S". The context
  // supplies the parent and leaves the joining to this function.
  auto const child = [](FileLocation const& parent, UStringRef<UTF8> const& name) { return FileLocation(parent, name); };
  EXPECT_EQ(context.GetSiteAdviceLocation(child, UTF8Ref("S")).Path(),
            FileLocation(StoragePath::GetDataLocation(), UTF8Ref("S")).Path());
  EXPECT_EQ(context.GetSiteMapInstance(), SiteMapHolder::GetInstance());
  EXPECT_EQ(context.GetInstance(), ProcessTable::TheProcessTable().ChangeCounter());
  // Only the agent's context looks groups up.
  EXPECT_THROW(context.GetGroupFromId(1, "http://x/", nullptr), InspectorSiteContextError);
}

TEST_F(EvalContextTest, LoadsTheSiteListOnlyWhenAsked) {
  SiteMap* const added = AddSite("Kept");
  EvalContext context(nullptr);
  // With false the list is taken as it stands in memory, so the site added above is found although
  // it has no folder on disk.
  SetEvalContext(context, false);
  EXPECT_EQ(context.GetSiteMapList(), added);

  // Loading rebuilds the list from the site folders, of which there is none.
  SetEvalContext(context, true);
  EXPECT_EQ(context.GetSiteMapList(), nullptr);
}

TEST_F(EvalContextTest, AnInterfaceTheContextLacksIsNoInspectorContext) {
  EvalContext context(nullptr);
  SetEvalContext(context, false);
  // No context is current yet, so even an interface that this one offers cannot be found. The
  // maintainer below makes it current for the rest of the test.
  EXPECT_THROW(CurrentInspectorContext<InspectorStorageContext>(), NoInspectorContext);
  InspectorContextMaintainer const maintainer(&context);
  // The cast is needed for the comparison: with several base classes, each interface may sit at a
  // different address inside the same object.
  EXPECT_EQ(&CurrentInspectorContext<InspectorStorageContext>(), static_cast<InspectorStorageContext*>(&context));
  EXPECT_NO_THROW(CurrentInspectorContext<InspectorSettingsContext>());
  EXPECT_NO_THROW(CurrentInspectorContext<InspectorNetworkContext>());
  // The query tool answers the "cryptography" phrases from the shared context.
  EXPECT_EQ(&CurrentInspectorContext<InspectorFipsContext>(), static_cast<InspectorFipsContext*>(&context));
  EXPECT_EQ(&CurrentInspectorContext<CryptoInspectorContext>(), static_cast<CryptoInspectorContext*>(&context));
  // The shared context lacks the interfaces from here on, though it is current. The agent's
  // context offers several of them, so this marks the line between the two.
  EXPECT_THROW(CurrentInspectorContext<InspectorActionContext>(), NoInspectorContext);
  EXPECT_THROW(CurrentInspectorContext<InspectorYieldContext>(), NoInspectorContext);
  EXPECT_THROW(CurrentInspectorContext<InspectorSystemContext>(), NoInspectorContext);
  EXPECT_THROW(CurrentInspectorContext<PowerHistoryContext>(), NoInspectorContext);
  EXPECT_THROW(CurrentInspectorContext<InspectorInterrupter>(), NoInspectorContext);
  EXPECT_THROW(CurrentInspectorContext<PendingRestartInspectorContext>(), NoInspectorContext);
}

TEST_F(EvalContextTest, LibrariesAreFoundByTheirExactNameOrANumberBelowTheCount) {
  InspectorLibraryList& list = InspectorLibraryList::The();
  // The list belongs to the process and may already hold entries, so positions are counted from
  // its size before the three additions.
  std::size_t const before = list.Names().size();
  list.Add("eval_context_test.first");
  list.Add("");
  list.Add("x");
  EvalContext context(nullptr);
  SetEvalContext(context, false);
  unsigned const count = static_cast<unsigned>(list.Names().size());

  std::string const name = "eval_context_test.first";
  std::string const* const found = context.GetInspectorModule(name.data(), static_cast<unsigned>(name.size()));
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(*found, name);
  std::string const upper = "EVAL_CONTEXT_TEST.FIRST";
  EXPECT_EQ(context.GetInspectorModule(upper.data(), static_cast<unsigned>(upper.size())), nullptr);
  // The length decides how much of the name is read. Four characters give "eval", and a mere
  // beginning of an entry must not match.
  EXPECT_EQ(context.GetInspectorModule(name.data(), 4), nullptr);
  // An entry without a name is found by the empty name.
  EXPECT_EQ(context.GetInspectorModule(nullptr, 0), &list.Names()[before + 1]);

  EXPECT_EQ(context.GetInspectorModule("x", 1), &list.Names()[before + 2]);

  // Three entries were added, so count - 3 is the first of them and count - 1 the last. Numbers
  // start at zero, which makes count itself the first one out of range.
  EXPECT_EQ(context.GetInspectorModuleByNumber(count - 3), found);
  EXPECT_EQ(context.GetInspectorModuleByNumber(count - 1), &list.Names()[count - 1]);
  EXPECT_EQ(context.GetInspectorModuleByNumber(count), nullptr);
}

TEST(InspectorRegistrationServerNameTest, TakesTheServerOrTheURLsAuthorityCutBeforeASlash) {
  struct Case {
    char const* server;
    char const* url;
    char const* expected;
  } const cases[] = {
      {"relay.example", "http://root.example:52311/cgi-bin", "relay.example"},
      {"relay.example/extra/more", "", "relay.example"},
      {"", "http://root.example:52311/cgi-bin/register", "root.example:52311"},
      {"", "http://root.example?x=1", "root.example"},
      {"", "http://root.example", "root.example"},
      {"", "root.example/cgi-bin", ""},
      {"", "", ""},
  };
  for (Case const& c : cases) {
    EXPECT_EQ(InspectorRegistrationServerName(c.server, c.url), c.expected) << c.server << " " << c.url;
  }
}

// Sets the computer id and nothing else, so 1234 in the result shows that the port was asked.
class FixedRegistration : public RegistrationDataPort {
 public:
  void GetRegistrationData(InspectorRegistrationData& data) const override { data.computerId = 1234; }
};

TEST(ClientRegistrationContextTest, AnswersOnlyThroughAnInstalledPortAndARecord) {
  ClientRegistrationContext context;
  InspectorRegistrationData data;
  // Without a port the answer is false, not an exception. The same holds below for a null record,
  // even with the port in place.
  EXPECT_FALSE(context.GetRegistrationData(&data));
  FixedRegistration port;
  context.SetRegistrationDataPort(&port);
  EXPECT_FALSE(context.GetRegistrationData(nullptr));
  ASSERT_TRUE(context.GetRegistrationData(&data));
  EXPECT_EQ(data.computerId, 1234u);
}

class ZelnorContextTest : public EvalContextTest {
 protected:
  void SetUp() override {
    EvalContextTest::SetUp();
    // The clock is a shared variable that tests move forward, so each test sets it again before it
    // creates a context.
    manualNow = TimeMark(50'000'000);
  }
  // Contexts refer to this controller and are locals of the tests, so as a fixture member it
  // outlives them.
  RecordingController controller;
};

TEST_F(ZelnorContextTest, IsEveryInterfaceItOffersAndPublishesItself) {
  {
    // The inner block ends the context's life before the last check, which expects the destructor
    // to withdraw the published pointer.
    ZelnorContext context(controller, &ManualClock, &ManualCpuTime);
    EXPECT_EQ(GetAgentInspectorContext(), static_cast<InspectorContext*>(&context));
    InspectorContextMaintainer const maintainer(&context);
    EXPECT_NO_THROW(CurrentInspectorContext<InspectorStorageContext>());
    EXPECT_NO_THROW(CurrentInspectorContext<InspectorActionContext>());
    EXPECT_NO_THROW(CurrentInspectorContext<InspectorAnalysisContext>());
    EXPECT_NO_THROW(CurrentInspectorContext<InspectorYieldContext>());
    EXPECT_NO_THROW(CurrentInspectorContext<InspectorRegistrationContext>());
    EXPECT_NO_THROW(CurrentInspectorContext<InspectorSystemContext>());
    EXPECT_NO_THROW(CurrentInspectorContext<InspectorCorvaneContext>());
    EXPECT_NO_THROW(CurrentInspectorContext<PowerHistoryContext>());
    EXPECT_NO_THROW(CurrentInspectorContext<InspectorStatusContext>());
    EXPECT_NO_THROW(CurrentInspectorContext<InspectorEvaluationManagerContext>());
    EXPECT_NO_THROW(CurrentInspectorContext<InspectorCharacterSetContext>());
    EXPECT_NO_THROW(CurrentInspectorContext<InspectorPluginBlackListContext>());
    EXPECT_NO_THROW(CurrentInspectorContext<PendingRestartInspectorContext>());
    // The engine finds the timing port as the context's interrupter.
    EXPECT_EQ(&InspectorContextMaintainer::CurrentInterrupter(),
              static_cast<InspectorInterrupter const*>(static_cast<TimingInspectorInterrupterPort*>(&context)));
    EXPECT_EQ(context.Interrupter(), &InspectorContextMaintainer::CurrentInterrupter());
    // The power history answers only once one is attached.
    EXPECT_THROW(context.GetTrackingWindow(), InvalidPowerHistory);
  }
  EXPECT_EQ(GetAgentInspectorContext(), nullptr);
}

TEST_F(ZelnorContextTest, FillsItsOwnEntriesAndLeavesTheManagersEntriesEmpty) {
  ZelnorContext context(controller, &ManualClock, &ManualCpuTime);
  // Filled by SetEvalContext, and the agent's own.
  EXPECT_NO_THROW(context.GetSiteMapList());
  InspectorSystemData system;
  // A value outside the expected range, so the check below fails if the call leaves this field
  // unwritten.
  system.actionLockController = 99;
  EXPECT_TRUE(context.GetSystemData(&system));
  EXPECT_LE(system.actionLockController, 2u);
  EXPECT_FALSE(context.GetSystemData(nullptr));
  std::list<std::string> sets;
  context.GetIANACharacterSets(sets);
  EXPECT_FALSE(sets.empty());
  // The action entries ask the action manager's records; with none installed no action exists.
  InspectorActionData action;
  EXPECT_FALSE(context.GetActiveActionData(action));
  EXPECT_FALSE(context.GetCurrentActionData(action));
  EXPECT_FALSE(context.GetActionDataById(31, action, nullptr));
  // The analysis manager's entry answers for itself: no record, no analysis.
  EXPECT_FALSE(context.GetCurrentAnalysisData(nullptr));
  // Unlike the action and analysis entries above, which answer false, these have nothing filled in
  // and throw the error of their own group.
  EXPECT_THROW(context.GetFilesMissing(), InspectorCorvaneContextError);
  EXPECT_THROW(context.GetGroupFromId(1, "http://x/", nullptr), InspectorSiteContextError);
  EXPECT_THROW(context.GetLastReportTime(), InspectorEvaluationManagerContextError);
  std::vector<std::string> plugins;
  EXPECT_THROW(context.GetBlackListedPlugins(plugins), InspectorPluginBlackListContextError);
  InspectorRegistrationData registration;
  // The qualified name calls this base class's version directly. No port was installed, so it
  // answers false.
  EXPECT_FALSE(context.ClientRegistrationContext::GetRegistrationData(&registration));
}

TEST_F(ZelnorContextTest, YieldingSleepsTheYieldStepThroughTheTimingPort) {
  ZelnorContext context(controller, &ManualClock, &ManualCpuTime);
  // The yield sleeps through the timing port, so it reaches the controller as a sleep of 10, and
  // the port reports the same 10 milliseconds as its sleep time.
  context.YieldTimeSlice(&context);
  EXPECT_EQ(controller.sleeps, std::vector<unsigned>{10});
  EXPECT_EQ(context.SleepTime(), TimeInterval::FromMilliseconds(10));

  // Nothing to yield through.
  YieldTimeSliceLocal(nullptr);
  // A plain context has no interrupter, so neither a yield nor a trickle can sleep through it.
  // These calls and the null ones must simply return.
  EvalContext plain(nullptr);
  YieldTimeSliceLocal(&plain);
  TrickleLocal(&plain);
  TrickleLocal(nullptr);
  // Trickling is off, and no program that wants the machine runs here.
  context.InspectorYieldContext::Trickle(&context);
  context.SetTrickle(true);
  context.InspectorYieldContext::Trickle(&context);
  // Still the one sleep from the first yield: nothing since then has added another, not even the
  // trickle after it was switched on.
  EXPECT_EQ(controller.sleeps, std::vector<unsigned>{10});
}

TEST_F(ZelnorContextTest, ThePortPacesAndTheBudgetIsMadeOverIt) {
  ZelnorContext context(controller, &ManualClock, &ManualCpuTime);
  context.SetInterruptSleepTimes(480, 10, 60000, 100, false);
  // The clock is moved by hand between setting the sleep times and balancing, so the time that has
  // passed is the same on every run.
  manualNow = manualNow + TimeInterval(25'000);
  CpuBudget* const budget = ClientCpuBudget::The();
  ASSERT_NE(budget, nullptr);
  // The budget comes from a static accessor, yet its sleep arrives at this test's controller. That
  // shows it works through the port of the context made above, with 480, the first of the times
  // passed in.
  budget->Balance();
  EXPECT_EQ(controller.sleeps, std::vector<unsigned>{480});
}

TEST_F(ZelnorContextTest, TheTrackingLogEntryAnswersWhatTheTimersKept) {
  ZelnorContext context(controller, &ManualClock, &ManualCpuTime);
  unsigned count = 5;
  TrackingLogEntry const* const entries = context.GetTrackingLog(count);
  unsigned direct = 5;
  // Pointers are compared, so the context must hand out the timer's own log and not a copy of it.
  EXPECT_EQ(entries, ClientContentEvaluationTimer::GetLog(direct));
  EXPECT_EQ(count, direct);
}

}  // namespace eval_context_test
