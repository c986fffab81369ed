#pragma once
// What the control manager needs of the IO manager thread and its queues before the UI channel
// exists: the IO-to-control queue of commands, whether a UI command or a fast query waits,
// whether a child UI is active, the wake-from-deep-sleep flag that the IO manager thread sets
// when command 22 arrives, and the queues of items to and from the IO manager. The IO manager implements
// it; until start-up installs one, no command arrives, nothing waits and no child UI is active.

#include <list>
#include <memory>

#include "Client/Daemon/ControlManager/Commands/ControlCommand.h"
#include "Client/Daemon/ControlManager/Commands/UIData.h"

class IOManQueuePort {
 public:
  IOManQueuePort() = default;
  IOManQueuePort(IOManQueuePort const&) = delete;
  IOManQueuePort& operator=(IOManQueuePort const&) = delete;
  virtual ~IOManQueuePort() = default;

  // Whether the IO-to-control queue holds a command.
  virtual bool PeekPendingCtrlCommand() = 0;
  // Takes the oldest command of that queue; false when there was none.
  virtual bool ReadCommand(ControlCommand& command) = 0;
  virtual bool PeekPendingUIMainCommand() = 0;
  virtual bool PeekPendingFastQMessage() = 0;
  virtual bool HasChildUIActive() = 0;
  virtual bool HasWakeFromDeepSleepCommand() = 0;
  virtual void ClearWakeFromDeepSleepCommand() = 0;
  // Queues the item for the IO manager thread, which owns it from now on.
  virtual void WriteToIOMan(std::unique_ptr<UIData> item) = 0;
  // Appends the items the IO manager thread queued for the main loop (the users' answers).
  virtual void ReadFromIOMan(std::list<std::unique_ptr<UIData>>& items) = 0;
};
