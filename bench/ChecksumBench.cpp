// The stored-file checksum (CRC-32/BZIP2) against Boost's table-driven CRC of the same
// parameters, over the same bytes.

#include <benchmark/benchmark.h>

#include <boost/crc.hpp>
#include <cstdint>
#include <random>
#include <vector>

#include "BenchInputs.h"
#include "Crypto/Checksum/ChecksumReceiver.h"

namespace {

// Measures two CRC implementations over the leading bytes of one shared random buffer, with a new
// CRC object for each pass, so that their byte rates can be compared at equal sizes. The size
// comes from the benchmark argument and must stay within the buffer's 1 MiB, because neither
// function checks it.
void Checksum(benchmark::State& state) {
  auto const size = static_cast<std::size_t>(state.range(0));
  ConstData const data(BenchInputs::RandomMegabyte().data(), size);
  for (auto _ : state) {
    ChecksumReceiver crc;
    StartReceiveAndEnd(crc, data);
    benchmark::DoNotOptimize(crc.Checksum());
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(size));
}

void BoostCRC(benchmark::State& state) {
  auto const size = static_cast<std::size_t>(state.range(0));
  unsigned char const* data = BenchInputs::RandomMegabyte().data();
  for (auto _ : state) {
    // The two false arguments switch off bit reflection of input and result.
    boost::crc_optimal<32, 0x04C11DB7, 0xFFFFFFFF, 0xFFFFFFFF, false, false> crc;
    crc.process_bytes(data, size);
    benchmark::DoNotOptimize(crc.checksum());
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(size));
}

BENCHMARK(Checksum)->Arg(64)->Arg(4096)->Arg(1 << 20);
BENCHMARK(BoostCRC)->Arg(64)->Arg(4096)->Arg(1 << 20);

}  // namespace
