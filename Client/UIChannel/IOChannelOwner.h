#pragma once
// What a UI channel needs of the IO manager that owns it: the queue every channel's reader puts
// received documents on, whether the IO manager is in a power-save mode (the writer then sleeps
// longer between passes), and where the channel's log lines go.

#include <string>

#include "Client/UIChannel/Queues/UIMessageQueue.h"

class IOChannelOwner {
 public:
  IOChannelOwner() = default;
  IOChannelOwner(IOChannelOwner const&) = delete;
  IOChannelOwner& operator=(IOChannelOwner const&) = delete;
  virtual ~IOChannelOwner() = default;

  virtual UIMessageQueue& InboundQueue() = 0;
  virtual bool IsPowerSaveMode() = 0;
  // One line for the client log, written by the main thread; called from any thread.
  virtual void LogLine(std::string const& line) = 0;
};
