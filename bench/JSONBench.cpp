// JSON documents from plug-ins and cloud metadata can be large: parsing a 20 MB document into
// a tree, against a widely used JSON library doing the same; and writing that tree back out,
// in MB/s, against the same library's writer.

#include <nlohmann/json.hpp>
#include <string>

#include "Formats/JSON/JSONParser.h"
#include "Formats/JSON/JSONWriter.h"
#include "PairedRatio.h"

namespace {

// About 20 MB: an array of records with strings (some escaped), integers, floats, flags, nulls
// and a small nested array each.
std::string const& Document() {
  static std::string const text = [] {
    std::string s = "[";
    for (int i = 0; s.size() < 20u * 1024 * 1024; ++i) {
      if (i != 0) s += ",";
      s += "{\"id\":" + std::to_string(i) + ",\"name\":\"item number " + std::to_string(i) +
           "\",\"path\":\"\\/usr\\/local\\/lib\\/x" + std::to_string(i % 97) +
           "\",\"size\":" + std::to_string(i * 37.25) + ",\"flag\":" + (i % 2 ? "true" : "false") +
           ",\"note\":null,\"tags\":[\"a\",\"b\\tc\",\"caf\xC3\xA9\"],\"big\":" +
           std::to_string(9223372036854775807ULL + unsigned(i % 3)) + "}";
    }
    return s + "]";
  }();
  return text;
}

std::int64_t Elements() {
  static std::int64_t const count = std::int64_t(nlohmann::json::parse(Document()).size());
  return count;
}

void BM_ParseToTree(benchmark::State& state) {
  std::string const& text = Document();
  PairedRatio::Run(
      state, std::int64_t(text.size()), Elements(),
      [&] {
        SharingPtr<JSONValue> const root = ParseJSONToTree(UTF8Ref(text));
        return std::int64_t(JSONValueGet::Get<JSONArray>(*root).Count());
      },
      [&] { return std::int64_t(nlohmann::json::parse(text).size()); });
  // ns/value is per byte of the document here, so this is the parser's own rate.
  state.counters["MB/s"] = 1000.0 / state.counters["ns/value"];
}
BENCHMARK(BM_ParseToTree)->Unit(benchmark::kMillisecond)->Iterations(6);

// The tree as compact text into one string.
std::int64_t WriteTree(SharingPtr<JSONValue> const& root) {
  UStringBuilder<UTF8> builder(Document().size());
  JSONWriter writer(builder);
  writer.BeginDocument();
  JSONSerialize(writer, root);
  writer.EndDocument();
  return std::int64_t(builder.Ref().size());
}

void BM_WriteTree(benchmark::State& state) {
  SharingPtr<JSONValue> const root = ParseJSONToTree(UTF8Ref(Document()));
  nlohmann::json const reference = nlohmann::json::parse(Document());
  std::int64_t const written = WriteTree(root);
  std::int64_t const expected = std::int64_t(reference.size());
  PairedRatio::Run(
      state, written, expected,
      [&] {
        benchmark::DoNotOptimize(WriteTree(root));
        return expected;
      },
      [&] {
        benchmark::DoNotOptimize(reference.dump());
        return expected;
      });
  // ns/value is per byte written, so this is the writer's own rate.
  state.counters["MB/s"] = 1000.0 / state.counters["ns/value"];
}
BENCHMARK(BM_WriteTree)->Unit(benchmark::kMillisecond)->Iterations(6);

}  // namespace
