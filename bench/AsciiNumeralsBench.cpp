// The ASCII numeral writers and readers against std::to_chars and std::from_chars, on the same
// fixed-seed values. Each pair runs over the same 1024 values, so the items per second of the
// two compare directly.
//
// The floating-point pairs do not do the same work: std::to_chars writes the shortest text
// that reads back exactly, ours the digits a precision leaves significant (with 1e-15 and the
// zeros of the fraction removed for the one-argument form); std::from_chars gives a correctly
// rounded value, ours accumulates digits in double precision and also reports the precision of
// the text. They are compared because they serve the same callers.

#include <benchmark/benchmark.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "Core/Ascii/AsciiNumerals.h"

namespace {

constexpr std::size_t kCount = 1024;

// Values of every decimal length from 1 to 20 digits, in equal shares.
std::vector<std::uint64_t> const& Integers() {
  static std::vector<std::uint64_t> const values = [] {
    std::mt19937_64 random(64);
    std::vector<std::uint64_t> v;
    for (std::size_t i = 0; i < kCount; ++i) {
      int const bits = 1 + static_cast<int>(random() % 64);
      v.push_back(bits == 64 ? random() : random() >> (64 - bits));
    }
    return v;
  }();
  return values;
}

// Magnitudes from 1e-6 to 1e12 with 1 to 15 significant digits.
std::vector<double> const& Doubles() {
  static std::vector<double> const values = [] {
    std::mt19937_64 random(53);
    std::uniform_real_distribution<double> mantissa(1.0, 10.0);
    std::vector<double> v;
    for (std::size_t i = 0; i < kCount; ++i) {
      int const exponent = static_cast<int>(random() % 19) - 6;
      int const digits = 1 + static_cast<int>(random() % 15);
      double const rounded =
          std::round(mantissa(random) * std::pow(10.0, digits - 1)) / std::pow(10.0, digits - 1);
      v.push_back((random() % 2 ? -1 : 1) * rounded * std::pow(10.0, exponent));
    }
    return v;
  }();
  return values;
}

std::vector<std::string> Texts(std::vector<std::uint64_t> const& values) {
  std::vector<std::string> texts;
  for (std::uint64_t v : values) texts.push_back(std::to_string(v));
  return texts;
}

std::vector<std::string> const& IntegerTexts() {
  static std::vector<std::string> const texts = Texts(Integers());
  return texts;
}

std::vector<std::string> const& HexTexts() {
  static std::vector<std::string> const texts = [] {
    std::vector<std::string> t;
    for (std::uint64_t v : Integers()) t.push_back(std::string(MakeAsciiHexNumeral64(v).c_str()));
    return t;
  }();
  return texts;
}

// Texts as a program would write them: up to 15 significant digits in plain notation.
std::vector<std::string> const& DoubleTexts() {
  static std::vector<std::string> const texts = [] {
    std::vector<std::string> t;
    for (double v : Doubles()) {
      FloatingPointText const text = MakeAsciiFloatingPoint(v);
      t.emplace_back(reinterpret_cast<char const*>(text.begin()), text.SizeInUnits());
    }
    return t;
  }();
  return texts;
}

void Items(benchmark::State& state) {
  state.SetItemsProcessed(state.iterations() * static_cast<long long>(kCount));
}

// --- Integers ----------------------------------------------------------------------------------

void WriteDecimal64(benchmark::State& state) {
  for (auto _ : state) {
    for (std::uint64_t v : Integers()) benchmark::DoNotOptimize(MakeAsciiDecimalNumeral64(v));
  }
  Items(state);
}

void StdWriteDecimal64(benchmark::State& state) {
  for (auto _ : state) {
    for (std::uint64_t v : Integers()) {
      char text[20];
      benchmark::DoNotOptimize(std::to_chars(text, text + sizeof text, v));
      benchmark::DoNotOptimize(text);
    }
  }
  Items(state);
}

void WriteHex64(benchmark::State& state) {
  for (auto _ : state) {
    for (std::uint64_t v : Integers()) benchmark::DoNotOptimize(MakeAsciiHexNumeral64(v));
  }
  Items(state);
}

void StdWriteHex64(benchmark::State& state) {
  for (auto _ : state) {
    for (std::uint64_t v : Integers()) {
      char text[16];
      benchmark::DoNotOptimize(std::to_chars(text, text + sizeof text, v, 16));
      benchmark::DoNotOptimize(text);
    }
  }
  Items(state);
}

void ReadDecimal64(benchmark::State& state) {
  for (auto _ : state) {
    for (std::string const& text : IntegerTexts()) {
      std::uint64_t value = 0;
      benchmark::DoNotOptimize(TryReadAsciiDecimalNumeral(ConstData(std::string_view(text)), value));
      benchmark::DoNotOptimize(value);
    }
  }
  Items(state);
}

void StdReadDecimal64(benchmark::State& state) {
  for (auto _ : state) {
    for (std::string const& text : IntegerTexts()) {
      std::uint64_t value = 0;
      benchmark::DoNotOptimize(std::from_chars(text.data(), text.data() + text.size(), value));
      benchmark::DoNotOptimize(value);
    }
  }
  Items(state);
}

void ReadHex64(benchmark::State& state) {
  for (auto _ : state) {
    for (std::string const& text : HexTexts()) {
      std::uint64_t value = 0;
      benchmark::DoNotOptimize(TryReadAsciiHexNumeral(ConstData(std::string_view(text)), value));
      benchmark::DoNotOptimize(value);
    }
  }
  Items(state);
}

void StdReadHex64(benchmark::State& state) {
  for (auto _ : state) {
    for (std::string const& text : HexTexts()) {
      std::uint64_t value = 0;
      benchmark::DoNotOptimize(std::from_chars(text.data(), text.data() + text.size(), value, 16));
      benchmark::DoNotOptimize(value);
    }
  }
  Items(state);
}

// --- Floating point ----------------------------------------------------------------------------

void WriteFloatingPoint(benchmark::State& state) {
  for (auto _ : state) {
    for (double v : Doubles()) benchmark::DoNotOptimize(MakeAsciiFloatingPoint(v));
  }
  Items(state);
}

void StdWriteFloatingPoint(benchmark::State& state) {
  for (auto _ : state) {
    for (double v : Doubles()) {
      char text[32];
      benchmark::DoNotOptimize(std::to_chars(text, text + sizeof text, v));
      benchmark::DoNotOptimize(text);
    }
  }
  Items(state);
}

// Three decimals, as the metrics and the SQLite column texts ask for.
void WriteFloatingPointPrecision(benchmark::State& state) {
  for (auto _ : state) {
    for (double v : Doubles()) benchmark::DoNotOptimize(MakeAsciiFloatingPoint(v, 0.001));
  }
  Items(state);
}

void StdWriteFloatingPointFixed(benchmark::State& state) {
  for (auto _ : state) {
    for (double v : Doubles()) {
      char text[48];
      benchmark::DoNotOptimize(std::to_chars(text, text + sizeof text, v, std::chars_format::fixed, 3));
      benchmark::DoNotOptimize(text);
    }
  }
  Items(state);
}

void ReadFloatingPoint(benchmark::State& state) {
  for (auto _ : state) {
    for (std::string const& text : DoubleTexts()) {
      benchmark::DoNotOptimize(ReadAsciiFloatingPoint(ConstData(std::string_view(text))));
    }
  }
  Items(state);
}

void StdReadFloatingPoint(benchmark::State& state) {
  for (auto _ : state) {
    for (std::string const& text : DoubleTexts()) {
      double value = 0;
      benchmark::DoNotOptimize(std::from_chars(text.data(), text.data() + text.size(), value));
      benchmark::DoNotOptimize(value);
    }
  }
  Items(state);
}

}  // namespace

BENCHMARK(WriteDecimal64);
BENCHMARK(StdWriteDecimal64);
BENCHMARK(WriteHex64);
BENCHMARK(StdWriteHex64);
BENCHMARK(ReadDecimal64);
BENCHMARK(StdReadDecimal64);
BENCHMARK(ReadHex64);
BENCHMARK(StdReadHex64);
BENCHMARK(WriteFloatingPoint);
BENCHMARK(StdWriteFloatingPoint);
BENCHMARK(WriteFloatingPointPrecision);
BENCHMARK(StdWriteFloatingPointFixed);
BENCHMARK(ReadFloatingPoint);
BENCHMARK(StdReadFloatingPoint);
