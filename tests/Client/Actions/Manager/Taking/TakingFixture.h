#pragma once
// The scene in which actions are taken: an action site whose masthead the stand-in relay signed,
// signed message files read into the agent's own advice list, the real notations and history
// database, the manager over recording doubles of the parts beside it, and the client log
// written to a folder the test reads.

#include <gtest/gtest.h>
#include <openssl/obj_mac.h>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "Client/Actions/Execution/Parsing/ActionParsing.h"
#include "Client/Actions/Manager/ClientBusyTracker.h"
#include "Client/Actions/Manager/Manager/ActionManager.h"
#include "Client/Actions/Manager/Manager/ActionTakingServices.h"
#include "Client/Actions/Manager/Manager/PendingList.h"
#include "Client/Actions/Manager/Taking/TakingSupport.h"
#include "Client/Actions/Records/ActionHistoryLogger.h"
#include "Client/Actions/Scripts/GroupHeaders/ActionGroupHeaderSet.h"
#include "Client/Actions/Scripts/LoginState/UILoginStatePort.h"
#include "Client/Actions/Scripts/Messages/ActionData.h"
#include "Client/Actions/Scripts/Messages/LeafContentFiller.h"
#include "Client/Actions/Scripts/Running/ActiveAction.h"
#include "Client/Evaluation/ContentStore/ActionState.h"
#include "Client/Evaluation/ContentStore/AdviceList.h"
#include "Client/Evaluation/ContentStore/MergeAdvisoryReceiver.h"
#include "Client/Evaluation/ContentStore/NotationHolder.h"
#include "Client/Evaluation/ContentStore/NotationReference.h"
#include "Client/Logging/Log.h"
#include "Client/Settings/Facade/OptionsManager.h"
#include "Client/Sites/Store/Site.h"
#include "Client/UIChannel/UIActionItems.h"
#include "Client/UIChannel/UINoticeItems.h"
#include "Crypto/Signing/OpenSSLUtility.h"
#include "Crypto/X509/X509Stacks.h"
#include "Formats/MIME/Hashes/HashAlgorithmSet.h"
#include "tests/Client/Actions/Execution/ContextDoubles.h"
#include "tests/Client/Actions/Execution/Parsing/ActionParsingFixture.h"
#include "tests/Client/Actions/Manager/Manager/ManagerDoubles.h"
#include "tests/Client/Logging/FakeLogEnvironment.h"

namespace taking_test {

inline std::string Str(CopiedUString<UTF8> const& text) { return std::string(AsStringView(text.Ref())); }

// The readiness evaluation as the test decides it; it reads the action's record from the real
// message as the evaluation does.
class ScriptedReadiness final : public ActionReadinessPort {
 public:
  bool EvaluateActionState(std::uint32_t adviceIndex, MessageLocation& location, ActionGroupHeaderSet* headers,
                           ActionData& data, bool readOnly, RelevantActionItem*, bool offer, bool preCache,
                           bool continueWhenDiskLimited) override {
    calls.push_back({adviceIndex, readOnly, offer, preCache, continueWhenDiskLimited});
    Fill(location, headers, data);
    return Settle(data);
  }
  bool EvaluateMultiActionState(std::uint32_t groupIndex, MessageLocation& location,
                                ActionGroupHeaderSet& headers, ActionData& data, bool readOnly,
                                GroupReadiness& result, RelevantActionItem*, bool offer, bool preCache,
                                bool continueWhenDiskLimited) override {
    calls.push_back({groupIndex, readOnly, offer, preCache, continueWhenDiskLimited});
    Fill(location, &headers, data);
    result = group;
    return Settle(data);
  }

  struct Call {
    std::uint32_t index;
    bool readOnly;
    bool offer;
    bool preCache;
    bool continueWhenDiskLimited;
  };
  bool ready = true;
  // Verdicts for the next calls, first to last; then `ready`.
  std::vector<bool> verdicts;
  GroupReadiness group;
  Site* site = nullptr;
  std::function<void(ActionData&)> adjust;
  std::function<void()> thrower;
  // The record keeps the constraint the notation gave it even when ready.
  bool keepConstraint = false;
  std::vector<Call> calls;

 private:
  // An action found ready is held by no constraint.
  bool Settle(ActionData& data) {
    bool const verdict = Verdict();
    if (verdict && !keepConstraint) {
      data.constrained = false;
      data.constraintCode = 0;
    }
    return verdict;
  }
  bool Verdict() {
    if (verdicts.empty()) return ready;
    bool const verdict = verdicts.front();
    verdicts.erase(verdicts.begin());
    return verdict;
  }
  void Fill(MessageLocation& location, ActionGroupHeaderSet const* headers, ActionData& data) {
    try {
      ActionByteRange script;
      ActionByteRange description;
      CopiedUString<UTF8> subject;
      if (location.Flag(kMessageLeaf) && ParseAction(location, script, description, subject)) {
        ReadActionHeader(location, data, false);
        std::ifstream in(std::string(AsStringView(location.File()->Location().Path())), std::ios::binary);
        std::string const bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        data.script = bytes.substr(script.first, script.second - script.first);
      }
    } catch (...) {
    }
    ParseActionUI(data.actionUI1.Text(), data);
    if (headers != nullptr) {
      data.uiMessageTitle = CopiedUString<UTF8>(UTF8Ref(headers->messageTitle));
      data.uiMessageText = headers->messageText;
    }
    data.site = site;
    data.contentType = ActiveAction::ActionScriptType();
    if (adjust) adjust(data);
    if (thrower) thrower();
  }
};

class RecordingFiles final : public ActionFilesPort {
 public:
  bool MoveFiles(std::uint64_t actionId, std::string const& siteName, FileLocation const&) override {
    moved.emplace_back(actionId, siteName);
    return moveSucceeds;
  }
  void AddOrTouchPostActionFile(FileLocation const& file, bool utility, std::string const& algorithm,
                                std::string const& value) override {
    kept.push_back(std::string(AsStringView(file.Path())) + (utility ? " utility " : " ") + algorithm + ":" + value);
  }
  void AddListToKintraCache(std::string const&, std::uint64_t, DownloadList const&, std::uint32_t disposition) override {
    peerCached.push_back(disposition);
  }
  bool moveSucceeds = true;
  std::vector<std::pair<std::uint64_t, std::string>> moved;
  std::vector<std::string> kept;
  std::vector<std::uint32_t> peerCached;
};

class RecordingReports final : public ActionTakingReportPort {
 public:
  void ForceReport() override { ++forced; }
  void ResampleOneActionAnalysis(bool, std::uint32_t index, bool group, std::uint32_t&) override {
    resampled.emplace_back(index, group);
  }
  std::string GetLastActionStateString(std::uint64_t) override { return "Completed"; }
  int forced = 0;
  std::vector<std::pair<std::uint32_t, bool>> resampled;
};

class RecordingEvaluation final : public ActionTakingEvaluationPort {
 public:
  void GoNormal() override { ++normal; }
  bool GetProcessingAction() const override { return processing; }
  void UpdateProcessingAction() override { ++updated; }
  void RestartNormal() override { ++restarted; }
  void ClearCaches(bool all) override { cleared += all ? 1 : 0; }
  bool processing = false;
  int normal = 0;
  int updated = 0;
  int restarted = 0;
  int cleared = 0;
};

class FixedOffers final : public ActionTakingOfferPort {
 public:
  bool OfferV3() const override { return v3; }
  std::string PreprocessHTMLEscapedRelevance(std::string const& html) override { return html; }
  bool v3 = false;
};

class FixedLogin final : public UILoginStatePort {
 public:
  bool ExistsUILocalLogin() const override { return local; }
  bool ExistsUIRemoteLogin() const override { return remote; }
  bool local = false;
  bool remote = false;
};

class SilentHistoryLogger final : public ActionHistoryLogger {
 public:
  void Log(UStringRef<UTF8> const&) override {}
};

// One row of the history's action table.
struct HistoryRow {
  bool found = false;
  std::string name;
  std::string script;
  bool hadUI = false;
  bool group = false;
  std::string subIds;
};

class TakingScene : public action_parsing::ActionSiteFolder {
 protected:
  static constexpr MessageFlags kListed = kMessageLeaf | kMessageComplete | kMessageRelevant;

  void SetUp() override {
    ActionSiteFolder::SetUp();
    PendingList::Cleanup();
    // Messages are read as the agent reads them: action bodies are recognised as actions.
    MergeContentReceiver::SetFillerFactory(&m_fillers);
    std::filesystem::create_directories(m_root + "/Logs");
    m_log = std::make_unique<zln_test::FakeEnvironment>(m_root + "/Logs");
    Log::SetEnvironment(m_log.get());
    std::filesystem::create_directories(m_root + "/history");
    ASSERT_TRUE(manager.InitializeActionHistory(FileLocation(UTF8Ref(m_root + "/history")), historyLogger));
    manager.SetAdviceList(nullptr);
    manager.SetActionSite(m_actionSite);
    manager.SetServices({&queue, &downloads, &control, nullptr, &pending});
    readiness.site = m_actionSite;
    manager.SetTakingServices({&readiness, &files, &reports, &evaluation, &offers, &login, &doubles.context, 45, false});
    std::filesystem::create_directories(std::string(AsStringView(m_actionSite->SiteFolder().Path())));
    MacintoshPlatform::OptionsManager::SetActiveActionId(0, 0);
  }
  void TearDown() override {
    manager.SetActiveAction(nullptr);
    AdviceList::ReleaseAll();
    PendingList::Cleanup();
    Log::SetEnvironment(nullptr);
    MergeContentReceiver::SetFillerFactory(nullptr);
    ActionSiteFolder::TearDown();
  }

  static AdviceList& List() { return AdviceList::TheAdviceList(); }

  // The content signed by the action site's owner, as a site file holds it.
  std::string SignedFile(std::string const& content) const {
    AutoX509Stack extra = CreateX509Stack();
    test_relay::Identity const& owner = s_action->owner;
    return OpenSSLUtility::MIMESignString(ConstData(std::string_view(content)), owner.certificate.Get(),
                                          HashAlgorithmSet(NID_sha256), owner.key.Get(), extra.Get(), UTF8Ref(""),
                                          false, nullptr);
  }
  // An action message with the headers and the script.
  static std::string Action(std::uint64_t id, std::vector<std::string> headers, std::string const& script) {
    headers.insert(headers.begin(), "X-Corvane-Id: " + std::to_string(id));
    return action_messages::ActionMessage(headers, {action_messages::ScriptPart(script)},
                                          "; type=\"application/x-zelnor-itclient-action\"");
  }
  // A multiple-action group of the id whose sub-actions have the ids.
  static std::string Group(std::uint64_t id, std::vector<std::string> headers, std::vector<std::uint64_t> const& subIds) {
    headers.insert(headers.begin(), "X-Action-Component-Type: Group Header");
    headers.insert(headers.begin(), "X-Corvane-Id: " + std::to_string(id));
    std::vector<std::string> parts;
    for (std::uint64_t const sub : subIds) parts.push_back(Action(sub, {}, "// sub action " + std::to_string(sub) + "\r\n"));
    return zln_test::MultipartPart("multipart/digest", "group-boundary", headers, parts);
  }
  // Writes the signed file of the messages into the action site and reads it into the list.
  MessageFile* AddSignedFile(std::string const& name, std::vector<std::string> const& messages) {
    std::string const bytes = SignedFile(zln_test::DigestFile(messages));
    MessageFile* const file = SiteFile(m_actionSite, name, bytes);
    file->SetFileMissing(false);
    NotationHolder holder;
    MergeAdvisoryReceiver receiver(holder, List(), *file);
    EXPECT_TRUE(List().ReadAdviceFile(receiver));
    return file;
  }
  // The index of the entry of the id; the entry count when there is none.
  static std::uint32_t IndexOf(std::uint64_t id) {
    for (std::uint32_t i = 0; i < List().EntryCount(); ++i)
      if (List().Entry(i).Id() == id) return i;
    ADD_FAILURE() << "no entry of id " << id;
    return List().EntryCount();
  }
  // The entry of the id made complete and relevant, listed as a relevant action; its item.
  RelevantActionItem* Listed(std::uint64_t id) {
    std::uint32_t const index = IndexOf(id);
    MessageLocation& location = List().Entry(index);
    location.SetRelevant(true, index, 0);
    manager.AddRelevantAction(location, index, false);
    try {
      return manager.FindRelevantActionInSet(index, id);
    } catch (...) {
      ADD_FAILURE() << "not listed: " << id;
      return nullptr;
    }
  }

  bool Take(std::uint64_t id, RelevantActionItem* item, bool confirmed = false, std::uint32_t restartType = 0,
            bool restartRetry = false, bool useDelay = false, std::uint32_t delay = 0, bool scriptRestart = false) {
    removed = false;
    return manager.TakeAction(IndexOf(id), false, confirmed, restartRetry, useDelay, delay, restartType, item,
                              removed, scriptRestart, busy);
  }

  ActionState State(std::uint64_t id) {
    NotationReference notation(List().Entry(IndexOf(id)));
    return notation->Action();
  }
  void SetState(std::uint64_t id, std::function<void(ActionState&)> const& change) {
    NotationReference notation(List().Entry(IndexOf(id)));
    change(notation.Mutable().Action());
  }
  std::uint8_t Code(std::uint64_t id) { return State(id).Status; }
  bool Constrained(std::uint64_t id) { return (State(id).StateFlags & ActionState::kWaiting) != 0; }

  // Every line the client log holds so far.
  std::string LogText() const {
    std::string text;
    for (auto const& entry : std::filesystem::directory_iterator(m_root + "/Logs")) {
      std::ifstream in(entry.path(), std::ios::binary);
      std::stringstream bytes;
      bytes << in.rdbuf();
      text += bytes.str();
    }
    return text;
  }
  bool Logged(std::string const& text) const { return LogText().find(text) != std::string::npos; }

  template <typename T>
  std::vector<T*> Queued() const {
    std::vector<T*> items;
    for (auto const& item : queue.items)
      if (auto* const typed = dynamic_cast<T*>(item.get())) items.push_back(typed);
    return items;
  }

  HistoryRow Row(std::uint64_t id) const {
    HistoryRow row;
    sqlite3* db = nullptr;
    std::string const path = m_root + "/history/ActionHistory.db";
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
      sqlite3_close(db);
      return row;
    }
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(db, "select ActionName, Script, HadUserInterface, IsGroup, SubIDs from ACTION_HISTORY "
                           "where ActionID = ?", -1, &statement, nullptr);
    sqlite3_bind_int64(statement, 1, sqlite3_int64(id));
    if (sqlite3_step(statement) == SQLITE_ROW) {
      auto const text = [&](int column) {
        unsigned char const* value = sqlite3_column_text(statement, column);
        return value != nullptr ? std::string(reinterpret_cast<char const*>(value)) : std::string();
      };
      row.found = true;
      row.name = text(0);
      row.script = text(1);
      row.hadUI = sqlite3_column_int(statement, 2) != 0;
      row.group = sqlite3_column_int(statement, 3) != 0;
      row.subIds = text(4);
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return row;
  }

  std::unique_ptr<zln_test::FakeEnvironment> m_log;
  LeafContentFillerFactory m_fillers;
  SilentHistoryLogger historyLogger;
  manager_doubles::RecordingQueue queue;
  manager_doubles::RecordingDownloads downloads;
  manager_doubles::CountingReports pending;
  context_doubles::ContextOverDoubles doubles;
  context_doubles::FakeControl& control = doubles.control;
  ScriptedReadiness readiness;
  RecordingFiles files;
  RecordingReports reports;
  RecordingEvaluation evaluation;
  FixedOffers offers;
  FixedLogin login;
  ClientBusyTracker busy;
  ActionManager manager;
  bool removed = false;
};

}  // namespace taking_test
