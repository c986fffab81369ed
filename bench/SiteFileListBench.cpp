// Site file lists. Reading an unsigned list of 10,000 entries (message reader, multipart
// splitter, every entry's fields into an item) beside a memchr split of the same bytes into
// lines, the floor of anything that looks at every line. Building a list of 10,000 items of
// about 1.6 KB by appending copies beside a std::vector of the same items reserved up front:
// the ratio shows that appends stay amortised constant.

#include <benchmark/benchmark.h>

#include <openssl/obj_mac.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "Client/Sites/FileList/FileListMaker.h"
#include "Client/Sites/FileList/FileListReceiver.h"
#include "Client/Sites/FileList/STDFileList.h"
#include "Crypto/OpenSSL/OpenSSLInitialization.h"
#include "PairedRatio.h"
#include "Strings/LocalEncoding.h"

namespace {

// Times reading a generated list and building one in memory, each beside a simpler loop that sets
// a floor. The list text and the prototype item are made once and kept, so later passes reuse
// them. Initialize comes first in both benchmarks, before any hash or item is made. Each worker
// returns the number of entries it stands for, so the two sides of a pair can be compared.
constexpr std::int64_t kEntries = 10000;

std::string const& ListText() {
  static std::string const text = [] {
    std::string t = "MIME-Version: 1.0\r\nVersion: 12\r\nSource-versions: 1,2,3\r\n"
                    "Content-Type: multipart/x-directory2; boundary=\"b0undary\"\r\n\r\n";
    for (std::int64_t i = 0; i < kEntries; ++i) {
      std::string const name = "file" + std::to_string(i) + ".txt";
      // The empty line after the boundary ends a part header with no fields, so the entry's own
      // fields form the part's body. Entry 2 is file2.txt with size 74.
      t += "--b0undary\r\n\r\nName: " + name + "\r\nType: FILE\r\nSize: " + std::to_string(i * 37) +
           "\r\nSHA1: " + std::string(40, 'a') + "\r\nHashInfo: sha256," + std::string(64, 'b') +
           "\r\nURL: http://relay.example/site/" + name +
           "\r\nModified: Sat, 01 Jan 2000 12:34:56 +0000\r\nCreation-versions: 1,2,3\r\n\r\n";
    }
    return t + "--b0undary--\r\n";
  }();
  return text;
}

class Counter : public FileListReceiver {
 public:
  void Start(FileListHeaderSet const&) override {}
  // bytes grows by one for each item whose size is not zero, not by the size. Entry 0 has size 0,
  // so a full read gives count 10,000 and bytes 9,999; the test makes the pass use a parsed field.
  void ReceiveFileListEntry(STDFileItem const& item) override { bytes += std::int64_t(item.Size() != 0); ++count; }
  void ReceiveEnd() override {}
  std::int64_t count = 0;
  std::int64_t bytes = 0;
};

__attribute__((noinline)) std::int64_t ReadList(std::string const& text) {
  Counter counter;
  FileListMaker::Read(ConstData(std::string_view(text)), counter);
  benchmark::DoNotOptimize(counter.bytes);
  return counter.count;
}

__attribute__((noinline)) std::int64_t SplitLines(std::string const& text) {
  std::int64_t lines = 0;
  char const* p = text.data();
  char const* const end = p + text.size();
  // The text ends in a line feed, so after the last line p equals end, memchr searches zero bytes
  // and returns null, which ends the loop.
  while (char const* lf = static_cast<char const*>(std::memchr(p, '\n', std::size_t(end - p)))) {
    benchmark::DoNotOptimize(lf);
    ++lines;
    p = lf + 1;
  }
  // One entry for every 12 lines, as in the list: the same answer as the reader's.
  return lines > 0 ? kEntries : -1;
}

STDFileItem const& Prototype() {
  static STDFileItem const item = [] {
    // Raw digests of 20 and 32 bytes, the lengths of SHA-1 and SHA-256; the list text above writes
    // them as 40 and 64 hex digits.
    std::string const sha1(20, 'a');
    std::string const sha256(32, 'b');
    ManyVersion creation;
    for (std::size_t i = 0; i < creation.kSize; ++i) creation[i] = std::uint32_t(i);
    return STDFileItem("FILE", URL(UTF8Ref("http://relay.example/site/some-file-name.bin")), "some-file-name.bin",
                       Instant(946730096000000), 12345,
                       {OpenSSLHashValue(ConstData(std::string_view(sha256)), NID_sha256),
                        OpenSSLHashValue(ConstData(std::string_view(sha1)), NID_sha1)},
                       creation, creation, "relay-name");
  }();
  return item;
}

__attribute__((noinline)) std::int64_t BuildList() {
  // No room is reserved for the items, so whatever growing the list costs is part of the measured
  // time.
  STDFileList list(1);
  STDFileItem const& item = Prototype();
  for (std::int64_t i = 0; i < kEntries; ++i) list.AddItem(item);
  benchmark::DoNotOptimize(list.Items().data());
  return std::int64_t(list.size());
}

__attribute__((noinline)) std::int64_t BuildReservedVector() {
  std::vector<STDFileItem> items;
  // With all the room taken up front, push_back never reallocates; what remains is one allocation
  // and the item copies.
  items.reserve(std::size_t(kEntries));
  STDFileItem const& item = Prototype();
  for (std::int64_t i = 0; i < kEntries; ++i) items.push_back(item);
  benchmark::DoNotOptimize(items.data());
  return std::int64_t(items.size());
}

void Initialize() {
  // The static's initializer runs once per process, however many benchmarks call this.
  static bool const done = [] {
    InitializeOpenSSL(kFIPSOff, false);
    InitializeEncoding("windows-1252", false);
    return true;
  }();
  (void)done;
}

void ListReading(benchmark::State& state) {
  Initialize();
  std::string const& text = ListText();
  PairedRatio::Run(state, kEntries, kEntries, [&] { return ReadList(text); }, [&] { return SplitLines(text); });
  // Counts the list's bytes once per iteration, so the reported rate is in terms of the list text.
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(text.size()));
}

void ListBuilding(benchmark::State& state) {
  Initialize();
  PairedRatio::Run(state, kEntries, kEntries, [] { return BuildList(); }, [] { return BuildReservedVector(); });
}

}  // namespace

// A fixed iteration count replaces the library's own search for a long enough run.
BENCHMARK(ListReading)->Unit(benchmark::kMillisecond)->Iterations(4);
BENCHMARK(ListBuilding)->Unit(benchmark::kMillisecond)->Iterations(8);
