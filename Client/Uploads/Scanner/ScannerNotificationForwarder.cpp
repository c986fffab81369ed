#include "Client/Uploads/Scanner/ScannerNotificationForwarder.h"

#include "Client/Uploads/Scanner/ScannerManager.h"

void ScannerNotificationForwarder::ForwardScannerNotification(std::string const& payload, std::uint32_t source) {
  ScannerManager& manager = m_manager != nullptr ? *m_manager : ScannerManager::The();
  ScannerNotificationSource const from =
      source == 1 ? ScannerNotificationSource::ActionScript : ScannerNotificationSource::RelayCommand;
  manager.ForwardScannerNotification(UTF8Ref(payload), from);
}
