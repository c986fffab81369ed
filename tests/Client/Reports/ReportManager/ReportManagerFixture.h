/*
 * Stands in for what surrounds a ReportManager, so that a test can drive it in memory and in one
 * folder. The doubles answer from public fields that a test sets, and keep what they were asked in
 * vectors and counters. The Reporting fixture owns them, hands their addresses to the manager
 * through ReportServices, and makes the manager last. Report text passes through a real
 * ReportFile, and FakePoster reads the finished file back, so tests check the bytes that would go
 * out. State meant to outlast a manager sits in FakeSettings, which lets a test replace the
 * manager and so play a restart.
 */
#pragma once
// The report manager's doubles: a clock the test moves, the managers' ports with settable
// answers, message states of one site that a success clears, and a poster that keeps every body.
// The action site's folder lies in the report folder of ReportFixture.h.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Client/Reports/ReportFile.h"
#include "Client/Reports/ReportManager/ReportManager.h"
#include "tests/Client/Reports/ReportFixture.h"

namespace zln_test {

// The cast comes first because both literals fit a 32-bit int but their product, 1.8e15, does not;
// without it the multiplication would overflow.
constexpr Instant kStart = Instant(std::int64_t{1'800'000'000} * 1'000'000);

// Time stands still until a test moves it, so the last second of an interval can be tested
// exactly. Advance takes a negative count too, which moves the clock back.
struct FakeClock : ReportClock {
  Instant Now() override { return now; }
  void Advance(std::int64_t seconds) { now = now + TimeInterval::FromSeconds(seconds); }
  Instant now = kStart;
};

struct FakeControl : ReportControlPort {
  bool GetClientResetPending() override { return resetPending; }
  bool IsUnregistered() override { return unregistered; }
  bool GetAccelerateForUI() override { return accelerate; }
  bool HasStopRequest() override { return stop; }
  // Recording a stop request does not raise `stop`, so HasStopRequest keeps its answer until the
  // test changes it.
  void SetStopRequest(std::uint32_t reason) override { stopReasons.push_back(reason); }
  void ForceRegister(std::uint32_t reason) override { registrations.push_back(reason); }
  bool resetPending = false, unregistered = false, accelerate = false, stop = false;
  std::vector<std::uint32_t> stopReasons, registrations;
};

struct FakeRegistration : ReportRegistrationPort {
  bool IsEncryptionCompatible() override { return encryption; }
  bool IsActivationsCompatible() override { return activations; }
  bool IsSignedReportCompatible() override { return signedReports; }
  bool IsShaNextCompatible() override { return true; }
  Instant GetApparentServerDate() override { return kStart; }
  bool encryption = true, activations = true, signedReports = true;
};

struct FakeActions : ReportActionPort {
  void PrepareForReport() override { ++prepared; }
  std::optional<std::string> GetActionSiteFolder() override { return folder; }
  bool IsActiveAction() override { return active; }
  Site* GetActionSite() override { return site; }
  Site* site = nullptr;
  bool active = false;
  std::optional<std::string> folder;
  int prepared = 0;
};

struct FakeUI : ReportUIPort {
  bool HasRestartCommand() override { return restart; }
  bool ExistsMDVisible() override { return visible; }
  bool restart = false, visible = false;
};

struct FakeKintra : KintraReportPort {
  bool StatisticsEnabled() override { return statistics; }
  void RemoveKintraAction(std::uint64_t id) override { removed.push_back(id); }
  std::string PrefetchResults(std::uint64_t id) override {
    if (prefetchFails) throw std::runtime_error("prefetch records unreadable");
    // Looks before it indexes, because operator[] on the map would insert an empty entry for an
    // unknown id.
    return prefetch.count(id) != 0 ? prefetch[id] : std::string();
  }
  bool statistics = true, prefetchFails = false;
  std::map<std::uint64_t, std::string> prefetch;
  bool GatherReportingEnabled() override { return gatherEnabled; }
  // Throws before it touches the report, and with no `gatherSite` returns an empty list and writes
  // nothing. Otherwise the returned name is the fixed word GatherSite, which a test finds again in
  // `removedSites`.
  std::vector<std::string> ReportGatherInfo(ReportFile& report) override {
    if (gatherFails) throw std::runtime_error("gather records unreadable");
    if (gatherSite == nullptr) return {};
    report.AddSiteHeader(*gatherSite);
    report.AddKintraGatherInfo("file.bin", 3, 9, "peer", 1, "relay", "subnet");
    return {"GatherSite"};
  }
  void RemoveKintraSites(std::vector<std::string> const& sites) override { removedSites.push_back(sites); }
  std::vector<std::uint64_t> removed;
  bool gatherEnabled = false, gatherFails = false;
  Site* gatherSite = nullptr;
  std::vector<std::vector<std::string>> removedSites;
};

struct FakeProperties : ReportPropertyPort {
  bool PrepareToEvaluateProperties(Instant, bool) override { return false; }
  // Writes nothing into the report, so an evaluation by itself leaves nothing to post. The call is
  // counted before `onEvaluate` runs, so a hook that raises a restart still leaves the evaluation
  // on record.
  void EvaluateProperties(bool ignore, ReportFile&, std::uint32_t, std::uint32_t) override {
    ++evaluated;
    ignored.push_back(ignore);
    if (onEvaluate) onEvaluate();
  }
  std::function<void()> onEvaluate;
  std::vector<bool> ignored;
  void UpdateReported() override { ++reported; }
  int evaluated = 0, reported = 0;
};

struct FakeEvaluation : ReportEvaluationPort {
  bool MergeInProgress() override { return false; }
  bool InSiteLoop() override { return inSiteLoop; }
  // True by default, because a needed full report is held while this is false, and the first
  // report of a new fixture is a full one.
  bool inSiteLoop = true;
  void SetLastReportTime(Instant) override {}
};

// The message states of one site: each pending line is written once and cleared by a success.
struct FakeContent : ReportContentPort {
  // Takes a function, not a reference: the fixture builds this member while its site pointer is
  // still null, and the site exists only from SetUp on.
  explicit FakeContent(std::function<Site&()> site) : site(std::move(site)) {}
  void MarkAllForFullReport() override { ++marked; }
  void AddActionResultsHeader(ReportFile& report) override { report.AddQuestionResultsHeader(site(), true); }
  void WriteDeletedStores(ReportFile&) override {
    if (steps != nullptr) steps->push_back("deleted stores");
  }
  // A range start of 0 gives absolute lines, `=12` for relevant and `!13` for not; another start
  // gives differences, `+14` and `-15`. The order of the steps matters: `fail` runs before `abort`
  // is asked, so that it can raise the condition abort looks for, and the site header comes after
  // the check for no lines, or a report with nothing to say would no longer be empty.
  void WriteMessageStates(ReportFile& report, std::uint32_t rangeStart, bool, std::uint32_t count,
                          std::function<bool()> const& abort) override {
    ranges.push_back(rangeStart);
    counts.push_back(count);
    if (steps != nullptr) steps->push_back("message states");
    if (fail) fail();
    if (lines.empty()) return;
    if (abort()) return;
    report.AddSiteHeader(site());
    for (auto const& [id, relevant] : lines) {
      if (rangeStart == 0)
        report.AddCorvaneStateAbsolute(id, relevant);
      else
        report.AddCorvaneStateDiff(id, relevant);
    }
  }
  // The lines are gone after a success, so a test has to fill them again before it expects another
  // post. A failed post leaves them for the next try.
  void ReportedSuccessfully(std::uint32_t sequence) override {
    reportedIn.push_back(sequence);
    lines.clear();
  }
  void WriteUnsubscribedStates(Site& gone, ReportFile& report) override {
    unsubscribed.push_back(gone.Name());
    report.AddCorvaneStateAbsolute(31, false);
  }
  std::vector<std::uint64_t> ActionIdsOfSite(Site&) override { return siteActions; }
  std::vector<std::string> unsubscribed;
  std::vector<std::uint64_t> siteActions;
  std::function<Site&()> site;
  std::map<std::uint64_t, bool> lines;
  // Run while the states are written: a failure of the build.
  std::function<void()> fail;
  std::vector<std::uint32_t> ranges, reportedIn, counts;
  int marked = 0;
  // The report's steps in order, when a test follows them.
  std::vector<std::string>* steps = nullptr;
};

// The stages' services: every call is written to `steps` as a word.
struct FakeStages : ReportStagesPort {
  void Balance() override { ++balanced; }
  std::uint32_t AdviceCount() override {
    Step("advice count");
    return adviceCount;
  }
  void ClearCaches() override { Step("clear caches"); }
  void StartEvaluationTimeInterval(std::uint32_t category) override { Step("category " + std::to_string(category)); }
  void RewindToMark(std::uint32_t n) override { Step("rewind " + std::to_string(n)); }
  void RecordEventReport(std::uint32_t n) override { Step("marker " + std::to_string(n)); }
  bool Busy() override { return busy; }
  void SetBusy(bool value) override {
    busy = value;
    Step(value ? "busy" : "not busy");
  }
  // `inContext` is true just for the length of the callback, which lets a hook inside the
  // evaluation prove that it ran under the site.
  void UnderActionSiteContext(Site& site, std::function<void()> const& evaluate) override {
    Step("context " + site.Name());
    inContext = true;
    evaluate();
    inContext = false;
  }
  void Step(std::string const& step) { steps.push_back(step); }
  std::vector<std::string> steps;
  std::uint32_t adviceCount = 7;
  int balanced = 0;
  bool busy = false, inContext = false;
};

struct FakeCredentials : ReportCredentialsPort {
  x509_st* LoadEncryptionCertificate() override { return encryption; }
  void SetEncryptReportContext(bool encrypt, bool desired, char const* failure) override {
    contexts.push_back({encrypt, desired, failure == nullptr ? "" : failure});
  }
  bool HaveAuthenticationCertificate() override { return signer != nullptr; }
  x509_st* SigningCertificate() override { return signer; }
  evp_pkey_st* SigningKey() override { return key; }
  std::vector<std::string> SignatureAlgorithms() override { return digests; }
  struct Context {
    bool encrypt, desired;
    std::string failure;
  };
  std::vector<Context> contexts;
  std::vector<std::string> digests{"sha1", "sha256"};
  x509_st* encryption = nullptr;
  x509_st* signer = nullptr;
  evp_pkey_st* key = nullptr;
};

// Keeps every posted body and answers with the outcome it is set to.
struct FakePoster : ReportPoster {
  std::string ReportUrl() override { return url; }
  // `body` is the path of the report file, not its text. The hook runs first, so it sees the
  // manager's state in mid-post. Binary mode keeps the CR LF pairs as written, and the bytes are
  // kept whatever `outcome` says: a failed post adds to `bodies` as well.
  ReportPostOutcome Post(std::string const& to, std::string const& body, std::function<bool()> const&) override {
    if (during) during();
    std::ifstream in(body, std::ios::binary);
    bodies.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    urls.push_back(to);
    return outcome;
  }
  std::string url = "http://relay.example:52311/cgi-bin/report.exe";
  // The default is a success: the first flag set and a status of `1`. With a status such as `12`
  // the manager counts a failure.
  ReportPostOutcome outcome{true, false, "Success", "1"};
  std::vector<std::string> bodies, urls;
  std::function<void()> during;
};

// Holds the manager's lasting state. It belongs to the fixture, so a second manager made from the
// same services finds the sequence number and the marks the first one left.
struct FakeSettings : ReportSettingsPort {
  std::uint32_t MinimumInterval() override { return minimum; }
  std::uint32_t MinimumAnalysisInterval() override { return 60; }
  std::uint32_t ResistFailureInterval() override { return resist; }
  ReportEncryptionMode EncryptionMode() override { return mode; }
  std::uint32_t GetReportSequenceNumber() override { return sequence; }
  void SetReportSequenceNumber(std::uint32_t number) override { sequence = number; }
  void SetLastFullReportSequenceNumber(std::uint32_t number) override { lastFull = number; }
  bool GetFullReportNeeded() override { return fullNeeded; }
  void SetFullReportNeeded(bool needed) override { fullNeeded = needed; }
  bool GetReportOwed() override { return owed; }
  void SetReportOwed(bool value) override { owed = value; }
  std::string CarbonCopyFolder() override { return copyFolder; }
  std::string EncryptedCarbonCopyFolder() override { return encryptedFolder; }
  std::string ReportSequenceDataPath() override { return sequencePath; }
  // A sequence number of 1 makes the first report a full one with range start 0; tests that want a
  // difference report at once set a higher number.
  std::uint32_t minimum = 60, resist = 600, sequence = 1, lastFull = 0;
  ReportEncryptionMode mode = ReportEncryptionMode::None;
  bool fullNeeded = false;
  bool owed = false;
  std::string copyFolder, encryptedFolder, sequencePath;
};

struct FakeLog : ReportLogPort {
  void Verbose(std::string const& text) override { lines.push_back("V " + text); }
  void Debug(std::string const& text) override { lines.push_back("D " + text); }
  void Client(std::string const& text) override { lines.push_back("C " + text); }
  void PostReportError(std::string const& text) override { lines.push_back("E " + text); }
  std::uint32_t Detail() override { return detail; }
  void Timing(std::string const& category, std::string const& text) override {
    timings.push_back(category + " " + text);
  }
  std::uint32_t detail = 0;
  std::vector<std::string> timings;
  // Compares whole lines, the channel letter in front included; a part of a line does not count.
  int Count(std::string const& line) const { return int(std::count(lines.begin(), lines.end(), line)); }
  std::vector<std::string> lines;
};

class Reporting : public ReportFolder {
 protected:
  // The manager reads the owed mark when it is made, so the settings and the service pointers have
  // to be in place before it.
  void SetUp() override {
    ReportFolder::SetUp();
    m_site = &MakeSite("ActionSite", "http://relay.example:52311/cgi-bin/actionsite");
    std::filesystem::create_directories(Local());
    m_actions.folder = Data("actionsite");
    m_actions.site = m_site;
    m_settings.sequencePath = Data("ReportSequenceData");
    // A positional list: the pointers must stand in the order in which ReportServices declares its
    // members. `stages` is set by name after it.
    m_services = {&m_control, &m_registration, &m_actions, &m_ui,     &m_kintra, &m_properties, &m_evaluation,
                  &m_content, &m_credentials,  &m_poster,  &m_settings, &m_log,   &m_clock};
    m_services.stages = &m_stages;
    m_manager = std::make_unique<ReportManager>(m_services);
  }
  void TearDown() override {
    m_manager.reset();
    ReportFolder::TearDown();
  }
  std::string Local() const { return Data("actionsite/__Local"); }
  void WriteLocal(std::string const& name, std::string const& bytes) const { WriteFile(Local() + "/" + name, bytes); }
  bool LocalExists(std::string const& name) const { return std::filesystem::exists(Local() + "/" + name); }
  std::string LastBody() const { return m_poster.bodies.empty() ? "" : m_poster.bodies.back(); }

  Site* m_site = nullptr;
  FakeClock m_clock;
  FakeControl m_control;
  FakeRegistration m_registration;
  FakeActions m_actions;
  FakeUI m_ui;
  FakeKintra m_kintra;
  FakeProperties m_properties;
  FakeEvaluation m_evaluation;
  FakeContent m_content{[this]() -> Site& { return *m_site; }};
  FakeCredentials m_credentials;
  FakePoster m_poster;
  FakeSettings m_settings;
  FakeLog m_log;
  FakeStages m_stages;
  ReportServices m_services;
  // Declared last so that it is destroyed before the doubles it points to, should TearDown not
  // have reset it.
  std::unique_ptr<ReportManager> m_manager;
};

}  // namespace zln_test
