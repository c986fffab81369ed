// UTF-8 to UTF-16: the whole-string Transcoder and the streaming transcoder beside ICU's
// u_strFromUTF8, on texts of 64 KiB with different shares of multi-byte sequences.
//
// The ICU side is built only when the bench is linked with ICU and defines ZLN_BENCH_ICU:
//   find_package(ICU COMPONENTS uc)
//   target_link_libraries(TranscoderBench PRIVATE ICU::uc)
//   target_compile_definitions(TranscoderBench PRIVATE ZLN_BENCH_ICU)

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "BenchInputs.h"
#include "Strings/Transcoder.h"

#if defined(ZLN_BENCH_ICU) && __has_include(<unicode/ustring.h>)
#include <unicode/ustring.h>
#define ZLN_WITH_ICU 1
#endif

namespace {

using BenchInputs::Repeat;

std::string const ascii = Repeat(BenchInputs::kAsciiSample);
std::string const latin = Repeat(BenchInputs::kLatinSample);
std::string const cjk = Repeat("日本語のテキストと中文文本，한국어 텍스트。");
std::string const emoji = Repeat("ok \xF0\x9F\x98\x80\xF0\x9F\x91\x8D ");

UStringRef<UTF8> Ref(std::string const& text) { return UTF8Ref(text); }

void Set(benchmark::State& state, std::string const& text) {
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(text.size()));
}

void Transcode(benchmark::State& state, std::string const& text) {
  Transcoder<UTF16, UTF8> const transcoder;
  for (auto _ : state) {
    AutoUString<UTF16> result = transcoder(Ref(text));
    benchmark::DoNotOptimize(result.begin());
  }
  Set(state, text);
}

// The streaming converter into a receiver that keeps nothing: the conversion without the result
// string's allocation.
class Discard : public UTextReceiver<UTF16> {
 public:
  void Start(UTF16 const&) override {}
  void Receive(ConstArrayOf<char16_t> units) override { benchmark::DoNotOptimize(units.begin()); }
  void ReceiveEnd() override {}
  std::uint64_t SizeOfReceivedBytes(ConstArrayOf<char16_t>) override { return 0; }
};

void Stream(benchmark::State& state, std::string const& text) {
  Discard discard;
  StreamTranscoder<UTF16, UTF8> transcoder(discard);
  auto const* bytes = reinterpret_cast<unsigned char const*>(text.data());
  for (auto _ : state) {
    transcoder.Start(UTF8());
    transcoder.Receive(ConstArrayOf<unsigned char>(bytes, text.size()));
    transcoder.ReceiveEnd();
  }
  Set(state, text);
}

#ifdef ZLN_WITH_ICU
// Into a result allocated per call, as the Transcoder does.
void IcuAllocating(benchmark::State& state, std::string const& text) {
  for (auto _ : state) {
    std::vector<UChar> result(text.size());
    int32_t length = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strFromUTF8(result.data(), int32_t(result.size()), &length, text.data(), int32_t(text.size()), &status);
    benchmark::DoNotOptimize(result.data());
  }
  Set(state, text);
}

// Into one buffer, as the streaming converter does.
void IcuIntoBuffer(benchmark::State& state, std::string const& text) {
  std::vector<UChar> result(text.size());
  for (auto _ : state) {
    int32_t length = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strFromUTF8(result.data(), int32_t(result.size()), &length, text.data(), int32_t(text.size()), &status);
    benchmark::DoNotOptimize(result.data());
  }
  Set(state, text);
}
#endif

}  // namespace

BENCHMARK_CAPTURE(Transcode, ascii, ascii);
BENCHMARK_CAPTURE(Stream, ascii, ascii);
BENCHMARK_CAPTURE(Transcode, latin, latin);
BENCHMARK_CAPTURE(Stream, latin, latin);
BENCHMARK_CAPTURE(Transcode, cjk, cjk);
BENCHMARK_CAPTURE(Stream, cjk, cjk);
BENCHMARK_CAPTURE(Transcode, emoji, emoji);
BENCHMARK_CAPTURE(Stream, emoji, emoji);
#ifdef ZLN_WITH_ICU
BENCHMARK_CAPTURE(IcuAllocating, ascii, ascii);
BENCHMARK_CAPTURE(IcuIntoBuffer, ascii, ascii);
BENCHMARK_CAPTURE(IcuAllocating, latin, latin);
BENCHMARK_CAPTURE(IcuIntoBuffer, latin, latin);
BENCHMARK_CAPTURE(IcuAllocating, cjk, cjk);
BENCHMARK_CAPTURE(IcuIntoBuffer, cjk, cjk);
BENCHMARK_CAPTURE(IcuAllocating, emoji, emoji);
BENCHMARK_CAPTURE(IcuIntoBuffer, emoji, emoji);
#endif
