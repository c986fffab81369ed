#pragma once
// The scanner manager as the action commands and command polling see it: a "ScannerCommand"
// payload handed on with its source (0 from the relay, 1 from an action script).

#include "Client/Actions/Execution/ActionContextPorts.h"

class ScannerManager;

class ScannerNotificationForwarder : public ScannerNotificationPort {
 public:
  // Null: ScannerManager::The() at each notice.
  explicit ScannerNotificationForwarder(ScannerManager* manager = nullptr) : m_manager(manager) {}
  void ForwardScannerNotification(std::string const& payload, std::uint32_t source) override;

 private:
  ScannerManager* m_manager;
};
