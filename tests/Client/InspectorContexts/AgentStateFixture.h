/*
 * Builds a small agent world in global tables and connects plain functions that read it to a
 * ZelnorContext, so that questions are answered from known sites, messages and actions. SetUp
 * creates the context on a manual clock, stores the functions in its site, content, analysis and
 * action tables, and then fills the globals through MakeFixtures. Answers hands a question text to
 * the question layer, which reaches the globals through those function pointers. The pointers
 * carry no object, which is why the state is global; a test may change it, or replace a pointer,
 * between questions. TearDown returns the globals to their initial values.
 */
#pragma once
// The agent's context with tables of fixtures, as the agent-state inspectors see it: a site
// list, the content messages of those sites with their headers, the actions and the analysis
// being evaluated. Questions are answered through the question layer against it, and golden
// question files in golden/ say what they answer.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Client/Evaluation/ContentStore/CorvaneHeaders.h"
#include "Client/InspectorContexts/ZelnorContext.h"
#include "Inspectors/Portable/Contexts/InspectorAnalysisData.h"
#include "Inspectors/Portable/Contexts/Sites/SiteMap.h"
#include "tests/Client/Evaluation/Questions/QuestionTestSupport.h"
#include "tests/Client/Sites/Store/SiteStoreFolder.h"
#include "tests/Inspectors/Portable/Client/TestTimingController.h"

namespace agent_state_fixture {

// One content message of the fixture's advice list.
struct Message {
  // Sites are matched by address, so this must point at the entry held in m_entries and not at a
  // copy. The message does not own it.
  SiteMap const* site;
  std::uint64_t id;
  bool relevant;
  bool offer;
  std::string header;
};

// The fixture's state; the tables' functions read it, one test at a time.
inline SiteMap* g_sites = nullptr;
inline SiteMap* g_currentSite = nullptr;
// A message's position here is its adviceIndex, so reordering the list also changes what
// InspectorActionData::adviceIndex refers to.
inline std::vector<Message> g_messages;
inline bool g_evaluatingRelevance = false;
// The message whose properties are being evaluated as an analysis, if any.
inline int g_analysisMessage = -1;
// Separate from g_analysisMessage: this one decides whether analysis data is given, the other
// whether analysis properties are. A test can turn on either alone.
inline bool g_analysisRuns = false;
inline InspectorAnalysisData g_analysis;
inline std::map<std::uint64_t, InspectorActionData> g_actions;
// Zero means that there is no action, both here and in g_activeAction.
inline std::uint64_t g_currentAction = 0;
inline std::uint64_t g_activeAction = 0;
inline int g_interruptionChecks = 0;

inline SiteMap* SiteList() { return g_sites; }
inline SiteMap* CurrentSiteEntry() { return g_currentSite; }
inline std::string CustomSiteName(std::string const& name) { return name == "CustomSite_Lab" ? "Lab Machines" : ""; }

// Finds the first matching message at or after data->adviceIndex and leaves the index on it, so a
// caller must step one further before searching again. For Patches with relevantOnly, a search
// from 1 skips 1 (another site) and 2 (not relevant) and stops at 3, id 20. When nothing matches,
// the record is left as it was.
inline bool CorvaneProperties(SiteMap const* site, InspectorCorvaneData* data, bool relevantOnly, bool offersOnly) {
  for (std::size_t i = data->adviceIndex; i < g_messages.size(); ++i) {
    Message const& m = g_messages[i];
    if (m.site != site || (relevantOnly && !m.relevant) || (offersOnly && !m.offer)) continue;
    data->adviceIndex = static_cast<std::uint32_t>(i);
    data->id = m.id;
    data->relevant = m.relevant;
    data->siteURL = std::string(AsStringView(site->url.UText()));
    // The size belongs to one message, so a new match clears it and CorvaneHeaderSize has to be
    // asked again.
    data->headerSize = 0;
    data->invalid = false;
    return true;
  }
  return false;
}
inline bool CorvaneHeaderSize(InspectorCorvaneData* data) {
  if (data->adviceIndex >= g_messages.size()) return false;
  data->headerSize = static_cast<std::uint32_t>(g_messages[data->adviceIndex].header.size());
  return true;
}
inline bool CorvaneHeaderData(InspectorCorvaneData* data) {
  // The caller supplies the buffer, and it must not be null even for a message whose header is
  // empty.
  if (data->adviceIndex >= g_messages.size() || data->headerBuffer == nullptr) return false;
  std::string const& header = g_messages[data->adviceIndex].header;
  // The size must still be the one CorvaneHeaderSize reported. If the message has changed in
  // between, nothing is copied. The copy has no terminating null.
  if (data->headerSize != header.size()) return false;
  std::memcpy(data->headerBuffer, header.data(), header.size());
  return true;
}
inline bool CorvaneHeader(ConstData& cursor, ConstData& name, ConstData& value, ConstData& rest) {
  return FRGetCorvaneHeader(cursor, name, value, rest);
}
inline bool EvaluatingRelevance() { return g_evaluatingRelevance; }
inline bool CurrentAnalysisProperties(InspectorCorvaneData* data) {
  // The negative marker is ruled out before the cast, which would turn -1 into a huge index.
  if (g_analysisMessage < 0) return false;
  Message const& m = g_messages[static_cast<std::size_t>(g_analysisMessage)];
  data->adviceIndex = static_cast<std::uint32_t>(g_analysisMessage);
  data->id = m.id;
  data->relevant = m.relevant;
  data->siteURL = std::string(AsStringView(m.site->url.UText()));
  return true;
}
inline bool CurrentAnalysisData(InspectorAnalysisData* data) {
  if (!g_analysisRuns || data == nullptr) return false;
  *data = g_analysis;
  return true;
}

// Hands out a copy, so a caller's changes do not reach the table. An unknown id leaves data
// untouched.
inline bool FindAction(std::uint64_t id, InspectorActionData& data) {
  auto const found = g_actions.find(id);
  if (found == g_actions.end()) return false;
  data = found->second;
  return true;
}
inline bool CurrentAction(InspectorActionData& data) { return g_currentAction != 0 && FindAction(g_currentAction, data); }
inline bool ActiveAction(InspectorActionData& data) { return g_activeAction != 0 && FindAction(g_activeAction, data); }
inline bool ActionById(std::uint64_t id, InspectorActionData& data, void (*check)()) {
  // Counted before check runs, so the call is recorded whatever check does.
  ++g_interruptionChecks;
  check();
  return FindAction(id, data);
}
// The parameters of the running action, whatever action the record describes.
inline bool Parameter(InspectorActionData const&, std::string_view name, std::string& value) {
  // Any other name is refused and value stays as it was.
  if (name != "site") return false;
  value = "Patches";
  return true;
}

class AgentStateFixture : public zln_test::SiteStoreFolder {
 protected:
  void SetUp() override {
    zln_test::SiteStoreFolder::SetUp();
    interrupter_test::manualNow = TimeMark(50'000'000);
    m_context = std::make_unique<ZelnorContext>(m_controller, &interrupter_test::ManualClock,
                                                &interrupter_test::ManualCpuTime);
    // This reference and the ones below view the one context as its separate base tables. Without
    // the ampersand the pointers would go into a sliced copy and the context would stay empty.
    InspectorSiteContext& sites = *m_context;
    sites.siteMapList = &SiteList;
    sites.siteMapCurrent = &CurrentSiteEntry;
    sites.customSiteName = &CustomSiteName;
    InspectorCorvaneContext& corvanes = *m_context;
    corvanes.corvaneProperties = &CorvaneProperties;
    corvanes.corvaneHeaderSize = &CorvaneHeaderSize;
    corvanes.corvaneHeaderData = &CorvaneHeaderData;
    corvanes.corvaneHeader = &CorvaneHeader;
    corvanes.evaluatingCorvaneRelevance = &EvaluatingRelevance;
    corvanes.currentAnalysisProperties = &CurrentAnalysisProperties;
    InspectorAnalysisContext& analyses = *m_context;
    analyses.currentAnalysisData = &CurrentAnalysisData;
    InspectorActionContext& actions = *m_context;
    actions.activeAction = &ActiveAction;
    actions.currentAction = &CurrentAction;
    actions.actionById = &ActionById;
    MakeFixtures();
  }
  void TearDown() override {
    // The context goes first, since its functions read the globals. The site pointers are then
    // cleared before m_entries frees the entries they point to.
    m_context.reset();
    g_sites = g_currentSite = nullptr;
    m_entries.clear();
    g_messages.clear();
    g_actions.clear();
    g_evaluatingRelevance = g_analysisRuns = false;
    g_analysisMessage = -1;
    g_analysis = InspectorAnalysisData{};
    g_currentAction = g_activeAction = 0;
    g_interruptionChecks = 0;
    zln_test::SiteStoreFolder::TearDown();
  }

  // Appends a site and keeps the list in the order of the calls. The returned pointer stays valid
  // until TearDown, because the vector holds owning pointers and its growth does not move the
  // entries.
  SiteMap* AddSite(std::string const& name, std::string const& url, SiteType type, ScheduleOption schedule,
                   ConstManyVersionRef version = ManyVersion()) {
    auto entry = std::make_unique<SiteMap>(FileLocation(UTF8Ref(Data(name))), name, URL(UTF8Ref(url)), type,
                                           static_cast<std::uint32_t>(m_entries.size()), Instant(), Instant(),
                                           schedule, 0, version, 0, 0);
    SiteMap* const added = entry.get();
    // This must come before the push, while back() is still the previous entry; afterwards the new
    // entry would be linked to itself.
    if (!m_entries.empty()) m_entries.back()->next = added;
    m_entries.push_back(std::move(entry));
    g_sites = m_entries.front().get();
    return added;
  }

  // The sites, messages and actions every golden file is answered over.
  void MakeFixtures() {
    // A site whose URL has no path stands first, so every walk of the list has to get past it.
    AddSite("NoPath", "http://nopath.example.com", SiteType(), kSchedulePublisher);
    SiteMap* const patches = AddSite("Patches", "http://content.example.com/sites/fixes", SiteType(),
                                     kSchedulePublisher, ManyVersion{3, 0, 5});
    patches->version = 42;
    patches->publisherRepeat = 86400;
    patches->subscribeTime = Instant(1'767'323'045'000'000);  // Fri, 02 Jan 2026 03:04:05 +0000
    SiteMap* const mailbox = AddSite("mailboxsite7", "http://relay.example.com/sites/mailboxsite7",
                                     SiteType(false, 0, "", "", true), kScheduleManual);
    mailbox->unprocessedFileCount = 2;
    SiteMap* const lab = AddSite("CustomSite_Lab", "http://content.example.com/sites/CustomSite_Lab",
                                 SiteType(true, 0, "", "CustomSite_Lab", false), kScheduleCustom);
    lab->userRepeat = 3600;
    // Instants count microseconds from 1970, so this one lies half a second after Tue, 14 Nov 2023
    // 22:13:20 UTC.
    lab->lastGatherTime = Instant(1'700'000'000'500'000);
    AddSite("actionsite", "http://content.example.com/sites/actionsite", SiteType(true, 0, "", "", false),
            kScheduleDisabled);
    AddSite("opsite3", "http://content.example.com/sites/opsite3", SiteType(true, 3, "ops", "", false),
            static_cast<ScheduleOption>(7));
    AddSite("CustomSite_Bare", "http://content.example.com/sites/CustomSite_Bare%20one",
            SiteType(true, 0, "", "CustomSite_Bare", false), kSchedulePublisher);
    g_currentSite = patches;
    // Patches is the only site given a folder here. Asking for the client folder of mailboxsite7
    // relies on that folder being absent.
    MakeFolder("Patches/__Local");
    Write("Patches/__Local/Masthead", "masthead");

    // The mailbox message sits between those of Patches, so a walk of one site must skip over
    // another's. The first message repeats a header name in different case, and the third has no
    // header text at all.
    g_messages = {
        {patches, 101, true, false,
         "Subject: Fix one\r\nX-Source-Severity: Critical\r\nx-source-severity: Low\r\n\r\n"},
        {mailbox, 102, false, false, "Subject: Mail\r\n\r\n"},
        {patches, 103, false, false, ""},
        {patches, 20, true, true, "Subject: Offer\r\n\r\n"},
        {patches, 21, false, true, "Subject: Old offer\r\n\r\n"},
        {patches, 22, true, true, "Subject: Gone\r\n\r\n"},
    };

    InspectorActionData idle;
    idle.id = 7;
    idle.parameterLookup = &Parameter;
    g_actions[7] = idle;
    InspectorActionData waiting;
    waiting.id = 8;
    waiting.relevant = true;
    waiting.constrained = true;
    waiting.constraintCode = 213;
    waiting.pendingTime = Instant(1'767'323'045'000'000);
    waiting.parameterLookup = &Parameter;
    g_actions[8] = waiting;
    InspectorActionData running;
    running.id = 9;
    running.relevant = true;
    running.active = true;
    running.firstActiveCount = 1;
    running.activeCount = 1;
    running.activeLineNumber = 3;
    // One microsecond short of a full second: 03:04:06.999999, which shows whether a time is cut
    // or rounded.
    running.activeStartTime = Instant(1'767'323'046'999'999);
    running.parameterLookup = &Parameter;
    g_actions[9] = running;
    InspectorActionData leader;
    leader.id = 10;
    leader.groupLeader = true;
    leader.failed = true;
    leader.firstActiveCount = 2;
    leader.activeCount = 0;
    leader.activeLineNumber = 4;
    leader.lastActiveLineNumber = 4;
    // Needs more than 32 bits; cut to 32 it would read as 5.
    leader.activeMemberId = 0x1'0000'0005;
    leader.subActionOrdinal = 1;
    leader.exitCodePresent = true;
    leader.exitCode = -3;
    leader.completeTime = Instant(1'767'323'050'000'000);
    leader.lastActiveTime = Instant(1'767'323'049'000'000);
    leader.lastChangeTime = Instant(1'767'323'050'000'000);
    leader.pendingRestart = true;
    g_actions[10] = leader;
    InspectorActionData ranOnce;
    ranOnce.id = 11;
    ranOnce.relevant = true;
    ranOnce.firstActiveCount = 1;
    g_actions[11] = ranOnce;
    // Copied after ranOnce is complete, so the two records differ only in id and relevance.
    InspectorActionData done = ranOnce;
    done.id = 12;
    done.relevant = false;
    g_actions[12] = done;
    InspectorActionData held;
    held.id = 13;
    held.relevant = true;
    held.constrained = true;
    held.constraintCode = 5;
    held.persistentConstraint = 1;
    held.originCorvaneId = 101;
    held.waitingForDownload = true;
    held.pendingLogin = true;
    g_actions[13] = held;
    InspectorActionData offer;
    offer.id = 20;
    offer.relevant = true;
    offer.offer = true;
    // Position 3 in g_messages is the message with id 20, the same id as this action. Inserting a
    // message before it would break the pair.
    offer.adviceIndex = 3;
    g_actions[20] = offer;
    InspectorActionData first;
    first.id = 14;
    first.firstActiveCount = 0;
    first.groupLeader = true;
    first.subActionOrdinal = -1;
    g_actions[14] = first;
    // The current and the active action differ on purpose, so an answer taken from the wrong one
    // shows.
    g_currentAction = 8;
    g_activeAction = 9;
  }

  std::string Answers(std::string const& questions) {
    questions_test::AnswerOptions options;
    options.context = m_context.get();
    return questions_test::AnswerFile(questions, options);
  }

  // Declared before m_context, which is built on it: members are destroyed in reverse order, so
  // the controller outlives the context.
  interrupter_test::RecordingController m_controller;
  std::unique_ptr<ZelnorContext> m_context;
  std::vector<std::unique_ptr<SiteMap>> m_entries;
};

}  // namespace agent_state_fixture
