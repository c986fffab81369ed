// The capability gates: each reads the stored version texts when it is asked and compares them
// with its threshold in the version ordering (over the parts both versions have). For the gates
// on both versions the server's is compared first and the relay's only when that passes.

#include "Client/Daemon/ControlManager/ControlManager.h"
#include "Client/Relays/Registration/RegistrationManager.h"
#include "Client/Settings/Facade/OptionsManager.h"

using MacintoshPlatform::OptionsManager;

namespace {

bool AtLeast(WinVersion const& version, WinVersion const& threshold) { return threshold <= version; }

bool BothAtLeast(WinVersion const& threshold) {
  return AtLeast(LastServerVersion(), threshold) && AtLeast(LastRelayVersion(), threshold);
}

}  // namespace

WinVersion LastServerVersion() { return WinVersionFromString(UTF8Ref(OptionsManager::GetRegistrationServerVersionString())); }

WinVersion LastRelayVersion() { return WinVersionFromString(UTF8Ref(OptionsManager::GetRelayVersionString())); }

bool RegistrationManager::IsShaNextCompatible() const {
  static WinVersion const threshold(11, 0, 0, 0, 4);
  return AtLeast(LastServerVersion(), threshold);
}

bool RegistrationManager::IsAuthenticationCompatible() const {
  static WinVersion const threshold(8, 5, 595, 0, 4);
  return BothAtLeast(threshold);
}

bool RegistrationManager::ServerUsesRegisterMe60() const {
  static WinVersion const threshold(6, 0, 0, 346, 4);
  return !OptionsManager::RegisterWith51Relays() && LastServerVersion() > threshold;
}

bool RegistrationManager::IsActivationsCompatible() const {
  static WinVersion const threshold(6, 0, 0, 165, 4);
  return AtLeast(LastServerVersion(), threshold);
}

bool RegistrationManager::IsEncryptionCompatible() const {
  static WinVersion const threshold(7, 1, 1, 0, 4);
  return BothAtLeast(threshold);
}

bool RegistrationManager::IsappLoggingCompatible() const {
  static WinVersion const threshold(6, 0, 0, 148, 4);
  return m_services.control->IsUnregistered() || AtLeast(LastServerVersion(), threshold);
}

bool RegistrationManager::ServerNeedsBrokenUrls() const {
  static WinVersion const threshold(6, 0, 0, 0, 4);
  return LastServerVersion() < threshold;
}

bool RegistrationManager::IsDynamicDownloadsCompatible() const {
  static WinVersion const threshold(7, 2, 0, 0, 4);
  return BothAtLeast(threshold);
}

bool RegistrationManager::IsArchive64Compatible() const {
  static WinVersion const threshold(7, 5, 0, 486, 4);
  return AtLeast(LastServerVersion(), threshold);
}

bool RegistrationManager::IsSignedReportCompatible() const {
  static WinVersion const threshold(8, 5, 595, 0, 4);
  return AtLeast(LastServerVersion(), threshold);
}

bool RegistrationManager::IsMailboxCompatible() const {
  static WinVersion const threshold(8, 5, 862, 0, 4);
  return BothAtLeast(threshold);
}

bool RegistrationManager::IsKintraStatsCompatible() const {
  static WinVersion const threshold(11, 0, 6, 0, 4);
  return AtLeast(LastServerVersion(), threshold);
}

bool RegistrationManager::IsFastEvalCompatible() const {
  static WinVersion const threshold(9, 3, 0, 0, 4);
  return BothAtLeast(threshold);
}
