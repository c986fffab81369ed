#pragma once
// What several benchmarks measure on: texts of about 64 KiB made of a sample repeated, with the
// samples they share, and a process that has run a second thread.

#include <string>
#include <thread>

namespace BenchInputs {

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

}  // namespace BenchInputs
