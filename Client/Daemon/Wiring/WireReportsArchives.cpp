#include <memory>
#include <string>
#include <string_view>

#include "Client/Daemon/ControlManager/ControlManager.h"
#include "Client/Daemon/Wiring/AgentWiringObjects.h"
#include "Client/Daemon/Wiring/WireChannels.h"
#include "Client/Daemon/Wiring/WireReports.h"
#include "Client/Logging/DebugLog/EMsg.h"
#include "Client/Logging/Log.h"
#include "Client/Relays/ClientAuthentication/ClientAuthentication.h"
#include "Client/Relays/Registration/RegistrationManager.h"
#include "Client/Reports/Archives/ArchiveManager.h"
#include "Client/Reports/Archives/ArchivePorts.h"
#include "Client/Reports/ReportManager/ReportAgentServices.h"
#include "Client/Settings/Facade/OptionsManager.h"
#include "Client/Settings/Storage/StoragePath.h"
#include "Crypto/Digests/AllowableHashAlgorithms.h"
#include "Inspectors/Portable/Client/ClientCpuBudget.h"

namespace {

using MacintoshPlatform::OptionsManager;

class AgentArchiveServerPort final : public ArchiveServerPort {
 public:
  bool IsAuthenticationCompatible() const override { return RegistrationManager::The().IsAuthenticationCompatible(); }
  bool IsArchive64Compatible() const override { return RegistrationManager::The().IsArchive64Compatible(); }
  bool IsEncryptionCompatible() const override { return RegistrationManager::The().IsEncryptionCompatible(); }
  x509_st* AuthenticationCertificate() const override {
    if (!ClientAuthentication::HaveAuthenticationCertificate()) return nullptr;
    return m_credentials.SigningCertificate();
  }
  // The key of the certificate the last AuthenticationCertificate answered.
  evp_pkey_st* AuthenticationKey() const override { return m_credentials.SigningKey(); }
  std::string SignatureDigestName() const override {
    HashAlgorithms const allowed = AllowableHashAlgorithms::The().GetSignatureAlgorithms();
    return allowed.empty() ? std::string() : std::string(*allowed.begin());
  }
  // A masthead without an encryption certificate, or one that cannot be read, gives none: the
  // build then sends in the clear or refuses, as the encryption option says.
  x509_st* LoadEncryptionCertificate() override {
    try {
      return m_credentials.LoadEncryptionCertificate();
    } catch (...) {
      return nullptr;
    }
  }
  std::string ReportEncryption() const override {
    switch (OptionsManager::GetReportEncryption()) {
      case 0:
        return "required";
      case 1:
        return "optional";
      default:
        return std::string();
    }
  }
  bool ArchiveAllowUTF8() const override { return OptionsManager::ArchiveAllowUTF8(); }
  bool GetStopRequest() const override { return ControlManager::The().GetStopRequest(); }
  bool GetAccelerateForUI() const override { return ControlManager::The().GetAccelerateForUI(); }
  // The budget paces nothing until the agent's inspector context is published.
  void BalanceCpu() override {
    if (GetAgentInspectorContext() != nullptr) ClientCpuBudget::The()->Balance();
  }
  void DebugMessage(std::string_view text) override { EMsg::DebugMessage(text); }
  void ClientLogLine(std::string_view text) override { Log::MakeEntry(UTF8Ref(std::string(text))); }

 private:
  // Holds what it hands out until the next call.
  mutable AgentReportCredentials m_credentials;
};

}  // namespace

ArchiveServerPort& AgentArchiveServer() {
  static AgentArchiveServerPort port;
  return port;
}

std::unique_ptr<ArchiveManager> StartAgentArchiveManager(AgentWiringObjects& objects) {
  auto manager =
      std::make_unique<ArchiveManager>(StoragePath::GetGlobalLocation(), AgentArchiveServer(), AgentArchiveUpload(objects));
  objects.archive = manager.get();
  return manager;
}
