#pragma once
// The agent's own answers to three of the report manager's ports: its settings and global
// options, its logs and the system clock. Start-up installs them with the managers' adapters.

#include <memory>

#include "Client/Reports/ReportManager/ReportManagerPorts.h"

class AgentReportSettings : public ReportSettingsPort {
 public:
  std::uint32_t MinimumInterval() override;
  std::uint32_t MinimumAnalysisInterval() override;
  std::uint32_t ResistFailureInterval() override;
  ReportEncryptionMode EncryptionMode() override;
  std::uint32_t GetReportSequenceNumber() override;
  void SetReportSequenceNumber(std::uint32_t number) override;
  void SetLastFullReportSequenceNumber(std::uint32_t number) override;
  bool GetFullReportNeeded() override;
  void SetFullReportNeeded(bool needed) override;
  bool GetReportOwed() override;
  void SetReportOwed(bool owed) override;
  std::string CarbonCopyFolder() override;
  std::string EncryptedCarbonCopyFolder() override;
  std::string ReportSequenceDataPath() override;
};

class AgentReportLog : public ReportLogPort {
 public:
  void Verbose(std::string const& text) override;
  void Debug(std::string const& text) override;
  void Client(std::string const& text) override;
  void PostReportError(std::string const& text) override;
  std::uint32_t Detail() override;
  void Timing(std::string const& category, std::string const& text) override;
};

// The action masthead's encryption certificate, the client credentials and the allowed
// signature digests of the agent.
class AgentReportCredentials : public ReportCredentialsPort {
 public:
  AgentReportCredentials();
  ~AgentReportCredentials() override;
  x509_st* LoadEncryptionCertificate() override;
  void SetEncryptReportContext(bool encrypt, bool desired, char const* failure) override;
  bool HaveAuthenticationCertificate() override;
  x509_st* SigningCertificate() override;
  evp_pkey_st* SigningKey() override;
  std::vector<std::string> SignatureAlgorithms() override;

 private:
  struct Held;
  std::unique_ptr<Held> m_held;
};

class SystemReportClock : public ReportClock {
 public:
  Instant Now() override { return Instant::Now(); }
};

// The encryption mode of the setting's code: 0 required, 1 optional, anything else none.
ReportEncryptionMode ReportEncryptionModeOf(std::uint32_t code);
