// The text of a million floating-point values against std::to_chars, and the reading of their
// texts against strtod, timed in alternating passes (PairedRatio). The writer's goal is a ratio
// within 5.
//
// The sides do not do the same work: std::to_chars writes the shortest text that reads back
// exactly, ours the digits the threshold leaves significant; strtod rounds correctly, ours
// accumulates digits in double precision and also gives the text's precision. They are compared
// because they serve the same callers.

#include <benchmark/benchmark.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "Core/Ascii/AsciiNumerals.h"
#include "PairedRatio.h"

namespace {

constexpr std::size_t kCount = 1000000;

// Magnitudes from 1e-6 to 1e12 with 1 to 15 significant digits, a fixed seed.
std::vector<double> const& Doubles() {
  static std::vector<double> const values = [] {
    std::mt19937_64 random(53);
    std::uniform_real_distribution<double> mantissa(1.0, 10.0);
    std::vector<double> v;
    v.reserve(kCount);
    for (std::size_t i = 0; i < kCount; ++i) {
      int const exponent = static_cast<int>(random() % 19) - 6;
      int const digits = 1 + static_cast<int>(random() % 15);
      double const scale = std::pow(10.0, digits - 1);
      double const rounded = std::round(mantissa(random) * scale) / scale;
      v.push_back((random() % 2 ? -1 : 1) * rounded * std::pow(10.0, exponent));
    }
    return v;
  }();
  return values;
}

std::vector<std::string> const& Texts() {
  static std::vector<std::string> const texts = [] {
    std::vector<std::string> t;
    t.reserve(kCount);
    for (double v : Doubles()) {
      FloatingPointText const text = MakeAsciiFloatingPoint(v, 1e-15);
      t.emplace_back(ConstData(text.Ref()).AsStringView());
    }
    return t;
  }();
  return texts;
}

__attribute__((noinline)) std::int64_t WritePass() {
  std::int64_t n = 0;
  for (double v : Doubles()) {
    FloatingPointText const text = MakeAsciiFloatingPoint(v, 1e-15);
    benchmark::DoNotOptimize(text);
    ++n;
  }
  return n;
}

__attribute__((noinline)) std::int64_t ToCharsPass() {
  std::int64_t n = 0;
  for (double v : Doubles()) {
    char text[32];
    auto const result = std::to_chars(text, text + sizeof text, v);
    benchmark::DoNotOptimize(text);
    n += result.ec == std::errc() ? 1 : 0;
  }
  return n;
}

__attribute__((noinline)) std::int64_t ReadPass() {
  std::int64_t n = 0;
  for (std::string const& text : Texts()) {
    FloatingPointReading const reading = ReadAsciiFloatingPoint(ConstData(std::string_view(text)));
    benchmark::DoNotOptimize(reading);
    ++n;
  }
  return n;
}

__attribute__((noinline)) std::int64_t StrtodPass() {
  std::int64_t n = 0;
  for (std::string const& text : Texts()) {
    char* end = nullptr;
    double const value = std::strtod(text.c_str(), &end);
    benchmark::DoNotOptimize(value);
    n += *end == '\0' ? 1 : 0;
  }
  return n;
}

void WriteAgainstToChars(benchmark::State& state) {
  PairedRatio::Run(state, kCount, kCount, WritePass, ToCharsPass);
}

void ReadAgainstStrtod(benchmark::State& state) {
  Texts();
  PairedRatio::Run(state, kCount, kCount, ReadPass, StrtodPass);
}

}  // namespace

BENCHMARK(WriteAgainstToChars)->Unit(benchmark::kMillisecond);
BENCHMARK(ReadAgainstStrtod)->Unit(benchmark::kMillisecond);
