// uint128 against the compiler's unsigned __int128 on the same fixed-seed operands.

#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "Core/Int128.h"

namespace {

using Native = unsigned __int128;

struct Operands {
  std::vector<uint128> a, b;
  std::vector<Native> nativeA, nativeB;
};

// Dividends of all 128 bits; divisors of the given bit lengths.
Operands MakeOperands(int minBits, int maxBits) {
  std::mt19937_64 random(128);
  Operands operands;
  for (int i = 0; i < 1024; ++i) {
    Native const a = (Native(random()) << 64) | random();
    Native b = (Native(random()) << 64) | random();
    int const bits = minBits + static_cast<int>(random() % static_cast<unsigned>(maxBits - minBits + 1));
    b >>= 128 - bits;
    b |= Native(1) << (bits - 1);
    operands.nativeA.push_back(a);
    operands.nativeB.push_back(b);
    operands.a.push_back(
        uint128(static_cast<unsigned long long>(a >> 64), static_cast<unsigned long long>(a)));
    operands.b.push_back(
        uint128(static_cast<unsigned long long>(b >> 64), static_cast<unsigned long long>(b)));
  }
  return operands;
}

Operands const& Small() {
  static Operands const operands = MakeOperands(2, 32);
  return operands;
}
Operands const& Medium() {
  static Operands const operands = MakeOperands(33, 64);
  return operands;
}
Operands const& Wide() {
  static Operands const operands = MakeOperands(65, 128);
  return operands;
}
Operands const& Any() {
  static Operands const operands = MakeOperands(1, 128);
  return operands;
}

void Multiply(benchmark::State& state) {
  Operands const& o = Any();
  for (auto _ : state) {
    for (std::size_t i = 0; i < o.a.size(); ++i) benchmark::DoNotOptimize(o.a[i] * o.b[i]);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<long long>(o.a.size()));
}

void NativeMultiply(benchmark::State& state) {
  Operands const& o = Any();
  for (auto _ : state) {
    for (std::size_t i = 0; i < o.a.size(); ++i) benchmark::DoNotOptimize(o.nativeA[i] * o.nativeB[i]);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<long long>(o.a.size()));
}

template <Operands const& (*Make)()>
void Divide(benchmark::State& state) {
  Operands const& o = Make();
  for (auto _ : state) {
    for (std::size_t i = 0; i < o.a.size(); ++i) {
      QuotientAndRemainder128 const r = BitWiseDiv(o.a[i], o.b[i]);
      benchmark::DoNotOptimize(r.quotient);
      benchmark::DoNotOptimize(r.remainder);
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<long long>(o.a.size()));
}

template <Operands const& (*Make)()>
void NativeDivide(benchmark::State& state) {
  Operands const& o = Make();
  for (auto _ : state) {
    for (std::size_t i = 0; i < o.a.size(); ++i) {
      benchmark::DoNotOptimize(o.nativeA[i] / o.nativeB[i]);
      benchmark::DoNotOptimize(o.nativeA[i] % o.nativeB[i]);
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<long long>(o.a.size()));
}

void ToString(benchmark::State& state) {
  Operands const& o = Any();
  for (auto _ : state) {
    for (uint128 const& x : o.a) benchmark::DoNotOptimize(x.ToString());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<long long>(o.a.size()));
}

std::string NativeToString(Native x) {
  char text[39];
  char* first = text + sizeof text;
  do {
    *--first = static_cast<char>('0' + static_cast<int>(x % 10));
    x /= 10;
  } while (x != 0);
  return std::string(first, text + sizeof text);
}

void NativeToString(benchmark::State& state) {
  Operands const& o = Any();
  for (auto _ : state) {
    for (Native x : o.nativeA) benchmark::DoNotOptimize(NativeToString(x));
  }
  state.SetItemsProcessed(state.iterations() * static_cast<long long>(o.a.size()));
}

}  // namespace

BENCHMARK(Multiply);
BENCHMARK(NativeMultiply);
BENCHMARK(Divide<Small>)->Name("Divide/divisor_2_to_32_bits");
BENCHMARK(NativeDivide<Small>)->Name("NativeDivide/divisor_2_to_32_bits");
BENCHMARK(Divide<Medium>)->Name("Divide/divisor_33_to_64_bits");
BENCHMARK(NativeDivide<Medium>)->Name("NativeDivide/divisor_33_to_64_bits");
BENCHMARK(Divide<Wide>)->Name("Divide/divisor_65_to_128_bits");
BENCHMARK(NativeDivide<Wide>)->Name("NativeDivide/divisor_65_to_128_bits");
BENCHMARK(Divide<Any>)->Name("Divide/divisor_any_length");
BENCHMARK(NativeDivide<Any>)->Name("NativeDivide/divisor_any_length");
BENCHMARK(ToString);
BENCHMARK(NativeToString);
