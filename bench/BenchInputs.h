#pragma once
// What several benchmarks measure on: texts of about 64 KiB made of a sample repeated, with the
// samples they share, and a process that has run a second thread.

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace BenchInputs {

// 1 MiB of fixed-seed random bytes, made once.
inline std::vector<unsigned char> const& RandomMegabyte() {
  static std::vector<unsigned char> const bytes = [] {
    std::vector<unsigned char> b(1 << 20);
    std::mt19937 random(42);
    for (auto& c : b) c = static_cast<unsigned char>(random());
    return b;
  }();
  return bytes;
}

// About 64 KiB made of the sample repeated.
inline std::string Repeat(std::string const& sample) {
  std::string text;
  while (text.size() < 64 * 1024) text += sample;
  return text;
}

// One byte per character.
inline constexpr char kAsciiSample[] = "Content-Type: text/plain; charset=utf-8; the quick brown fox. ";
// Mostly ASCII with precomposed accented letters of two UTF-8 bytes; already in NFC.
inline constexpr char kLatinSample[] =
    "Gr\u00f6\u00dfere \u00c4nderungen wurden \u00fcbernommen, d\u00e9j\u00e0 vu \u00e0 c\u00f4t\u00e9. ";

// The standard library skips atomic counting while a process has never had a second thread;
// the agent always has several, so a benchmark of counting calls this once before measuring.
inline bool StartAndJoinAThread() {
  std::thread([] {}).join();
  return true;
}

// A new folder for a benchmark's files, in TMPDIR or /tmp; aborts when none can be made.
inline std::string MakeFolder(char const* name) {
  char const* tmp = std::getenv("TMPDIR");
  std::string folder = std::string(tmp && *tmp ? tmp : "/tmp") + "/" + name + ".XXXXXX";
  if (mkdtemp(folder.data()) == nullptr) std::abort();
  return folder;
}

// A new file of `size` bytes of a fixed pattern; aborts on failure.
inline void WritePatternFile(std::string const& path, std::size_t size) {
  int const fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd == -1) std::abort();
  std::vector<char> block(64 * 1024);
  for (std::size_t i = 0; i < block.size(); ++i) block[i] = char(i * 131 + 7);
  for (std::size_t written = 0; written < size;) {
    std::size_t const n = std::min(block.size(), size - written);
    if (write(fd, block.data(), n) != ssize_t(n)) std::abort();
    written += n;
  }
  close(fd);
}

}  // namespace BenchInputs
