// The progress list's sorting through a view's row map, timed in alternating passes against
// plain loops over the same texts (counter "ratio": ours over the reference).
//
// BM_SortByTitle: 100,000 progress rows with random titles in 16 categories, sorted by the row
// map by title ascending with the category as the sub-sort, against std::sort of the categories
// and then std::stable_sort of the titles, both with CompareUTF8Strings over a plain list of the
// same strings (aim 1.3: the comparisons dominate both). The two orders must agree.
//
// BM_UnsortedColumnsChanged: a ColumnsChanged naming only the status column on the same rows,
// sorted by title, with a view slot that reads each view row's status text once through the
// mapped model, against a loop that reads each row's status text once from the model in the same
// order (aim 1.5: the map does not re-sort; in model order the reference would also gain from
// reading the store's entries in their own order).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "Client/UIChannel/Pipes/UIPipes.h"
#include "ClientUI/Models/ProgressListCtrlModel.h"
#include "ClientUI/SortingListCtrlMap.h"
#include "ClientUI/Stores/ProgressStore.h"
#include "ClientUI/TextOrder.h"

namespace {

constexpr unsigned kRows = 100'000;
constexpr Instant kNow{1'700'000'000'000'000};
using Clock = std::chrono::steady_clock;

std::string RandomTitle(std::mt19937& random) {
  static char const kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ ";
  std::uniform_int_distribution<int> length(8, 40);
  std::uniform_int_distribution<int> letter(0, int(sizeof(kLetters)) - 2);
  std::string title;
  for (int i = length(random); i > 0; --i) title += kLetters[letter(random)];
  return title;
}

// The store with its entries, the model and a view's maps over it.
struct Fixture {
  Fixture() : store(writer, [] { return kNow; }) {
    std::mt19937 random(20261220);
    ProgressStore::Creations creations;
    for (unsigned i = 0; i < kRows; ++i) {
      std::string const title = RandomTitle(random);
      std::string const category = "Category " + std::to_string(random() % 16);
      titles.push_back(title);
      categories.push_back(category);
      ProgressInfo info(UIText(UTF8Ref(title)), UIText(UTF8Ref(category)), false);
      info.Status.SetDownloadStatus(random() % 1000, 1000);
      ProgressID key;
      key.id = i + 1;
      key.tryCount = 1;
      creations.emplace_back(key, info);
    }
    store.ProcessBulkUpdate(std::move(creations), {});
    model = std::make_unique<ProgressListCtrlModel>(store);
    rows = std::make_unique<SortingListCtrlMap>(*model, *model);
    columns = std::make_unique<SortingListCtrlColumnMap>(*model, *model);
    view = std::make_unique<MappingListCtrlModel>(*model, *rows, *columns);
  }

  PipeWriter writer;
  ProgressStore store;
  std::vector<std::string> titles;
  std::vector<std::string> categories;
  std::unique_ptr<ProgressListCtrlModel> model;
  std::unique_ptr<SortingListCtrlMap> rows;
  std::unique_ptr<SortingListCtrlColumnMap> columns;
  std::unique_ptr<MappingListCtrlModel> view;
};

Fixture& Shared() {
  static Fixture fixture;
  return fixture;
}

std::vector<unsigned> ReferenceSort(Fixture const& fixture) {
  std::vector<unsigned> order(kRows);
  std::iota(order.begin(), order.end(), 0u);
  auto const by = [](std::vector<std::string> const& texts) {
    return [&texts](unsigned a, unsigned b) { return CompareUTF8Strings(UTF8Ref(texts[a]), UTF8Ref(texts[b])); };
  };
  std::sort(order.begin(), order.end(), by(fixture.categories));
  std::stable_sort(order.begin(), order.end(), by(fixture.titles));
  return order;
}

void BM_SortByTitle(benchmark::State& state) {
  Fixture& fixture = Shared();
  DefaultListCtrlColumnSettingsModel::SortSettings& sort = fixture.model->GetSortSettings();
  sort.sortColumn = NullOr<unsigned>(0u);
  sort.sortAscending = true;
  sort.subSortColumn = NullOr<unsigned>(1u);
  sort.subSortAscending = true;
  Clock::duration measured{};
  Clock::duration reference{};
  bool measuredFirst = true;
  for (auto _ : state) {
    std::vector<unsigned> expected;
    for (int side = 0; side < 2; ++side) {
      bool const isMeasured = (side == 0) == measuredFirst;
      Clock::time_point const start = Clock::now();
      if (isMeasured) {
        fixture.model->Changed();
      } else {
        expected = ReferenceSort(fixture);
      }
      (isMeasured ? measured : reference) += Clock::now() - start;
    }
    // Model rows are in the store's key order, entry i at row i.
    if (fixture.rows->Rows() != expected) state.SkipWithError("the two orders differ");
    measuredFirst = !measuredFirst;
  }
  state.counters["ratio"] = double(measured.count()) / double(std::max<Clock::rep>(reference.count(), 1));
}
BENCHMARK(BM_SortByTitle)->Unit(benchmark::kMillisecond)->MinTime(3.0);

void BM_UnsortedColumnsChanged(benchmark::State& state) {
  Fixture& fixture = Shared();
  fixture.model->SetSort(0, true);
  std::size_t viewBytes = 0;
  // The view's reload: each view row's status text once (view column 2 is model column 2).
  boost::signals2::scoped_connection const reload = fixture.view->ColumnsChangedSignal.connect([&](ListColumns const&) {
    for (unsigned row = 0; row < fixture.view->RowCount(); ++row) viewBytes += fixture.view->Text(row, 2).SizeInUnits();
  });
  Clock::duration measured{};
  Clock::duration reference{};
  bool measuredFirst = true;
  for (auto _ : state) {
    std::size_t referenceBytes = 0;
    viewBytes = 0;
    for (int side = 0; side < 2; ++side) {
      bool const isMeasured = (side == 0) == measuredFirst;
      Clock::time_point const start = Clock::now();
      if (isMeasured) {
        fixture.model->ColumnsChanged({2});
      } else {
        for (unsigned const row : fixture.rows->Rows()) referenceBytes += fixture.model->Text(row, 2).SizeInUnits();
      }
      (isMeasured ? measured : reference) += Clock::now() - start;
    }
    if (viewBytes != referenceBytes || viewBytes == 0) state.SkipWithError("the two passes read different texts");
    measuredFirst = !measuredFirst;
  }
  state.counters["ratio"] = double(measured.count()) / double(std::max<Clock::rep>(reference.count(), 1));
}
BENCHMARK(BM_UnsortedColumnsChanged)->Unit(benchmark::kMillisecond)->MinTime(3.0);

}  // namespace
