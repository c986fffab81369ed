// Peak memory of reading a signed site file list the way gathering reads it: the "##SC001"
// compressed container through the compression remover into the envelope reader, which merges
// the leaf and holds its entries until the signature at the end decides (here it refuses: the
// signature part is no signature). Swept over the container's size, 1, 4 and 16 MB of entries
// whose names and digests vary (some 17 bytes an entry compressed, 240 plain), and just under
// the entry cap.
// Past the cap a read is refused at the entry that passes it. The counters: the entries read,
// the heap's peak above what it held before the read, that peak per entry, and the counter
// "ratio", the peak per entry over the entry's own text (its bytes in the uncompressed list).

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <string_view>

#include "Client/Sites/FileList/FileListErrors.h"
#include "Client/Sites/FileList/FileListMerger.h"
#include "Client/Sites/FileList/FileListReceiver.h"
#include "Client/Sites/FileList/MultipartFileListMaker.h"
#include "Core/Exceptions/Exceptions.h"
#include "Core/Streams/LineReceiver.h"
#include "Crypto/OpenSSL/OpenSSLInitialization.h"
#include "Files/Containers/FileContainers.h"
#include "Formats/MIME/MessageReader.h"
#include "Formats/MIME/SignatureAcceptancePolicy.h"
#include "Strings/LocalEncoding.h"

namespace {

std::atomic<std::int64_t> g_current{0};
std::atomic<std::int64_t> g_peak{0};

void* Counted(std::size_t size) {
  void* const p = std::malloc(size ? size : 1);
  if (p == nullptr) throw std::bad_alloc();
  std::int64_t const now = g_current.fetch_add(std::int64_t(malloc_usable_size(p))) + std::int64_t(malloc_usable_size(p));
  std::int64_t peak = g_peak.load();
  while (now > peak && !g_peak.compare_exchange_weak(peak, now)) {
  }
  return p;
}

void Uncounted(void* p) noexcept {
  if (p == nullptr) return;
  g_current.fetch_sub(std::int64_t(malloc_usable_size(p)));
  std::free(p);
}

}  // namespace

#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) { return Counted(size); }
void* operator new[](std::size_t size) { return Counted(size); }
void operator delete(void* p) noexcept { Uncounted(p); }
void operator delete[](void* p) noexcept { Uncounted(p); }
void operator delete(void* p, std::size_t) noexcept { Uncounted(p); }
void operator delete[](void* p, std::size_t) noexcept { Uncounted(p); }

namespace {

// The container's bytes per entry of these entries, as measured once.
constexpr double kCompressedBytesPerEntry = 17.28;

std::string Entry(std::int64_t i) {
  std::string const name = "folder/file" + std::to_string(i) + ".txt";
  // Digits that vary with the entry, as digests do, but compress like a site's similar files.
  std::string digest = std::to_string(i * 2654435761u % 1000000007u);
  while (digest.size() < 40) digest += digest;
  digest.resize(40);
  return "--b0undary\r\n\r\nName: " + name + "\r\nType: FILE\r\nSize: " + std::to_string(i % 9973) +
         "\r\nSHA1: " + digest + "\r\nURL: http://relay.example/site/" + name +
         "\r\nModified: Sat, 01 Jan 2000 12:34:56 +0000\r\nCreation-versions: 1,2,3\r\n\r\n";
}

class Collector : public DataReceiver {
 public:
  using DataReceiver::Receive;
  void Start() override {}
  void Receive(ConstData data) override { bytes.append(data.AsChars(), data.size()); }
  void ReceiveEnd() override {}
  std::string bytes;
};

struct Input {
  std::string container;
  std::int64_t entries = 0;
  std::uint64_t textBytes = 0;
};

// A signed list of that many entries in the compressed container; its signature part is none.
Input MakeInput(std::int64_t entries) {
  Input input;
  input.entries = entries;
  Collector out;
  CompressedFileWriter writer;
  DataReceiver& sink = writer(out);
  sink.Start();
  std::string text = "Content-Type: multipart/signed; boundary=\"outer\"\r\n\r\n--outer\r\n"
                     "MIME-Version: 1.0\r\nVersion: 12\r\nSource-versions: 1,2,3\r\n"
                     "Content-Type: multipart/x-directory2; boundary=\"b0undary\"\r\n\r\n";
  for (std::int64_t i = 0; i < entries; ++i) {
    text += Entry(i);
    if (text.size() > (1 << 20)) {
      input.textBytes += text.size();
      sink.Receive(ConstData(std::string_view(text)));
      text.clear();
    }
  }
  text += "--b0undary--\r\n\r\n--outer\r\nContent-Type: application/pkcs7-signature\r\n\r\nAAAA\r\n--outer--\r\n";
  input.textBytes += text.size();
  sink.Receive(ConstData(std::string_view(text)));
  sink.ReceiveEnd();
  input.container = std::move(out.bytes);
  return input;
}

class Counter : public FileListReceiver {
 public:
  void Start(FileListHeaderSet const&) override {}
  void ReceiveFileListEntry(STDFileItem const&) override { ++count; }
  void ReceiveEnd() override {}
  std::int64_t count = 0;
};

void Sweep(benchmark::State& state, std::int64_t entries) {
  static bool const initialized = (InitializeOpenSSL(kFIPSOff, false), InitializeEncoding("windows-1252", false), true);
  (void)initialized;
  Input const input = MakeInput(entries);
  std::int64_t read = std::min<std::int64_t>(entries, std::int64_t(FileListMerger::kMaximumEntries));
  std::int64_t peak = 0;
  bool refused = false;
  for (auto _ : state) {
    auto maker = std::make_unique<MultipartFileListMaker>();
    Counter counter;
    SignatureAcceptancePolicy const nobody;
    std::int64_t const before = g_current.load();
    g_peak.store(before);
    try {
      MessageMaker message((*maker)(nobody, counter));
      LineMaker lines(message);
      CompressionRemover remover;
      DataReceiver& in = remover(lines);
      in.Start();
      constexpr std::size_t kPiece = 64 * 1024;
      for (std::size_t at = 0; at < input.container.size(); at += kPiece)
        in.Receive(ConstData(std::string_view(input.container).substr(at, kPiece)));
      in.ReceiveEnd();
    } catch (DebuggableException const&) {
      refused = true;
    }
    peak = g_peak.load() - before;
    if (counter.count != 0) state.SkipWithError("a list that no signer vouched for was delivered");
  }
  if (!refused) state.SkipWithError("the read was not refused");
  double const perEntry = double(peak) / double(read);
  double const textPerEntry = double(input.textBytes) / double(entries);
  state.counters["container_MB"] = double(input.container.size()) / 1e6;
  state.counters["entries"] = double(entries);
  state.counters["entries_held"] = double(read);
  state.counters["peak_MB"] = double(peak) / 1e6;
  state.counters["peak_per_entry"] = perEntry;
  state.counters["text_per_entry"] = textPerEntry;
  state.counters["ratio"] = perEntry / textPerEntry;
}

std::int64_t EntriesFor(double megabytes) { return std::int64_t(megabytes * 1e6 / kCompressedBytesPerEntry); }

void Container1MB(benchmark::State& state) { Sweep(state, EntriesFor(1)); }
void Container4MB(benchmark::State& state) { Sweep(state, EntriesFor(4)); }
void Container16MB(benchmark::State& state) { Sweep(state, EntriesFor(16)); }
void JustUnderTheCap(benchmark::State& state) { Sweep(state, std::int64_t(FileListMerger::kMaximumEntries) - 16); }

BENCHMARK(Container1MB)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(Container4MB)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(Container16MB)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(JustUnderTheCap)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
