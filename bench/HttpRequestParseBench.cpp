// Request heads as peers send them to the local server (a request line and six fields, about
// 300 bytes) parsed by zn::HttpRequestParse into one reused record, beside Boost.Beast's
// request parser with an empty body over the same bytes, in alternating passes (counter "ratio":
// ours over Beast's; the goal is at most 1.0). A pass parses 100,000 heads; ten iterations make
// the million of the goal.
//
// Both sides scan each byte once. Ours copies the target and every field into the record's map
// (one entry per field, in storage the record keeps across Reset); Beast keeps its fields in its
// own list. "allocations" counts operator new per head of ours, once the record's map has grown
// to its size (the goal: none).

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/parser.hpp>

#include "Universe/HTTP/ZnHttp/HttpRequest.h"

#include "AllocationCounter.h"
#include "PairedRatio.h"

namespace {

constexpr int kHeads = 100'000;

std::vector<std::string> const& Heads() {
  static std::vector<std::string> const heads = [] {
    std::vector<std::string> made;
    for (int i = 0; i < 64; ++i) {
      made.push_back("GET /site/file/" + std::to_string(100000 + i * 7919) +
                     "/0123456789abcdef0123456789abcdef01234567 HTTP/1.1\r\n"
                     "Host: 10.1.2." + std::to_string(i) + ":52311\r\n"
                     "User-Agent: Zelnor agent 11.0.2.41 (peer)\r\n"
                     "Accept: */*\r\n"
                     "Range: bytes=" + std::to_string(i * 4096) + "-\r\n"
                     "x-zln-download-bytespersecond: 1048576\r\n"
                     "Connection: keep-alive\r\n"
                     "\r\n");
    }
    return made;
  }();
  return heads;
}

zn::HttpRequest& Record() {
  static zn::HttpRequest record;
  return record;
}

[[gnu::noinline]] std::int64_t OurPass() {
  auto const& heads = Heads();
  zn::HttpRequest& request = Record();
  std::int64_t consumed = 0;
  boost::system::error_code ec;
  for (int i = 0; i < kHeads; ++i) {
    std::string const& head = heads[i % heads.size()];
    request.Reset();
    consumed += std::int64_t(zn::HttpRequestParse(ConstData(head), request, ec));
    if (ec) return -1;
  }
  return consumed;
}

[[gnu::noinline]] std::int64_t BeastPass() {
  namespace http = boost::beast::http;
  auto const& heads = Heads();
  std::int64_t consumed = 0;
  boost::system::error_code ec;
  for (int i = 0; i < kHeads; ++i) {
    std::string const& head = heads[i % heads.size()];
    http::request_parser<http::empty_body> parser;
    consumed += std::int64_t(parser.put(boost::asio::buffer(head), ec));
    if (ec || !parser.is_header_done()) return -1;
  }
  return consumed;
}

void BM_HttpRequestParse(benchmark::State& state) {
  std::int64_t const expected = OurPass();
  std::uint64_t const before = allocationCount.load(std::memory_order_relaxed);
  OurPass();
  std::uint64_t const made = allocationCount.load(std::memory_order_relaxed) - before;
  PairedRatio::Run(state, kHeads, expected, &OurPass, &BeastPass);
  state.counters["allocations"] = benchmark::Counter(double(made) / kHeads);
}
BENCHMARK(BM_HttpRequestParse)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace
