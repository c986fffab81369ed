/*
 * Carries a test from an ActionSpec to a readiness verdict. ActionText turns the spec into a
 * message, Publish writes it to a site file and merges it into the advice list, ItemOf lists the
 * entry with the manager, and Evaluate runs EvaluateActionState on it. SetUp points many
 * process-wide hooks (clock, inspector context, services, log) at members of the fixture, and
 * TearDown has to undo them before those members die. Tests steer the outcome through the doubles,
 * CurrentActionData, ClockShift, the state flags and the settings.
 */
#pragma once
// Action sites made to order for the readiness tests: action messages written into a site file of
// the master action site and read by the real content store, the real action manager over that
// advice list with doubles of the download manager, the peer cache, the offer manager and the
// registration manager, the engine with an inspector context that knows the action being
// evaluated, and the client log read back.

#include <gtest/gtest.h>
#include <openssl/obj_mac.h>
#include <stdlib.h>
#include <time.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "Client/Actions/Manager/Manager/ActionManager.h"
#include "Client/Actions/Manager/Manager/ActionReadiness.h"
#include "Client/Actions/Scripts/GroupHeaders/ActionGroupHeaderSet.h"
#include "Client/Actions/Scripts/GroupHeaders/GroupActivationConstraint.h"
#include "Client/Actions/Scripts/Messages/ActionData.h"
#include "Client/Actions/Scripts/Messages/LeafContentFiller.h"
#include "Client/Evaluation/Background/EvaluationServices.h"
#include "Client/Evaluation/ContentStore/ActionState.h"
#include "Client/Evaluation/ContentStore/AdviceListReceiver.h"
#include "Client/Evaluation/ContentStore/MergeContentReceiver.h"
#include "Client/Evaluation/ContentStore/MessageFlags.h"
#include "Client/Evaluation/ContentStore/NotationReference.h"
#include "Client/Logging/Log.h"
#include "Client/Settings/Facade/OptionsManager.h"
#include "Client/Settings/Options/OptionCache.h"
#include "Client/Settings/Options/OptionValues.h"
#include "Client/Settings/Sections/ClientSettingValues.h"
#include "Crypto/Signing/OpenSSLUtility.h"
#include "Crypto/X509/X509Stacks.h"
#include "Formats/MIME/Hashes/HashAlgorithmSet.h"
#include "Inspectors/Portable/Contexts/InspectorActionContext.h"
#include "Inspectors/Portable/Engine/InspectorContext.h"
#include "Inspectors/Portable/Time/TimeInspectors.h"
#include "tests/Client/Actions/Execution/ContextDoubles.h"
#include "tests/Client/Actions/Execution/Parsing/ActionParsingFixture.h"
#include "tests/Client/Actions/Manager/Manager/ManagerDoubles.h"
#include "tests/Client/Logging/FakeLogEnvironment.h"

namespace readiness {

using action_messages::ActionMessage;
using action_messages::ScriptPart;
using zln_test::DigestFile;
using zln_test::MimePart;

inline std::string Text(CopiedUString<UTF8> const& text) { return std::string(AsStringView(text.Ref())); }

// The action the engine's "action" inspector sees.
inline InspectorActionData& CurrentActionData() {
  // One object for the whole process, because the callback in ReadinessContext captures nothing
  // and has to reach it by name. SetUp resets it, so one test's values do not leak into the next.
  static InspectorActionData data;
  return data;
}

// Its callback reports success each time and copies CurrentActionData at that moment, so a test
// may change the data between two evaluations.
class ReadinessContext : public InspectorContext, public InspectorActionContext {
 public:
  ReadinessContext() {
    currentAction = [](InspectorActionData& data) {
      data = CurrentActionData();
      return true;
    };
  }
};

// The engine's clock: real time plus a shift the test sets.
inline std::int64_t& ClockShift() {
  // In microseconds: setting it to 60'000'000 moves the engine's clock one minute ahead.
  static std::int64_t shift = 0;
  return shift;
}

// Hands out the same context of doubles for any parameter table and site, and counts the requests
// so that a test can tell whether a scan context was needed.
class ScanContext final : public ActionScanContextPort {
 public:
  EvaluationContext& PointAt(ActionParameterTable&, Site*) override {
    ++pointed;
    return doubles.context;
  }
  context_doubles::ContextOverDoubles doubles;
  int pointed = 0;
};

// One action part: its header fields (site and content message given unless a field names
// them), then the script.
struct ActionSpec {
  // The id goes into both the X-Corvane-Id and the Subject line of the message.
  std::uint64_t id = 100;
  std::vector<std::string> fields;
  std::string script = "// nothing\r\n";
  std::string type = "application/x-corvane-windows-shell";
  // Header lines of the message itself (group headers, "x-offer").
  std::vector<std::string> outer;
  // Set to false to leave the default field out, either to test its absence or to give another
  // value through fields.
  bool siteField = true;
  bool contextField = true;
};

class ReadinessFolder : public action_parsing::ActionSiteFolder {
 protected:
  void SetUp() override {
    // Must come first: the root folder, the sites and the advice list used below are set up by the
    // base class.
    ActionSiteFolder::SetUp();
    // Makes local time equal to UTC, so results that depend on local time do not vary with the
    // machine. tzset makes the C library read the changed variable.
    setenv("TZ", "UTC0", 1);
    tzset();
    // The pending list and the lock omissions are process-wide, so leftovers of an earlier test
    // are cleared here.
    PendingList::Cleanup();
    MacintoshPlatform::OptionsManager::ResetActionLockOmit();
    CurrentActionData() = InspectorActionData{};
    ClockShift() = 0;
    // The lambda reads ClockShift on each call, so a test can move time after SetUp. The previous
    // clock is kept for TearDown.
    m_previousClock = SetNowClock([] { return Instant(Instant::Now().Microseconds() + ClockShift()); });
    m_previousContext = AdviceListReceiver::context;
    AdviceListReceiver::context = &m_inspector;
    // Messages are read as the agent reads them: action bodies are recognised as actions.
    MergeContentReceiver::SetFillerFactory(&m_fillers);
    manager.SetAdviceList(m_list.get());
    manager.SetActionSite(m_actionSite);
    // The manager gets addresses of members, so the doubles stay owned by the fixture and a test
    // can inspect them after a call.
    manager.SetServices({&queue, &downloads, &control, &registration, &reports, &peers, &cache, &offers, &scan});
    ActionParsingServices::Install({&manager, &m_credentials});
    EvaluationServices::SetActionManager(&manager);
    EvaluationServices::SetOfferMode(&offers);
    EvaluationServices::SetRegistration(&registration);
    EvaluationServices::SetSubsequentRelevance(&m_subsequent);
    m_logFolder = m_root + "/client-logs";
    // The log folder lies under the test's own root and must exist before the log environment is
    // pointed at it.
    std::filesystem::create_directories(m_logFolder);
    m_logEnvironment = std::make_unique<zln_test::FakeEnvironment>(m_logFolder);
    Log::SetEnvironment(m_logEnvironment.get());
  }
  void TearDown() override {
    // The log is closed while its environment still exists; the pointer is dropped afterwards.
    Log::Close();
    Log::SetEnvironment(nullptr);
    // The service registry holds plain pointers to members of this fixture, which would dangle in
    // the next test if they were left set.
    EvaluationServices::SetActionManager(nullptr);
    EvaluationServices::SetOfferMode(nullptr);
    EvaluationServices::SetRegistration(nullptr);
    EvaluationServices::SetSubsequentRelevance(nullptr);
    // The clock and the context go back to what SetUp found, not to a fixed default.
    SetNowClock(m_previousClock);
    AdviceListReceiver::context = m_previousContext;
    PendingList::Cleanup();
    MacintoshPlatform::OptionsManager::ResetActionLockOmit();
    ActionSiteFolder::TearDown();
  }

  static std::string SiteURL(Site const* site) { return std::string(AsStringView(site->GetURL().UText())); }

  // Puts the content type and the two default fields first and the spec's own fields after them. A
  // default spec gives a message headed "X-Corvane-Id: 100" and "Subject: action 100", with a
  // single script part.
  std::string ActionText(ActionSpec const& spec) const {
    std::vector<std::string> fields;
    fields.push_back("content-type: " + spec.type);
    if (spec.siteField) fields.push_back("site-context: " + SiteURL(m_contentSite));
    if (spec.contextField) fields.push_back("corvane-context: 12");
    fields.insert(fields.end(), spec.fields.begin(), spec.fields.end());
    std::vector<std::string> outer{"X-Corvane-Id: " + std::to_string(spec.id), "Subject: action " + std::to_string(spec.id)};
    outer.insert(outer.end(), spec.outer.begin(), spec.outer.end());
    return ActionMessage(outer, {ScriptPart(MimePart(fields, spec.script))},
                         "; type=\"application/x-zelnor-itclient-action\"");
  }
  // Writes the messages into the action site's file and reads it into the advice list.
  void Publish(std::string const& fileBytes, std::string const& name = "actions.fxf") {
    Merge(SiteFile(m_actionSite, name, fileBytes));
  }
  // The file signed by the action site's owner, as the relay publishes it.
  std::string Signed(std::string const& content) const {
    AutoX509Stack extra = CreateX509Stack();
    return OpenSSLUtility::MIMESignString(ConstData(std::string_view(content)), s_action->owner.certificate.Get(),
                                          HashAlgorithmSet(NID_sha256), s_action->owner.key.Get(), extra.Get(),
                                          UTF8Ref(""), false, nullptr);
  }
  // Puts all the specs into one digest file and publishes it once, unsigned. A second call uses
  // the same default file name.
  void PublishActions(std::vector<ActionSpec> const& specs) {
    std::vector<std::string> messages;
    for (ActionSpec const& spec : specs) messages.push_back(ActionText(spec));
    Publish(DigestFile(messages));
  }
  // Returns the first entry with the id. A helper with a return value cannot use a fatal
  // assertion, so a missing id records a failure and the test goes on with entry 0.
  std::uint32_t IndexOf(std::uint64_t id) const {
    for (std::uint32_t i = 0; i < m_list->EntryCount(); ++i)
      if (m_list->Entry(i).Id() == id) return i;
    ADD_FAILURE() << "no entry of id " << id;
    return 0;
  }
  MessageLocation& LocationOf(std::uint64_t id) { return m_list->Entry(IndexOf(id)); }
  // The item the manager lists for the action.
  RelevantActionItem& ItemOf(std::uint64_t id) {
    // Adding an action that is already listed does not duplicate it, and without the reset flag
    // its constraint cache is kept. Repeated calls for one id therefore reach the same item with
    // its state intact.
    std::uint32_t const index = IndexOf(id);
    manager.AddRelevantAction(m_list->Entry(index), index, false);
    return *manager.FindRelevantActionInSet(index, id);
  }
  // Overwrites the whole flag word, so a test that wants to keep other bits has to read them first
  // with StateFlags.
  void SetStateFlags(std::uint64_t id, std::uint16_t flags) {
    NotationReference notation(LocationOf(id));
    notation.Mutable().Action().StateFlags = flags;
  }
  std::uint16_t StateFlags(std::uint64_t id) {
    NotationReference notation(LocationOf(id));
    return notation->Action().StateFlags;
  }
  // The group headers of the message, read as taking an action reads them.
  std::unique_ptr<ActionGroupHeaderSet> HeadersOf(std::uint64_t id) {
    // Parses the headers anew from the message's byte range in its file, so the result is
    // independent of any headers that the listed item holds.
    MessageLocation& location = LocationOf(id);
    auto headers = std::make_unique<ActionGroupHeaderSet>();
    ActionGroupHeaderSetMaker maker;
    maker(*headers);
    ReadActionGroup(location.File()->Location(), {location.RangeStart(), location.RangeEnd()}, maker);
    return headers;
  }

  // EvaluateActionState of a single action with the item listed for it.
  bool Evaluate(std::uint64_t id, ActionData& data, ActionGroupHeaderSet* headers = nullptr, bool offerPending = false,
                bool continueWhenDiskLimited = false) {
    // Lists the action if necessary, then passes the same item on, so what one evaluation records
    // there is visible to the next and to Unchanged.
    RelevantActionItem& item = ItemOf(id);
    return EvaluateActionState(manager, IndexOf(id), LocationOf(id), headers, data, false, &item, offerPending, false,
                               continueWhenDiskLimited);
  }
  // Asks the item's constraint cache whether its recorded verdict still holds. The recheck object
  // lets the cache consult the manager again.
  bool Unchanged(std::uint64_t id) {
    RelevantActionItem& item = ItemOf(id);
    NotationReference notation(LocationOf(id));
    ManagerConstraintRecheck recheck(manager);
    return item.constraint.ConstraintNotChanged(notation, IndexOf(id), item.downloads, recheck);
  }

  // Closes the log before reading, so that written lines are in the files. The folder is walked in
  // no particular order, so search the result for a text but do not rely on the order between
  // files.
  std::string ClientLog() {
    Log::Close();
    std::string all;
    for (auto const& entry : std::filesystem::recursive_directory_iterator(m_logFolder)) {
      if (!entry.is_regular_file()) continue;
      std::ifstream in(entry.path());
      all.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return all;
  }
  bool Logged(std::string const& text) { return ClientLog().find(text) != std::string::npos; }

  static void SetBoolean(BooleanOptionId id, bool value) { MacintoshPlatform::SetOptionValueBoolean(id, value); }
  static void SetNumeric(std::string const& name, std::uint32_t value) {
    // A failed assertion leaves this helper but not the calling test, which then goes on with the
    // old value.
    ASSERT_TRUE(MacintoshPlatform::SetSettingValueNumeric(name, value));
    // The value was written to the store beneath the cache, so the cache has to be told that this
    // name changed.
    MacintoshPlatform::OptionCache::The().SetChanged(name);
  }

  LeafContentFillerFactory m_fillers;
  ReadinessContext m_inspector;
  ActionSubsequentRelevance m_subsequent;
  InspectorContext* m_previousContext = nullptr;
  NowClock m_previousClock = nullptr;
  std::string m_logFolder;
  std::unique_ptr<zln_test::FakeEnvironment> m_logEnvironment;
  manager_doubles::RecordingQueue queue;
  manager_doubles::RecordingDownloads downloads;
  manager_doubles::CountingReports reports;
  // The server date starts at Instant(0); a test that depends on a server date has to set one.
  manager_doubles::FixedServerDate registration{Instant(0)};
  manager_doubles::ScriptedPeerCache peers;
  manager_doubles::RecordingDownloadCache cache;
  manager_doubles::FixedOfferMode offers;
  context_doubles::FakeControl control;
  ScanContext scan;
  // Declared last and so destroyed first, while the doubles that it points to still exist.
  ActionManager manager;
};

}  // namespace readiness
