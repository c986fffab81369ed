// The inspector usage dump over the questions of the golden question files, repeated to 10,000
// questions. "Record": each question parsed, bound and coerced to string, then visited by the
// usage recorder, beside the same without the recorder ("ratio": with over without).
// "WriteDump": the dump file made and the catalogue of those 10,000 questions written, beside
// writing the same bytes to a new file ("ratio": the catalogue's cost over plain writing).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Client/Evaluation/Questions/RawInspectorEvaluator.h"
#include "Inspectors/Portable/Engine/EngineContext.h"
#include "QueryTool/InspectorUsage/YOQExpressionVisitor.h"
#include "bench/PairedRatio.h"

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kQuestions = 10000;

std::vector<std::string> const& Questions() {
  static std::vector<std::string> const questions = [] {
    std::vector<std::string> once;
    for (auto const& entry : fs::directory_iterator(ZLN_GOLDEN_QUESTIONS)) {
      if (entry.path().extension() != ".yoq") continue;
      std::ifstream in(entry.path());
      for (std::string line; std::getline(in, line);)
        if (line.rfind("Q: ", 0) == 0) once.push_back(line.substr(3));
    }
    std::vector<std::string> all;
    while (!once.empty() && all.size() < kQuestions) all.push_back(once[all.size() % once.size()]);
    return all;
  }();
  return questions;
}

// Parses, binds and coerces each question as the front end does; visits it when a visitor is
// given. Counts the questions that reached the visit.
std::int64_t Bind(InspectorExpressionVisitor* visitor) {
  std::int64_t bound = 0;
  RawInspectorEvaluator evaluator(nullptr);
  for (std::string const& question : Questions()) {
    evaluator.Reset();
    try {
      evaluator.AddText(UTF8Ref(question));
      evaluator.EndText();
      evaluator.Coerce("string", "string");
    } catch (...) {
      continue;
    }
    if (visitor) evaluator.VisitInspectorExpression(*visitor);
    ++bound;
  }
  return bound;
}

fs::path DumpPath() { return fs::temp_directory_path() / ("inspector-usage-bench-" + std::to_string(::getpid())); }

void Record(benchmark::State& state) {
  ::setenv("YOQDumpInspectorsFilePath", DumpPath().c_str(), 1);
  std::int64_t const expected = Bind(nullptr);
  YOQExpressionVisitor visitor;
  visitor.SetDumpFile();
  PairedRatio::Run(
      state, std::int64_t(Questions().size()), expected, [&] { return Bind(&visitor); },
      [] { return Bind(nullptr); });
  fs::remove(DumpPath());
}
BENCHMARK(Record)->Unit(benchmark::kMillisecond);

void WriteDump(benchmark::State& state) {
  ::setenv("YOQDumpInspectorsFilePath", DumpPath().c_str(), 1);
  TypeRegistry& registry = GetEngineContext().GetTypeRegistry();
  YOQExpressionVisitor visitor;
  visitor.SetDumpFile();
  Bind(&visitor);
  std::string const text = visitor.DumpText(registry);
  auto const size = std::int64_t(text.size());
  PairedRatio::Run(
      state, 1, size,
      [&] {
        visitor.SetDumpFile();
        visitor.WriteDump(registry);
        return std::int64_t(fs::file_size(DumpPath()));
      },
      [&] {
        fs::remove(DumpPath());
        int const output = ::open(DumpPath().c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        ssize_t const written = ::write(output, text.data(), text.size());
        ::close(output);
        return std::int64_t(written);
      });
  state.counters["bytes"] = double(size);
  fs::remove(DumpPath());
}
BENCHMARK(WriteDump)->Unit(benchmark::kMillisecond);

}  // namespace
