#pragma once
// The client log's environment in the agent: the machine's local clock, the options facade,
// the storage layout's "Logs" folder, the debug message log, and the machine's facts for the
// day banner. Start-up installs it with Log::SetEnvironment once the option cache and the
// storage folders exist.

#include <string>

#include "Client/Logging/LogEnvironment.h"

class AgentLogEnvironment : public LogEnvironment {
 public:
  // The build version is the one the start-up entry carries (four dotted numbers).
  explicit AgentLogEnvironment(std::string buildVersion) : m_buildVersion(std::move(buildVersion)) {}

  TimeObject Now() const override;
  std::uint32_t LogDays() const override;
  std::uint32_t LogMaxSize() const override;
  bool TimestampsDetail() const override;
  bool IsClientRelayHttpOverTLS() const override;
  void SetShutdownReason(UStringRef<UTF8> const& reason) override;
  FileLocation LogLocation() const override;
  void DebugMessage(UStringRef<UTF8> const& text) override;
  LogBannerFacts BannerFacts() override;

  // "{major}.{minor}.{bug} {machine}" of the running system: the version of /etc/os-release
  // (under the system root) padded to three numbers and the machine field of uname; empty when
  // either is unknown.
  static std::string RunningSystem();
  // The addresses of the interfaces that are up, loopback interfaces left out.
  static std::vector<std::string> CurrentIPAddresses();

 private:
  std::string m_buildVersion;
};
