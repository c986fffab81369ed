// Reading message files into the advice list: 10,000 messages in 100 files walked into entries,
// in MB/s, against reading the same files and splitting their lines with memchr; and appending
// 100,000 entries, every address checked to stay put, against std::deque::emplace_back of the
// same entries.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Client/Evaluation/ContentStore/AdviceList.h"
#include "Client/Evaluation/ContentStore/AdviceListReceiver.h"
#include "Client/Evaluation/ContentStore/MessageFile.h"
#include "Client/Sites/Store/MessageFileSite.h"
#include "bench/ContentStoreBenchParts.h"
#include "bench/PairedRatio.h"

namespace {

using content_store_bench::EntryMaker;

constexpr int kFiles = 100;
constexpr int kMessagesPerFile = 100;
constexpr std::uint32_t kAppended = 100'000;

class BenchSite : public MessageFileSite {
 public:
  BenchSite() : m_folder(UTF8Ref("/tmp")) {}
  ~BenchSite() {
    while (SiteMessageFile* file = FirstMessageFile()) delete file;
  }
  FileLocation const& NotationFolder() const override { return m_folder; }
  std::string const& SiteStoreName() const override { return m_name; }
  std::uint32_t UnprocessedFileCount() const override { return 0; }
  void StepUnprocessedFileCount(bool) override {}
  void MessageFileChanged() override {}
  void MarkNeedsSaving() override {}
  void DeleteMessageFile(SiteMessageFile* file) override { delete file; }

 private:
  FileLocation m_folder;
  std::string m_name = "Bench";
};

std::string MessageFileText(int file) {
  std::string text = "Content-Type: multipart/digest; boundary=\"b\"\r\nSubject: site content\r\n\r\n";
  for (int i = 0; i < kMessagesPerFile; ++i) {
    text += "--b\r\nContent-Type: text/plain\r\nX-Corvane-Id: " + std::to_string(file * 1000 + i) +
            "\r\nSubject: Message " + std::to_string(i) + "\r\n\r\n";
    for (int line = 0; line < 8; ++line) text += "if (exists file \"/etc/passwd\") then true else false\r\n";
  }
  return text + "--b--\r\n";
}

struct Files {
  Files() {
    folder = std::filesystem::temp_directory_path() / ("AdviceListBench." + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    for (int i = 0; i < kFiles; ++i) {
      std::string const text = MessageFileText(i);
      bytes += text.size();
      paths.push_back((folder / ("file" + std::to_string(i))).string());
      std::ofstream(paths.back(), std::ios::binary) << text;
      files.push_back(new MessageFile(site, FileLocation(UTF8Ref(paths.back())), 0, Instant()));
    }
  }
  ~Files() {
    files.clear();
    std::filesystem::remove_all(folder);
  }
  BenchSite site;
  std::filesystem::path folder;
  std::vector<std::string> paths;
  std::vector<MessageFile*> files;
  std::int64_t bytes = 0;
};

Files& TheFiles() {
  static Files files;
  return files;
}

__attribute__((noinline)) std::int64_t ReadIntoList() {
  AdviceList list;
  std::int64_t bytes = 0;
  for (MessageFile* file : TheFiles().files) {
    EntryMaker maker(list, *file);
    if (!list.ReadAdviceFile(maker)) std::abort();
    bytes += static_cast<std::int64_t>(file->Length());
  }
  if (list.EntryCount() != kFiles * (kMessagesPerFile + 1)) std::abort();
  return bytes;
}

__attribute__((noinline)) std::int64_t ReadAndSplitLines() {
  std::int64_t bytes = 0;
  std::int64_t lines = 0;
  unsigned char chunk[4096];
  for (std::string const& path : TheFiles().paths) {
    int const fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) std::abort();
    for (;;) {
      ssize_t const n = ::read(fd, chunk, sizeof chunk);
      if (n <= 0) break;
      bytes += n;
      for (unsigned char const* p = chunk; (p = static_cast<unsigned char const*>(
                                                std::memchr(p, '\n', static_cast<std::size_t>(chunk + n - p)))) != nullptr;
           ++p)
        ++lines;
    }
    ::close(fd);
  }
  benchmark::DoNotOptimize(lines);
  return bytes;
}

void ReadAdviceFiles(benchmark::State& state) {
  std::int64_t const bytes = TheFiles().bytes;
  PairedRatio::Run(state, kFiles * kMessagesPerFile, bytes, ReadIntoList, ReadAndSplitLines);
  state.SetBytesProcessed(std::int64_t(state.iterations()) * bytes);
}
BENCHMARK(ReadAdviceFiles)->Unit(benchmark::kMillisecond);

__attribute__((noinline)) std::int64_t AppendToList() {
  static BenchSite site;
  static MessageFile* const file = new MessageFile(site, FileLocation(UTF8Ref("/tmp/bench-append")), 0, Instant());
  AdviceList list;
  std::vector<MessageLocation const*> addresses;
  addresses.reserve(kAppended);
  for (std::uint32_t i = 0; i < kAppended; ++i) {
    list.AdviceStart(*file, i, i, i + 1, i, false, true, false, InspectionFingerprint::NotFingerprintable(), false,
                     false, i, false, false, true);
    addresses.push_back(&list.Entry(i));
  }
  std::int64_t stable = 0;
  for (std::uint32_t i = 0; i < kAppended; ++i) stable += &list.Entry(i) == addresses[i];
  return stable;
}

__attribute__((noinline)) std::int64_t AppendToDeque() {
  std::deque<MessageLocation> entries;
  std::vector<MessageLocation const*> addresses;
  addresses.reserve(kAppended);
  for (std::uint32_t i = 0; i < kAppended; ++i) {
    entries.emplace_back(nullptr, i, i, i + 1, 0, InspectionFingerprint::NotFingerprintable(), i);
    addresses.push_back(&entries.back());
  }
  std::int64_t stable = 0;
  for (std::uint32_t i = 0; i < kAppended; ++i) stable += &entries[i] == addresses[i];
  return stable;
}

void AppendEntries(benchmark::State& state) {
  PairedRatio::Run(state, kAppended, kAppended, AppendToList, AppendToDeque);
}
BENCHMARK(AppendEntries)->Unit(benchmark::kMillisecond);

}  // namespace
