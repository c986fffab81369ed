// NFC of text that is in NFC already, beside memcpy of the same bytes: such text is recognised by
// the quick check and copied, so the check is all that normalisation should add to the copy.
// The UTF-16 form is the normaliser itself; the UTF-8 form adds the transcoding to UTF-16 and
// back. Texts of about 64 KiB: plain ASCII, Latin with precomposed letters, and CJK.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "BenchInputs.h"
#include "Strings/CaseMapping.h"
#include "Strings/Transcoder.h"

namespace {

using BenchInputs::Repeat;

std::string const ascii = Repeat(BenchInputs::kAsciiSample);
std::string const latin = Repeat(BenchInputs::kLatinSample);
std::string const cjk =
    Repeat("\u65e5\u672c\u8a9e\u306e\u30c6\u30ad\u30b9\u30c8\u3068\u4e2d\u6587\u6587\u672c\uff0c");

void Set(benchmark::State& state, std::uint64_t bytes) {
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(bytes));
}

void MemcpyUTF8(benchmark::State& state, std::string const& text) {
  std::vector<unsigned char> target(text.size());
  for (auto _ : state) {
    std::memcpy(target.data(), text.data(), text.size());
    benchmark::DoNotOptimize(target.data());
    benchmark::ClobberMemory();
  }
  Set(state, text.size());
}

void NFCUTF8(benchmark::State& state, std::string const& text) {
  for (auto _ : state) {
    AutoUString<UTF8> result = CanonicalNFC(UTF8Ref(text));
    benchmark::DoNotOptimize(result.begin());
  }
  Set(state, text.size());
}

void MemcpyUTF16(benchmark::State& state, std::string const& text) {
  AutoUString<UTF16> const units = Transcoder<UTF16, UTF8>()(UTF8Ref(text));
  std::vector<char16_t> target(units.SizeInUnits());
  for (auto _ : state) {
    std::memcpy(target.data(), units.begin(), units.SizeInBytes());
    benchmark::DoNotOptimize(target.data());
    benchmark::ClobberMemory();
  }
  Set(state, units.SizeInBytes());
}

void NFCUTF16(benchmark::State& state, std::string const& text) {
  AutoUString<UTF16> const units = Transcoder<UTF16, UTF8>()(UTF8Ref(text));
  for (auto _ : state) {
    AutoUString<UTF16> result = CanonicalNFC(units.Ref());
    benchmark::DoNotOptimize(result.begin());
  }
  Set(state, units.SizeInBytes());
}

}  // namespace

BENCHMARK_CAPTURE(MemcpyUTF16, ascii, ascii);
BENCHMARK_CAPTURE(NFCUTF16, ascii, ascii);
BENCHMARK_CAPTURE(MemcpyUTF16, latin, latin);
BENCHMARK_CAPTURE(NFCUTF16, latin, latin);
BENCHMARK_CAPTURE(MemcpyUTF16, cjk, cjk);
BENCHMARK_CAPTURE(NFCUTF16, cjk, cjk);
BENCHMARK_CAPTURE(MemcpyUTF8, ascii, ascii);
BENCHMARK_CAPTURE(NFCUTF8, ascii, ascii);
BENCHMARK_CAPTURE(MemcpyUTF8, latin, latin);
BENCHMARK_CAPTURE(NFCUTF8, latin, latin);
BENCHMARK_CAPTURE(MemcpyUTF8, cjk, cjk);
BENCHMARK_CAPTURE(NFCUTF8, cjk, cjk);
