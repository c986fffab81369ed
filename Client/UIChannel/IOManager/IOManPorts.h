#pragma once
// What the IO manager thread hands to code that is not part of it: the commands of the UDP
// listener that belong to the persistent relay connection, command polling and peer sharing, and the handling of the documents a UI sends. Each is a port that its owner serves; a port
// that is not installed makes the IO manager log what it dropped.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Client/Actions/Execution/ActionContextPorts.h"
#include "Client/Daemon/CommandListener/ITListener.h"
#include "Client/Daemon/ControlManager/Commands/UIData.h"
#include "Client/UIChannel/Queues/UIMessageQueue.h"
#include "Core/Time.h"
#include "Files/FileVersion.h"

class IOMan;
class IOChannel;

class IOManCommandPorts {
 public:
  IOManCommandPorts() = default;
  IOManCommandPorts(IOManCommandPorts const&) = delete;
  IOManCommandPorts& operator=(IOManCommandPorts const&) = delete;
  virtual ~IOManCommandPorts() = default;

  // Every push notification's payload, for command polling.
  virtual void LastPayloadReceived(std::string const& payload) = 0;
  // Command 26: a message for the persistent connection to forward (text, payload length, payload).
  virtual void ForwardMessage(std::string const& text, std::uint32_t length, std::string const& payload) = 0;
  // Command 28.
  virtual void PreparePersistentConnection() = 0;
  // Command 29: for peer sharing (text, arguments a and b, payload).
  virtual void ReceivedCommand(std::string const& text, std::uint32_t a, std::uint32_t b,
                               std::string const& payload) = 0;
};

class IOManDocumentPorts {
 public:
  IOManDocumentPorts() = default;
  IOManDocumentPorts(IOManDocumentPorts const&) = delete;
  IOManDocumentPorts& operator=(IOManDocumentPorts const&) = delete;
  virtual ~IOManDocumentPorts() = default;

  // One non-empty document from a UI.
  virtual void ProcessInputMessage(IOMan& manager, UIMessage const& message) = 0;
};

struct IOManServices {
  // A "ScannerCommand" push notification's payload goes to the scanner manager with source 0
  // (the relay): `ScannerNotificationForwarder`. Null: logged as dropped.
  ScannerNotificationPort* scanner = nullptr;
  IOManCommandPorts* commands = nullptr;
  IOManDocumentPorts* documents = nullptr;
  ListenerServices listener;
  // Empty: the system clock.
  std::function<Instant()> clock;
  // The four-part version of the UI application; empty: TryGetFileQuadVersion, which reads none
  // on this platform, so the versions always match.
  std::function<NullOr<WinVersion>(std::string const& application)> versionReader;
  // False only in tests that drive the passes themselves.
  bool startThread = true;
};
