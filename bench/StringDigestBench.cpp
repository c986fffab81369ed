// The "sha256" of a 100 MiB string as content asks for it: through the inspectors' digest of
// bytes, which feeds the digest 2,048 bytes at a time and asks the interrupter after each
// piece, against one EVP_Digest call over the same bytes, as the counter "ratio" (ours over the
// reference) timed in alternating passes. The aim is a ratio within 1.3.

#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <cstdio>
#include <string>
#include <vector>

#include "Crypto/OpenSSL/OpenSSLInitialization.h"
#include "Inspectors/Portable/Crypto/OpenSSLCryptoInspectorContext.h"
#include "Inspectors/Portable/Engine/InspectorContext.h"
#include "PairedRatio.h"

namespace {

// An evaluation that is never cut short, asked after every piece as the agent's would be.
class NeverInterrupting : public InspectorInterrupter {
 public:
  bool TooSoon() const override {
    ++asked;
    return true;
  }
  void ThrowInterruptingEvent() const override {}
  mutable long asked = 0;
};

std::vector<unsigned char> const& Input() {
  static std::vector<unsigned char> const bytes = [] {
    std::vector<unsigned char> made(std::size_t{100} << 20);
    unsigned state = 12345;
    for (unsigned char& byte : made) {
      state = state * 1103515245u + 12345u;
      byte = static_cast<unsigned char>(state >> 24);
    }
    return made;
  }();
  return bytes;
}

std::string ReferenceHex() {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned length = 0;
  if (EVP_Digest(Input().data(), Input().size(), digest, &length, EVP_sha256(), nullptr) != 1) return {};
  std::string hex;
  char two[3];
  for (unsigned i = 0; i < length; ++i) {
    std::snprintf(two, sizeof two, "%02x", digest[i]);
    hex += two;
  }
  return hex;
}

void Sha256OfAString(benchmark::State& state) {
  InitializeOpenSSL(kFIPSOff, false);
  std::string const expected = ReferenceHex();
  NeverInterrupting interrupter;
  OpenSSLCryptoInspectorContext const context(&interrupter);
  ConstData const bytes(Input().data(), Input().data() + Input().size());
  PairedRatio::Run(
      state, static_cast<std::int64_t>(Input().size()), 1,
      [&] { return std::int64_t{context.HashConstData(bytes, HashAlgorithm::kSHA256) == expected}; },
      [&] { return std::int64_t{ReferenceHex() == expected}; });
  state.counters["checks"] = double(interrupter.asked) / double(std::max<benchmark::IterationCount>(state.iterations(), 1));
}

BENCHMARK(Sha256OfAString)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
