/*
 * Answers the log's questions from public fields, so a test can change the clock, the limits or
 * the banner facts between two entries and the next question gets the new value. Calls that report
 * something are recorded instead, in shutdownReason and debug.
 */
#pragma once
// A client-log environment for tests: a clock they set, options they choose, the "Logs" folder
// they give, and the debug copies kept in memory.

#include <filesystem>
#include <string>
#include <vector>

#include "Client/Logging/LogEnvironment.h"

namespace zln_test {

class FakeEnvironment : public LogEnvironment {
 public:
  explicit FakeEnvironment(std::filesystem::path folder) : m_folder(std::move(folder)) {}

  TimeObject Now() const override { return now; }
  std::uint32_t LogDays() const override { return days; }
  std::uint32_t LogMaxSize() const override { return maxSize; }
  bool TimestampsDetail() const override { return detailed; }
  bool IsClientRelayHttpOverTLS() const override { return overTLS; }
  void SetShutdownReason(UStringRef<UTF8> const& reason) override { shutdownReason = AsStringView(reason); }
  FileLocation LogLocation() const override { return FileLocation(UTF8Ref(m_folder.string())); }
  // The text is copied into a string of its own, so it can be compared after the caller's text is
  // gone.
  void DebugMessage(UStringRef<UTF8> const& text) override { debug.emplace_back(AsStringView(text)); }
  LogBannerFacts BannerFacts() override { return facts; }

  LogBannerFacts facts = [] {
    LogBannerFacts banner;
    banner.version = "11.0.2.4";
    banner.runningSystem = "12.0.0 x86_64";
    banner.ipAddresses = {"192.0.2.7"};
    banner.hostName = "build-host";
    banner.localSet = {"UTF-8", "", false};
    return banner;
  }();
  // This moment gives the day file 20260305.log and, eight hours behind UTC, the header time
  // "13:04:05 -0800".
  TimeObject now{DateRecord{5, Month::March, 2026}, TimeOfDay{13, 4, 5}, TimeZone(-8 * 3600)};
  std::uint32_t days = 10;
  std::uint32_t maxSize = 1'000'000;
  bool detailed = false;
  bool overTLS = false;
  std::string shutdownReason;
  std::vector<std::string> debug;

 private:
  std::filesystem::path m_folder;
};

}  // namespace zln_test
