// Content's address text read into an address value and written back in the compressed form,
// beside the C library's inet_pton and inet_ntop on the same 1,000 texts (IPv4, IPv6 with and
// without a dotted tail, mapped addresses), timed in alternating passes (counter "ratio": ours
// over theirs; the goal is at most 2).
//
// The two sides differ in what they check: ours measures the text against its type's bounds,
// refuses the limited broadcast address and keeps a zone, the C library does none of that. The
// round trip must not touch the heap: this binary counts every operator new, and "allocations"
// reports the count per pass of ours (expected 0); only the language's string result allocates.

#include <arpa/inet.h>
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "Inspectors/Portable/Network/IPAddressInspectors.h"
#include "Network/Address/IPAddressText.h"

#include "AllocationCounter.h"
#include "PairedRatio.h"

namespace {

constexpr int kTexts = 1'000;

std::vector<std::string> const& Texts() {
  static std::vector<std::string> const texts = [] {
    std::vector<std::string> made;
    for (int i = 0; i < kTexts; ++i) {
      unsigned const a = (i * 37u) % 256, b = (i * 101u) % 256, c = (i * 7u) % 256, d = (i * 13u + 1) % 254;
      char text[64];
      switch (i % 4) {
        case 0:
          std::snprintf(text, sizeof text, "%u.%u.%u.%u", a, b, c, d);
          break;
        case 1:
          std::snprintf(text, sizeof text, "2001:db8:%x::%x:%x", i, a * 256 + b, c);
          break;
        case 2:
          std::snprintf(text, sizeof text, "fe80:0:0:%x:%x:%x:%x:%x", i, a, b, c, d);
          break;
        default:
          std::snprintf(text, sizeof text, "::ffff:%u.%u.%u.%u", a, b, c, d);
          break;
      }
      made.emplace_back(text);
    }
    return made;
  }();
  return texts;
}

// Sums the lengths of the texts written, so that neither side's work can be dropped.
[[gnu::noinline]] std::int64_t OurPass() {
  std::int64_t length = 0;
  for (std::string const& text : Texts()) {
    ConstData const bytes(reinterpret_cast<unsigned char const*>(text.data()), text.size());
    IPAddressUnified const address = IPAddressFromInspectorString<ipv4or6_inspector_address>(bytes).Address();
    length += static_cast<std::int64_t>(IPAddressToText(address, false, Compressed).Content().size());
  }
  return length;
}

[[gnu::noinline]] std::int64_t LibraryPass() {
  std::int64_t length = 0;
  for (std::string const& text : Texts()) {
    unsigned char address[16];
    char written[INET6_ADDRSTRLEN];
    int const family = text.find(':') == std::string::npos ? AF_INET : AF_INET6;
    if (inet_pton(family, text.c_str(), address) != 1) return -1;
    if (!inet_ntop(family, address, written, sizeof written)) return -1;
    length += static_cast<std::int64_t>(std::strlen(written));
  }
  return length;
}

void BM_AddressTextRoundTrip(benchmark::State& state) {
  std::int64_t const expected = LibraryPass();
  std::uint64_t const before = allocationCount.load(std::memory_order_relaxed);
  std::int64_t const ours = OurPass();
  std::uint64_t const made = allocationCount.load(std::memory_order_relaxed) - before;
  // The C library writes mapped addresses with a dotted tail (::ffff:1.2.3.4) where the
  // compressed form writes groups, so the sums differ by a fixed amount; both are checked.
  PairedRatio::Run(
      state, kTexts, ours, &OurPass, [&] { return LibraryPass() == expected ? ours : -1; });
  state.counters["allocations"] = benchmark::Counter(double(made));
}
BENCHMARK(BM_AddressTextRoundTrip)->Unit(benchmark::kMicrosecond);

}  // namespace
