// Background evaluation over one site of 10,000 messages in 100 files (leaves with cheap,
// fingerprintable and costlier relevance, version-7 actions, and groups), pacing off:
// - a cold cycle (a fresh list: every file merged and every message evaluated) against the same
//   expressions evaluated through a guard receiver in a plain loop (aim: within 1.5 times);
// - a warm cycle (answers reused while their fingerprints stand) against the message reader
//   alone walking the same files (aim: within 2 times);
// - the cycle after the fingerprints were invalidated, against the same reader;
// the ratios are of processor time (user and system) per cycle.
// the counter "rss/message" gives the resident bytes per message after the cold cycle, and the
// memory benchmark the same at 10,000 and 100,000 messages;
// - under idle pacing, the processor share of a running evaluation manager (aim: near 2 %).

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <thread>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Client/Actions/Manager/ActionEvaluationPort.h"
#include "Client/Actions/Scripts/SubsequentRelevancePort.h"
#include "Client/Daemon/ControlManager/Ports/EvaluationControlPort.h"
#include "Client/Evaluation/Background/AdvicePool.h"
#include "Client/Evaluation/Background/EvaluationManager.h"
#include "Client/Evaluation/Background/EvaluationServices.h"
#include "Client/Evaluation/Background/ProcessWatch.h"
#include "Client/Evaluation/ContentStore/AdviceList.h"
#include "Client/Evaluation/ContentStore/DigestReceiver.h"
#include "Client/Evaluation/ContentStore/MessageFile.h"
#include "Client/Evaluation/ContentStore/MessageStorePorts.h"
#include "Client/Evaluation/ContentStore/Notation.h"
#include "Client/Evaluation/GuardReceivers/GuardReceiver.h"
#include "Client/Relays/Registration/Ports/RegistrationPort.h"
#include "Client/Settings/Facade/OptionsManager.h"
#include "Client/Settings/Options/OptionCache.h"
#include "Client/Settings/Preferences/AgentSettingStores.h"
#include "Client/Settings/Storage/StoragePath.h"
#include "Client/Sites/Store/Site.h"
#include "Client/UIChannel/Offers/Port/OfferModePort.h"
#include "Core/Streams/LineReceiver.h"
#include "Files/SystemRoot.h"
#include "Inspectors/Portable/Client/TimingInspectorInterrupterPortHelper.h"
#include "Inspectors/Portable/Contexts/Sites/SiteType.h"
#include "bench/ContentStoreBenchParts.h"
#include "bench/PairedRatio.h"

namespace {

constexpr int kFiles = 100;
constexpr int kMessagesPerFile = 100;
constexpr int kMessages = kFiles * kMessagesPerFile;
// The larger site of the memory measure.
constexpr int kLargeFiles = 1000;

char const* const kExpressions[] = {
    "true",
    "1 = 2",
    "computer name = \"nobody\"",
    "exists true whose (it)",
    "(current date) > \"01 Jan 2000\" as date",
    "number of (integers in (1, 200)) whose (it mod 7 = 0) > 100",
};
constexpr int kExpressionCount = sizeof kExpressions / sizeof kExpressions[0];

class Actions : public ActionEvaluationPort {
 public:
  bool GetActionOfInterestIndex(std::uint32_t&) const override { return false; }
  std::uint32_t CreateDeleteCount() const override { return 0; }
  bool IsActiveAction() const override { return false; }
  TimeInterval TryDelay(std::string_view) const override { return TimeInterval(); }
};
class Offers : public OfferModePort {
 public:
  bool Version3Mode() const override { return false; }
};
class Registration : public RegistrationPort {
 public:
  Instant GetApparentServerDate() const override { return Instant::Now(); }
  bool IsExpired(std::string_view, bool) const override { return false; }
  bool IsDynamicDownloadsCompatible() const override { return true; }
};
class Classes : public SubsequentRelevancePort {
 public:
  int DetermineSubsequentRelevanceState(std::string_view text) const override {
    return text == "Targeting" ? 2 : text == "Expiration" ? 3 : text == "Failure" ? 4 : text == "Applicability" ? 1 : 0;
  }
};


std::string Message(int id, int kind) {
  std::string text = "--b\r\nContent-Type: text/plain\r\nX-Corvane-Id: " + std::to_string(id) + "\r\n";
  if (kind % 10 == 9) text += "X-Zelnor-Minimum-Required-Client-Version: 7.0\r\n";
  text += "X-Relevant-When: " + std::string(kExpressions[kind % kExpressionCount]) + "\r\n";
  return text + "Subject: Message " + std::to_string(id) + "\r\n\r\nbody line of the message\r\n";
}

// A version-7 group of ten sub-actions.
std::string Group(int id) {
  std::string text = "--b\r\nContent-Type: multipart/digest; boundary=\"g\"\r\nX-Corvane-Id: " + std::to_string(id) +
                     "\r\nX-Action-Component-Type: Group Header\r\n"
                     "X-Zelnor-Minimum-Required-Client-Version: 7.0\r\nX-Relevant-When: true\r\n\r\n";
  for (int i = 1; i <= 10; ++i)
    text += "--g\r\nContent-Type: text/plain\r\nX-Corvane-Id: " + std::to_string(id + i) +
            "\r\nX-Action-Component-Type: Group SubAction\r\nX-Relevant-When: " + kExpressions[i % kExpressionCount] +
            "\r\n\r\nsub-action line\r\n";
  return text + "--g--\r\n";
}

// Ninety messages and a group of ten actions.
std::string FileText(int file) {
  std::string text = "Content-Type: multipart/digest; boundary=\"b\"\r\nSubject: site content\r\n\r\n";
  for (int i = 0; i < kMessagesPerFile - 10; ++i) text += Message(file * 1000 + i, file * kMessagesPerFile + i);
  text += Group(file * 1000 + 500);
  return text + "--b--\r\n";
}

// The process's settings, storage and the services evaluation consults.
struct Environment {
  Environment() {
    root = std::filesystem::temp_directory_path() / ("BackgroundEvaluationBench." + std::to_string(::getpid()));
    std::filesystem::create_directories(root);
    SystemRoot::Reset(root.string());
    stores = std::make_unique<MacintoshPlatform::AgentSettingStores>();
    MacintoshPlatform::OptionCache::The().MarkForReload();
    // The pacing options, as the service loop reads them at start.
    MacintoshPlatform::OptionsManager::RefreshRealtimeControls();
    StoragePath::SetStorageLocation(FileLocation(UTF8Ref(root.string())));
    if (!StoragePath::Create()) std::abort();
    MessageStorePorts::SetNotationStorage(&notations);
    EvaluationServices::SetActionManager(&actions);
    EvaluationServices::SetOfferMode(&offers);
    EvaluationServices::SetRegistration(&registration);
    EvaluationServices::SetSubsequentRelevance(&classes);
    std::atexit([] { std::filesystem::remove_all(The().root); });
  }
  static Environment& The() {
    static Environment* const environment = new Environment;
    return *environment;
  }
  std::filesystem::path root;
  std::unique_ptr<MacintoshPlatform::AgentSettingStores> stores;
  content_store_bench::NotationFactory notations;
  Actions actions;
  Offers offers;
  Registration registration;
  Classes classes;
};

// One site of generated files with its own advice list and pool; only its site is evaluated.
struct World {
  World(std::string const& name, int fileCount) {
    Environment::The();
    site = Site::CreateSite(SiteType(std::string_view(">Master Action Site")),
                            URL(UTF8Ref("http://relay.example/cgi-bin/" + name)), name, "");
    if (site == nullptr) std::abort();
    for (int i = 0; i < fileCount; ++i) {
      std::string const text = FileText(i);
      bytes += static_cast<std::int64_t>(text.size());
      FileLocation const location = site->SiteFolder().Relative(UTF8Ref("file" + std::to_string(i)));
      std::ofstream(std::string(AsStringView(location.Path())), std::ios::binary) << text;
      paths.push_back(std::string(AsStringView(location.Path())));
      new MessageFile(*site, location);
    }
  }
  // A cycle from the first site back to it.
  void Cycle() {
    for (Site* other = Site::m_list; other != nullptr; other = other->Next()) other->SetEvaluate(other == site);
    do pool->DoBackgroundAdviceEvaluation(TimeInterval::FromSeconds(3600));
    while (!pool->BackGroundAdviceEvaluationAtFirstSite());
  }
  // Files evaluated in the last cycle are due again a second later.
  void NextCycle() {
    clock = clock + TimeInterval::FromSeconds(2);
    EasyBackgroundReceiver::UpdateChangeTime(pool->Evaluation().BackgroundTime());
  }
  void Fresh() {
    pool.reset();
    list = std::make_unique<AdviceList>();
    // The new list knows none of the files: each is read into it again.
    for (SiteMessageFile* file = site->FirstMessageFile(); file != nullptr; file = file->NextFile())
      static_cast<MessageFile*>(file)->SetFileMissing(true);
    pool = std::make_unique<AdvicePool>(*list, &Clock);
    NextCycle();
  }
  static TimeMark Clock() { return clock; }

  Site* site = nullptr;
  std::vector<std::string> paths;
  std::int64_t bytes = 0;
  std::unique_ptr<AdviceList> list;
  std::unique_ptr<AdvicePool> pool;
  static inline TimeMark clock{1'000'000'000};
};

// Made once and left to the end of the process, whose caches they use.
World& TheWorld() {
  static World* const world = new World("ActionSite", kFiles);
  return *world;
}

// The leaves in the list: every message was read.
std::int64_t Leaves(World const& world = TheWorld()) {
  AdviceList const& list = *world.list;
  std::int64_t count = 0;
  for (std::uint32_t i = 0; i < list.EntryCount(); ++i) count += list.Entry(i).Flag(kMessageLeaf) ? 1 : 0;
  return count;
}

// The relevant messages of the site once evaluation has settled, or -1 before it was counted.
std::int64_t settledRelevant = -1;

std::int64_t Relevant(World const& world = TheWorld()) {
  AdviceList const& list = *world.list;
  std::int64_t count = 0;
  for (std::uint32_t i = 0; i < list.EntryCount(); ++i) count += list.Entry(i).Flag(kMessageRelevant) ? 1 : 0;
  return count;
}

// One pass over a fresh list: each file is merged and, in the same pass, evaluated. A pass that
// left any message unevaluated would not reach the relevance a second pass settles on.
__attribute__((noinline)) std::int64_t ColdCycle() {
  World& world = TheWorld();
  world.Fresh();
  world.Cycle();
  return settledRelevant < 0 || Relevant() == settledRelevant ? Leaves() : -1;
}

__attribute__((noinline)) std::int64_t GuardLoop() {
  GuardReceiver guard(nullptr);
  std::int64_t evaluated = 0;
  for (int i = 0; i < kMessages; ++i) {
    guard.Reset();
    guard.Start();
    guard.Receive(ConstData(std::string_view(kExpressions[i % kExpressionCount])));
    guard.ReceiveEnd();
    guard.TestFingerprinted();
    benchmark::DoNotOptimize(guard.Result());
    ++evaluated;
  }
  return evaluated;
}

__attribute__((noinline)) std::int64_t WarmCycle() {
  World& world = TheWorld();
  world.NextCycle();
  world.Cycle();
  return Leaves();
}

__attribute__((noinline)) std::int64_t InvalidatedCycle() {
  World& world = TheWorld();
  world.list->InvalidateFingerprints();
  world.NextCycle();
  world.Cycle();
  return Leaves();
}

// The message reader alone: every part of every file walked, nothing evaluated.
class Walk : public DigestReceiver {
 public:
  DataReceiver& StartField(unsigned long long position, ConstData name) override {
    if (name.AsStringView() == "content-type") return ContentTypeField();
    return DigestReceiver::StartField(position, name);
  }
  LineReceiver& StartBody(unsigned long long position) override {
    ++parts;
    return DigestReceiver::StartBody(position);
  }
  std::int64_t parts = 0;
};

__attribute__((noinline)) std::int64_t ReaderAlone() {
  std::int64_t leaves = 0;
  unsigned char chunk[4096];
  for (std::string const& path : TheWorld().paths) {
    Walk walk;
    MessageMaker message(walk);
    LineMaker lines(message);
    walk.Reset();
    lines.Start();
    int const fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) std::abort();
    for (;;) {
      ssize_t const n = ::read(fd, chunk, sizeof chunk);
      if (n <= 0) break;
      lines.Receive(ConstData(chunk, chunk + n));
    }
    ::close(fd);
    lines.ReceiveEnd();
    // Less the file's own part and the group header.
    leaves += walk.parts - 2;
  }
  return leaves;
}

std::int64_t ResidentBytes() {
  long pages = 0;
  long resident = 0;
  if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(statm);
  }
  return static_cast<std::int64_t>(resident) * ::sysconf(_SC_PAGESIZE);
}

void BM_ColdCycle(benchmark::State& state) {
  if (settledRelevant < 0) {
    ColdCycle();
    TheWorld().NextCycle();
    TheWorld().Cycle();
    settledRelevant = Relevant();
  }
  PairedRatio::Run<PairedRatio::ProcessorClock>(state, kMessages, kMessages, ColdCycle, GuardLoop);
  state.counters["rss/message"] = double(ResidentBytes()) / kMessages;
}
BENCHMARK(BM_ColdCycle)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_WarmCycle(benchmark::State& state) {
  if (!TheWorld().list) ColdCycle();
  PairedRatio::Run<PairedRatio::ProcessorClock>(state, kMessages, kMessages, WarmCycle, ReaderAlone);
}
BENCHMARK(BM_WarmCycle)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CycleAfterInvalidateFingerprints(benchmark::State& state) {
  if (!TheWorld().list) ColdCycle();
  PairedRatio::Run<PairedRatio::ProcessorClock>(state, kMessages, kMessages, InvalidatedCycle, ReaderAlone);
}
BENCHMARK(BM_CycleAfterInvalidateFingerprints)->Unit(benchmark::kMillisecond)->UseRealTime();

// The resident bytes a message adds, from 10,000 to 100,000 messages: the caches stay bounded.
void BM_MemoryPerMessage(benchmark::State& state) {
  if (!TheWorld().list) ColdCycle();
  std::int64_t const small = ResidentBytes();
  static World* const large = new World("LargeSite", kLargeFiles);
  for (auto _ : state) {
    large->Fresh();
    large->Cycle();
    large->NextCycle();
    large->Cycle();
    if (Leaves(*large) != std::int64_t{kLargeFiles} * kMessagesPerFile) state.SkipWithError("wrong result");
  }
  state.counters["rss/message at 10,000"] = double(small) / kMessages;
  state.counters["rss/message at 100,000"] = double(ResidentBytes()) / (kLargeFiles * kMessagesPerFile);
}
// Idle pacing (10 ms of work, 480 ms of sleep): the share of one processor evaluation takes,
// over three seconds of a running evaluation manager with real sleeps.
class SleepingControl : public TimingInspectorInterrupterPortHelper, public EvaluationControlPort {
 public:
  void DoSleep(unsigned milliseconds) override {
    ++sleeps;
    slept += milliseconds;
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
  }
  int sleeps = 0;
  std::int64_t slept = 0;
  bool GetStopRequest() const override { return false; }
  void ThrowIfMessage() override {}
  void ThrowControlAction() override { throw ControlAction(); }
  void Sleep(std::uint32_t milliseconds) override {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
  }
  void SetStopRequest(std::uint32_t) override { std::abort(); }
};
class NoPrograms : public ProcessWatch {
 public:
  bool BeginLoop(CpuBudget*) override { return false; }
  std::string HighPriorityProcessActive() override { return {}; }
  std::string TrickleProcessActive() override { return {}; }
  void RefreshConflictTable() override {}
  void RefreshTrickleConflictTable() override {}
};

double CpuSeconds() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

void BM_IdlePacing(benchmark::State& state) {
  World& world = TheWorld();
  if (!world.list) ColdCycle();
  SleepingControl control;
  NoPrograms programs;
  EvaluationManager::Services services;
  services.controller = &control;
  services.control = &control;
  services.processes = &programs;
  services.pool = world.pool.get();
  EvaluationManager manager(services);
  manager.RestartIdle(true);
  manager.GoIdle();
  std::int64_t slices = 0;
  for (auto _ : state) {
    auto const start = std::chrono::steady_clock::now();
    double const cpu = CpuSeconds();
    while (std::chrono::steady_clock::now() - start < std::chrono::seconds(3))
      if (manager.PendingWork()) {
        ++slices;
        manager.Evaluate();
      }
    double const wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.counters["cpu/wall"] = (CpuSeconds() - cpu) / wall;
    state.counters["sleeps"] = control.sleeps;
    state.counters["slices"] = double(slices);
    state.counters["slept ms"] = double(control.slept);
  }
}
BENCHMARK(BM_IdlePacing)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

BENCHMARK(BM_MemoryPerMessage)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace
