// CharacterSet conversion from UTF-8 into windows-1252, beside the same work done with ICU
// directly: UTF-8 to UTF-16 with a UTF-8 converter (ucnv_toUChars), then ucnv_fromUChars, each
// into storage allocated for the call and sized as the wrapper sizes it; and, for the
// substitute action, the one-step ucnv_fromAlgorithmic. The wrapper's overhead is the ratio of
// the paired timings. The ICU side is built only when the bench is linked with ICU and defines
// ZLN_BENCH_ICU:
//   target_link_libraries(CharacterSetBench PRIVATE ICU::uc)
//   target_compile_definitions(CharacterSetBench PRIVATE ZLN_BENCH_ICU)

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "Strings/CharacterSet.h"

#if defined(ZLN_BENCH_ICU) && __has_include(<unicode/ucnv.h>)
#include <unicode/ucnv.h>
#define ZLN_BENCH_WITH_ICU 1
#endif

namespace {

// French-like text: mostly ASCII with accented letters, all in windows-1252.
std::string Text(std::size_t bytes) {
  std::string const sentence =
      "D\xC3\xA9j\xC3\xA0 vu: le caf\xC3\xA9 na\xC3\xAF"
      "f co\xC3\xBBte 3 \xE2\x82\xAC. ";
  std::string text;
  while (text.size() + sentence.size() <= bytes) text += sentence;
  return text;
}

std::string const& Short() {
  static std::string const text = Text(48);
  return text;
}
std::string const& Medium() {
  static std::string const text = Text(1024);
  return text;
}
std::string const& Long() {
  static std::string const text = Text(64 * 1024);
  return text;
}

bool WrapperOnce(CharacterSet& set, UStringRef<UTF8> const& input) {
  AutoUString<Local8Bit> output;
  CharacterSetResult const result = set.ConvertFromUTF8(input, output);
  benchmark::DoNotOptimize(output.begin());
  return result.IsSuccess();
}

void Wrapper(benchmark::State& state, std::string const& (*text)(),
             CharacterSet::InvalidCharacterAction action) {
  CharacterSet set("windows-1252", action, true);
  UStringRef<UTF8> const input = UTF8Ref(text());
  for (auto _ : state) {
    if (!WrapperOnce(set, input)) state.SkipWithError("conversion failed");
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(input.SizeInUnits()));
}

#ifdef ZLN_BENCH_WITH_ICU

struct Closer {
  void operator()(UConverter* converter) const noexcept { ucnv_close(converter); }
};
using Converter = std::unique_ptr<UConverter, Closer>;

Converter OpenStopping(char const* name) {
  UErrorCode status = U_ZERO_ERROR;
  Converter converter(ucnv_open(name, &status));
  ucnv_setFromUCallBack(converter.get(), UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
  ucnv_setToUCallBack(converter.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
  return converter;
}

// ICU by hand, the steps the wrapper takes for the action, each into storage made for the call.
class Bare {
 public:
  explicit Bare(CharacterSet::InvalidCharacterAction action)
      : m_substitute(action == CharacterSet::SubstituteInvalidCharacters),
        m_utf8(OpenStopping("UTF-8")),
        m_target(OpenStopping("windows-1252")) {}

  bool Once(std::string const& input) const {
    return m_substitute ? OnceAlgorithmic(input) : OnceThroughUTF16(input);
  }

 private:
  bool OnceThroughUTF16(std::string const& input) const {
    auto const length = std::int32_t(input.size());
    UErrorCode status = U_ZERO_ERROR;
    std::int32_t const units = std::max<std::int32_t>(length, 64);
    auto const utf16 = std::make_unique_for_overwrite<UChar[]>(std::size_t(units));
    std::int32_t const converted =
        ucnv_toUChars(m_utf8.get(), utf16.get(), units, input.data(), length, &status);
    std::int32_t const bytes =
        std::max<std::int32_t>((converted + 10) * ucnv_getMaxCharSize(m_target.get()), 64);
    auto const output = std::make_unique_for_overwrite<char[]>(std::size_t(bytes));
    std::int32_t const produced =
        ucnv_fromUChars(m_target.get(), output.get(), bytes, utf16.get(), converted, &status);
    benchmark::DoNotOptimize(output.get());
    benchmark::DoNotOptimize(produced);
    return U_SUCCESS(status);
  }

  bool OnceAlgorithmic(std::string const& input) const {
    auto const length = std::int32_t(input.size());
    UErrorCode status = U_ZERO_ERROR;
    std::int32_t const bytes =
        std::max<std::int32_t>((length + 10) * ucnv_getMaxCharSize(m_target.get()), 64);
    auto const output = std::make_unique_for_overwrite<char[]>(std::size_t(bytes));
    std::int32_t const produced =
        ucnv_fromAlgorithmic(m_target.get(), UCNV_UTF8, output.get(), bytes, input.data(), length, &status);
    benchmark::DoNotOptimize(output.get());
    benchmark::DoNotOptimize(produced);
    return U_SUCCESS(status);
  }

  bool m_substitute;
  Converter m_utf8;
  Converter m_target;
};

void BareICU(benchmark::State& state, std::string const& (*text)(),
             CharacterSet::InvalidCharacterAction action) {
  Bare const bare(action);
  std::string const& input = text();
  for (auto _ : state) {
    if (!bare.Once(input)) state.SkipWithError("conversion failed");
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(input.size()));
}

// The two sides in alternating batches of about 16 KiB of input each, so that a busy machine
// slows both alike; the counter "ratio" is the wrapper's time over ICU's.
void Overhead(benchmark::State& state, std::string const& (*text)(),
              CharacterSet::InvalidCharacterAction action) {
  using Clock = std::chrono::steady_clock;
  CharacterSet set("windows-1252", action, true);
  Bare const bare(action);
  std::string const& input = text();
  UStringRef<UTF8> const ref = UTF8Ref(input);
  std::size_t const batch = std::max<std::size_t>(1, 16384 / std::max<std::size_t>(input.size(), 1));
  Clock::duration wrapperTime{};
  Clock::duration bareTime{};
  bool wrapperFirst = true;
  for (auto _ : state) {
    for (int side = 0; side < 2; ++side) {
      bool const wrapper = (side == 0) == wrapperFirst;
      Clock::time_point const start = Clock::now();
      for (std::size_t i = 0; i < batch; ++i) {
        if (wrapper ? !WrapperOnce(set, ref) : !bare.Once(input)) state.SkipWithError("conversion failed");
      }
      (wrapper ? wrapperTime : bareTime) += Clock::now() - start;
    }
    wrapperFirst = !wrapperFirst;
  }
  state.counters["ratio"] = double(wrapperTime.count()) / double(std::max<Clock::rep>(bareTime.count(), 1));
}

#endif

constexpr auto kStop = CharacterSet::StopOnInvalidCharacter;
constexpr auto kSubstitute = CharacterSet::SubstituteInvalidCharacters;

}  // namespace

// Paired: the wrapper, then ICU doing the same steps.
BENCHMARK_CAPTURE(Wrapper, stop_short, Short, kStop);
BENCHMARK_CAPTURE(Wrapper, stop_medium, Medium, kStop);
BENCHMARK_CAPTURE(Wrapper, stop_long, Long, kStop);
BENCHMARK_CAPTURE(Wrapper, substitute_short, Short, kSubstitute);
BENCHMARK_CAPTURE(Wrapper, substitute_medium, Medium, kSubstitute);
BENCHMARK_CAPTURE(Wrapper, substitute_long, Long, kSubstitute);
#ifdef ZLN_BENCH_WITH_ICU
BENCHMARK_CAPTURE(BareICU, stop_short, Short, kStop);
BENCHMARK_CAPTURE(BareICU, stop_medium, Medium, kStop);
BENCHMARK_CAPTURE(BareICU, stop_long, Long, kStop);
BENCHMARK_CAPTURE(BareICU, substitute_short, Short, kSubstitute);
BENCHMARK_CAPTURE(BareICU, substitute_medium, Medium, kSubstitute);
BENCHMARK_CAPTURE(BareICU, substitute_long, Long, kSubstitute);
BENCHMARK_CAPTURE(Overhead, stop_short, Short, kStop);
BENCHMARK_CAPTURE(Overhead, stop_medium, Medium, kStop);
BENCHMARK_CAPTURE(Overhead, stop_long, Long, kStop);
BENCHMARK_CAPTURE(Overhead, substitute_short, Short, kSubstitute);
BENCHMARK_CAPTURE(Overhead, substitute_medium, Medium, kSubstitute);
BENCHMARK_CAPTURE(Overhead, substitute_long, Long, kSubstitute);
#endif
