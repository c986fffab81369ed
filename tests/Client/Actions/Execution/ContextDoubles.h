#pragma once
// Doubles of the managers the evaluation context forwards to, each recording what it was asked,
// and a client log that keeps the echoes it is given.

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "Client/Actions/Execution/ActionContextPorts.h"
#include "Client/Actions/Execution/ActionShellCommand.h"
#include "Client/Actions/Execution/ClientEvaluationContext.h"
#include "Client/Logging/BaseLog.h"

namespace context_doubles {

inline std::string S(UStringRef<UTF8> const& text) { return std::string(AsStringView(text)); }

// Executes the command the executor has read, as the running action does between lines.
inline bool ExecuteCurrentCommand(ActionShellCommand& command) {
  PortableThread* thread = nullptr;
  bool pause = false;
  std::uint32_t delay = 0;
  bool restart = false;
  CopiedUString<UTF8> remaining;
  std::uint16_t skipped = 0;
  return command.Execute(thread, pause, delay, restart, false, remaining, skipped);
}

// One line per echo: "kind|label|text|state".
class RecordingLog final : public BaseLog {
 public:
  void BaseMakeEntry(UStringRef<UTF8> const& text) override { lines.push_back("entry|" + S(text)); }
  void BaseClientShutdown(UStringRef<UTF8> const&) override {}
  void BaseLoadOptions(FileReader&) override {}
  void BaseSaveOptions(FileWriter&) override {}
  void BaseDefaults() override {}
  void BaseClose() override {}
  std::uint32_t BaseLogDays() override { return 90; }
  std::uint32_t BaseIncrementLogDays() override { return 90; }
  std::uint32_t BaseDecrementLogDays() override { return 90; }
  void BaseLogDays(std::uint32_t) override {}
  void BaseLogEcho(UStringRef<UTF8> const& prefix, UStringRef<UTF8> const& text, std::uint32_t, std::uint32_t,
                   std::uint32_t state) override {
    Add("echo", S(prefix), text, state);
  }
  void BaseLogEchoStarted(UStringRef<UTF8> const& text, std::uint32_t, std::uint32_t, std::uint32_t state) override {
    Add("started", "", text, state);
  }
  void BaseLogEchoSuccess(UStringRef<UTF8> const& text, std::uint32_t, std::uint32_t, std::uint32_t state) override {
    Add("success", "", text, state);
  }
  void BaseLogEchoSuccess(UStringRef<UTF8> const& info, UStringRef<UTF8> const& text, std::uint32_t, std::uint32_t,
                          std::uint32_t state) override {
    Add("success", S(info), text, state);
  }
  void BaseLogEchoPaused(UStringRef<UTF8> const& text, std::uint32_t, std::uint32_t, std::uint32_t state) override {
    Add("paused", "", text, state);
  }
  void BaseLogEchoNotPaused(UStringRef<UTF8> const& text, std::uint32_t, std::uint32_t,
                            std::uint32_t state) override {
    Add("notpaused", "", text, state);
  }
  void BaseLogEchoFailure(UStringRef<UTF8> const& info, UStringRef<UTF8> const& text, std::uint32_t, std::uint32_t,
                          std::uint32_t state) override {
    Add("failure", S(info), text, state);
  }
  void BaseLogEchoSubstitutionFailure(UStringRef<UTF8> const& text, std::uint32_t, std::uint32_t,
                                      std::uint32_t state) override {
    Add("subfail", "", text, state);
  }

  // The text is left out in the keyword-only state, as the client log leaves it out.
  void Add(char const* kind, std::string const& label, UStringRef<UTF8> const& text, std::uint32_t state) {
    lines.push_back(std::string(kind) + "|" + label + "|" + (state == 1 ? std::string() : S(text)) + "|" +
                    std::to_string(state));
  }

  std::vector<std::string> lines;
};

class FakeSite final : public ActionSiteHandle {
 public:
  FakeSite(std::string name, std::string locator, bool master) : name(std::move(name)), locator(std::move(locator)), master(master) {}
  std::string const& Name() const override { return name; }
  std::string const& DecodedLocator() const override { return locator; }
  bool IsMasterActionSite() const override { return master; }
  std::uint32_t Version() const override { return 7; }
  FileLocation AdviceFolder() const override { return FileLocation(UTF8Ref("/sites/" + name)); }
  void SetScheduleOption(std::int32_t value) override { option = value; }
  void SetUserRepeat(std::uint32_t seconds) override { repeat = seconds; }
  void MarkForAutomaticGather(std::uint32_t flags) override { gatherFlags = static_cast<std::int64_t>(flags); }

  std::string name;
  std::string locator;
  bool master;
  std::int32_t option = 0;
  std::int64_t repeat = -1;
  std::int64_t gatherFlags = -1;
};

class FakeControl final : public ActionControlPort {
 public:
  void SetActionCommand(std::uint32_t id, std::uint32_t version, std::uint32_t argument,
                        std::string const& text) override {
    commands.push_back(std::to_string(id) + "/" + std::to_string(version) + "/" + std::to_string(argument) + "/" + text);
  }
  void SetGatherAllPending(bool value) override { gatherAll = value; }
  void SetGatherSelectedPending(bool value) override { gatherSelected = value; }
  void ForceRelaySelect(std::uint32_t reason, std::string const& text) override {
    relaySelects.push_back(std::to_string(reason) + " " + text);
  }
  bool GetStopRequest() const override { return stopReason != 0; }
  void SetStopRequest(std::uint32_t reason, std::string const&) override { stopReason = reason; }
  std::uint32_t Sleep(std::uint32_t milliseconds, std::uint32_t slice, bool earlyReturn) override {
    sleeps.push_back(std::to_string(milliseconds) + "/" + std::to_string(slice) + (earlyReturn ? "/early" : ""));
    if (onSleep) onSleep(sleeps.size());
    return sleepLeft;
  }
  bool IsUnregistered() const override { return unregistered; }
  void SaveChangedSites() override {
    ++savedSites;
    if (onSave) onSave();
  }
  void UpdatePollingIntervalMilliseconds(std::uint32_t ms) override { polling = ms; }
  void RefreshApplicationUsageConfiguration() override { ++usageRefreshes; }
  void UpdateClientProcessTableFlag() override { ++processTableFlags; }

  std::vector<std::string> commands;
  std::vector<std::string> relaySelects;
  bool gatherAll = false;
  bool gatherSelected = false;
  std::uint32_t stopReason = 0;
  bool unregistered = false;
  std::int64_t polling = -1;
  int usageRefreshes = 0;
  int processTableFlags = 0;
  int savedSites = 0;
  // Called as the sites are saved.
  std::function<void()> onSave;
  std::vector<std::string> sleeps;
  std::uint32_t sleepLeft = 0;
  // Called with the count of sleeps so far, for tests that let time pass or stop the agent.
  std::function<void(std::size_t)> onSleep;
};

class FakeReport final : public ActionReportPort {
 public:
  void SetForceColumnUpdate() override { ++columnUpdates; }
  void UnsubscribeSite(ActionSiteHandle& site) override { unsubscribed.push_back(site.Name()); }
  std::string ArchiveNow(std::uint64_t) override { return archiveError; }
  void PauseFastQuery(std::uint32_t seconds) override { pauses.push_back(seconds); }
  int columnUpdates = 0;
  std::vector<std::string> unsubscribed;
  std::string archiveError;
  std::vector<std::uint32_t> pauses;
};

class FakeRegistration final : public ActionRegistrationPort {
 public:
  bool SyncToServerTime() override { return syncResult; }
  bool RefreshCertificate(std::string& error) override {
    error = "no relay";
    return false;
  }
  bool syncResult = true;
};

class FakeScanner final : public ScannerNotificationPort {
 public:
  void ForwardScannerNotification(std::string const& payload, std::uint32_t source) override {
    forwarded.push_back(payload + "#" + std::to_string(source));
  }
  std::vector<std::string> forwarded;
};

class FakeManager final : public ActionManagerSettersPort {
 public:
  void SetPendingLogin() override { calls.push_back("login"); }
  void SetPowerHistoryIdleThreshold(std::int64_t us) override { calls.push_back("idle " + std::to_string(us)); }
  void SetPowerHistorySlidingWindow(std::int64_t us) override { calls.push_back("window " + std::to_string(us)); }
  void SetPowerHistoryMonitorPollPeriod(std::int64_t us) override { calls.push_back("poll " + std::to_string(us)); }
  void SetPowerHistoryForcedCleanupPeriod(std::int64_t us) override { calls.push_back("cleanup " + std::to_string(us)); }
  void SetPowerHistoryMaximumNumberOfEvents(std::uint32_t n) override { calls.push_back("events " + std::to_string(n)); }
  void SetPowerHistoryEnable(bool v) override { calls.push_back(std::string("enable ") + (v ? "1" : "0")); }
  void SetClientUITrayMode(std::string const& v) override { calls.push_back("tray " + v); }
  void SetClientUIBalloonMode(std::string const& v) override { calls.push_back("balloon " + v); }
  void SetClientUIHasMainDialog(bool v) override { calls.push_back(std::string("dialog ") + (v ? "1" : "0")); }
  void SetActionRunningTray(bool v) override { calls.push_back(std::string("runtray ") + (v ? "1" : "0")); }
  void SetActionRunningTopmost(bool v) override { calls.push_back(std::string("topmost ") + (v ? "1" : "0")); }
  void SetCompletionDialogTimeoutSeconds(std::uint32_t s) override { calls.push_back("timeout " + std::to_string(s)); }
  void SetSuppressCompletionDialog(bool v) override { calls.push_back(std::string("suppress ") + (v ? "1" : "0")); }
  std::vector<std::string> calls;
};

class FakeContent : public ActionContentPort {
 public:
  ActionSiteHandle* ActionSite() override { return actionSite; }
  std::vector<ActionSiteHandle*> SiteList() override { return sites; }
  ActionSiteHandle* AddSiteFromMasthead(FileLocation const& masthead, bool actionSiteFlag) override {
    mastheads.push_back(S(masthead.Path()) + (actionSiteFlag ? "#action" : ""));
    if (mastheadThrows) throw std::runtime_error("unreadable");
    return added;
  }
  void StopIdle() override { events.push_back("stop-idle"); }
  void StartIdle() override { events.push_back("start-idle"); }
  void DeleteSite(ActionSiteHandle& site) override { events.push_back("delete " + site.Name()); }
  void SetModified(bool) override { events.push_back("modified"); }
  void SetNewContent() override { ++newContent; }
  void ReevaluateSite(ActionSiteHandle& site) override { events.push_back("reevaluate " + site.Name()); }
  TimedMessageLocation const* EvaluatingMessage() override { return evaluating; }
  std::uint32_t NotationStateFlags(std::uint32_t) override {
    if (notationThrows) throw std::runtime_error("bad notation");
    return flags;
  }
  void SetNotationStateFlags(std::uint32_t, std::uint32_t value) override {
    flags = value;
    ++flagWrites;
  }
  bool RefreshFipsMode() override {
    ++fipsRefreshes;
    return fipsResult;
  }
  void ResolveOperatorSites() override { events.push_back("operator-sites"); }
  void ResolveCustomSites() override { events.push_back("custom-sites"); }
  void InvalidateFingerprints() override { events.push_back("fingerprints"); }

  ActionSiteHandle* actionSite = nullptr;
  std::vector<ActionSiteHandle*> sites;
  ActionSiteHandle* added = nullptr;
  bool mastheadThrows = false;
  std::vector<std::string> mastheads;
  std::vector<std::string> events;
  int newContent = 0;
  std::uint32_t flags = 0;
  int flagWrites = 0;
  bool notationThrows = false;
  bool fipsResult = true;
  int fipsRefreshes = 0;
  TimedMessageLocation const* evaluating = nullptr;
};

// The doubles of every port a context takes, for fixtures that build a context over them.
struct ContextPorts {
  RecordingLog log;
  FakeControl control;
  FakeReport report;
  FakeRegistration registration;
  FakeScanner scanner;
  FakeManager manager;
  FakeContent content;
};

// The agent's evaluation context over a double of every manager it forwards to.
struct ContextOverDoubles : ContextPorts {
  ClientEvaluationContext context{{control, report, registration, scanner, manager, content}, log, nullptr};
};

}  // namespace context_doubles
