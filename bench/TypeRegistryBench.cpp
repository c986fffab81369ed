// Validating the type registry (3,000 properties over 200 types) against std::sort of an array
// of 3,000 phrases, side by side: validation resolves names, copies accessors and sorts the
// associations, so a small multiple of one sort is what it should cost.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <random>
#include <string>
#include <vector>

#include "Inspectors/Portable/Engine/EngineContext.h"
#include "Inspectors/Portable/Engine/InspectorRegistration.h"
#include "Inspectors/Portable/Engine/TypeRegistry.h"

namespace {

constexpr int kTypes = 200;
constexpr int kProperties = 3000;

void DestroyNothing(void*) {}
bool NoValue(void*, void const*, void const*, void*, void const*) { return false; }

// The names live as long as the registrations that point at them.
struct SyntheticInspectors {
  SyntheticInspectors() {
    for (int i = 0; i < kTypes; ++i) typeNames.push_back("type " + std::to_string(i));
    for (int i = 0; i < kProperties; ++i) {
      phrases.push_back("phrase " + std::to_string(i * 7919 % kProperties));
      plurals.push_back(phrases.back() + "s");
    }
  }
  std::vector<std::string> typeNames;
  std::vector<std::string> phrases;
  std::vector<std::string> plurals;
};

SyntheticInspectors const& Inspectors() {
  static SyntheticInspectors const inspectors;
  return inspectors;
}

void BM_TypeRegistryValidate(benchmark::State& state) {
  SyntheticInspectors const& names = Inspectors();
  EngineContext context;
  EngineContextMaintainer const maintainer(&context);
  std::deque<TypeRegistrationBlock> types(kTypes + 2);
  std::deque<PropertyRegistrationBlock> properties(kProperties);
  Register_Type(&types[kTypes], sizeof(TypeRegistrationBlock), "", 1, &DestroyNothing, nullptr, nullptr);
  Register_Type(&types[kTypes + 1], sizeof(TypeRegistrationBlock), "integer", 8, &DestroyNothing, nullptr,
                nullptr);
  for (int i = 0; i < kTypes; ++i) {
    // Chains of ten types, so that parents are resolved too.
    char const* const parent = i % 10 ? names.typeNames[i - 1].c_str() : nullptr;
    Register_Type(&types[i], sizeof(TypeRegistrationBlock), names.typeNames[i].c_str(), 8, &DestroyNothing,
                  parent, nullptr);
  }
  for (int i = 0; i < kProperties; ++i)
    Register_Property(&properties[i], sizeof(PropertyRegistrationBlock), names.phrases[i].c_str(),
                      names.plurals[i].c_str(), "", names.typeNames[i % kTypes].c_str(), "integer", &NoValue,
                      nullptr, nullptr);
  TypeRegistry& registry = context.GetUnvalidatedTypeRegistry();
  for (auto _ : state) {
    registry.Validate();
    benchmark::DoNotOptimize(registry.IntegerType());
  }
  for (auto& block : properties) Unregister_Property(&block);
  for (auto& block : types) Unregister_Type(&block);
}

void BM_StdSortOfPhrases(benchmark::State& state) {
  SyntheticInspectors const& names = Inspectors();
  std::vector<char const*> shuffled;
  for (std::string const& phrase : names.phrases) shuffled.push_back(phrase.c_str());
  std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(42));
  std::vector<char const*> work(shuffled.size());
  for (auto _ : state) {
    std::copy(shuffled.begin(), shuffled.end(), work.begin());
    std::sort(work.begin(), work.end(), [](char const* a, char const* b) { return std::strcmp(a, b) < 0; });
    benchmark::DoNotOptimize(work.data());
  }
}

BENCHMARK(BM_TypeRegistryValidate)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StdSortOfPhrases)->Unit(benchmark::kMicrosecond);

}  // namespace
