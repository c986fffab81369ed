// A history answer applied to the UI session, timed in alternating passes against parsing the
// same documents alone (counter "ratio": ours over the reference): 20,000 "ProgressNotification"
// elements in 200 documents, each a named run of an action the session does not know, parsed and
// applied to a session in history mode 3, against only parsing the 200 documents in a loop (aim
// 2: one entry is a map insert and a signal; slower means per-entry rebuilding). The store is
// emptied between passes outside the timing.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "Client/UIChannel/Pipes/UIPipes.h"
#include "ClientUI/ClientUISession.h"
#include "ClientUI/ProcessUIMessage.h"
#include "Formats/XML/XMLTreeParser.h"

namespace {

constexpr int kDocuments = 200;
constexpr int kPerDocument = 100;
constexpr std::int64_t kEntries = std::int64_t(kDocuments) * kPerDocument;
constexpr Instant kNow{1'700'000'000'000'000};

std::vector<std::string> const& Documents() {
  static std::vector<std::string> const documents = [] {
    std::vector<std::string> texts;
    for (int document = 0; document < kDocuments; ++document) {
      UStringBuilder<UTF8> text;
      XMLWriter writer(text, XMLWriter::XMLFormatStyle{0});
      writer.BeginDocument(XMLWriter::kWithEncoding).BeginElement("ClientToUI");
      for (int item = 0; item < kPerDocument; ++item) {
        ProgressNotification notification;
        notification.progressID.id = std::uint64_t(document) * kPerDocument + item + 1;
        notification.progressID.tryCount = 1;
        notification.name = NullOr<UIText>(UIText(UTF8Ref("Install security update " + std::to_string(item))));
        notification.status.SetActionState(":fac=1:relevant=False:ac=1:al=12:");
        notification.issuer = NullOr<UIText>(UIText(UTF8Ref("administrator")));
        // Two days old: flushed between passes.
        notification.lastChange = NullOr<TimeObject>(TimeObject(kNow - TimeInterval::FromSeconds(2 * 86'400), TimeZone(0)));
        notification.issuedTime = notification.lastChange;
        writer.BeginElement(ProgressNotification::kElement);
        XMLSave(writer, notification);
        writer.EndElement();
      }
      writer.EndElement().EndDocument(XMLWriter::kNoFinalLineFeed);
      texts.emplace_back(AsStringView(text.Ref()));
    }
    return texts;
  }();
  return documents;
}

std::int64_t ParseOnly() {
  std::int64_t elements = 0;
  for (std::string const& text : Documents()) {
    std::unique_ptr<XMLElement> root = SimpleXML::ParseXMLToTree(UTF8Ref(text));
    elements += std::int64_t(root->Children().size());
    benchmark::DoNotOptimize(root.get());
  }
  return elements;
}

std::int64_t ParseAndApply(ClientUISession& session) {
  bool mainDialog = false;
  bool tray = false;
  bool balloon = false;
  for (std::string const& text : Documents()) {
    std::unique_ptr<XMLElement> root = SimpleXML::ParseXMLToTree(UTF8Ref(text));
    ProcessUIMessage(std::unique_ptr<XMLElement const>(root.release()), session, mainDialog, tray, balloon);
  }
  return std::int64_t(session.Progress().All().size());
}

void BM_HistoryApply(benchmark::State& state) {
  char pattern[] = "/tmp/UIHistoryApplyBench.XXXXXX";
  if (::mkdtemp(pattern) == nullptr) {
    state.SkipWithError("no temporary folder");
    return;
  }
  std::string const base = std::string(pattern) + "/base";
  PipeWriter writer;
  ClientUISessionServices services;
  services.clock = [] { return kNow; };
  ClientUISession session(NullOr<UIText>(), NullOr<UIText>(), writer, std::move(services));
  InitializationInfo info;
  info.baseDirectory = FileLocation(UTF8Ref(base));
  info.settings.historyMode = 3;
  session.Initialize(info);
  std::int64_t signals = 0;
  session.Progress().Changed.connect([&] { ++signals; });
  session.Progress().SetSelectedMode(3);

  using Clock = std::chrono::steady_clock;
  Clock::duration measured{};
  Clock::duration reference{};
  bool measuredFirst = true;
  for (auto _ : state) {
    for (int side = 0; side < 2; ++side) {
      bool const isMeasured = (side == 0) == measuredFirst;
      Clock::time_point const start = Clock::now();
      std::int64_t const got = isMeasured ? ParseAndApply(session) : ParseOnly();
      (isMeasured ? measured : reference) += Clock::now() - start;
      if (got != kEntries) state.SkipWithError(isMeasured ? "wrong result (measured)" : "wrong result (reference)");
      if (isMeasured) {
        state.PauseTiming();
        // Forgets the two-day-old history and asks again, so the next pass inserts every entry.
        session.Progress().FlushHistory();
        session.Progress().SetSelectedMode(2);
        session.Progress().SetSelectedMode(3);
        if (!session.Progress().All().empty()) state.SkipWithError("the store was not emptied");
        state.ResumeTiming();
      }
    }
    measuredFirst = !measuredFirst;
  }
  state.counters["ratio"] = double(measured.count()) / double(std::max<Clock::rep>(reference.count(), 1));
  state.counters["ns/entry"] = double(std::chrono::duration_cast<std::chrono::nanoseconds>(measured).count()) /
                               double(std::max<std::int64_t>(std::int64_t(state.iterations()) * kEntries, 1));
  state.counters["signals/pass"] = double(signals) / double(std::max<std::int64_t>(state.iterations(), 1));
  std::filesystem::remove_all(pattern);
}
BENCHMARK(BM_HistoryApply)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
