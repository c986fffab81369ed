#pragma once
// UIDataQueue: a queue of owned items between the main loop and the IO manager thread, safe from
// any thread. A command that duplicates one already waiting is refused, so a burst of identical
// relay notifications reaches the main loop once. The queue also carries three hints the IO
// manager sets for the control manager: wake from deep sleep (with an event to wait on), restart
// requested, and a child UI was active.

#include <atomic>
#include <list>
#include <memory>

#include "Client/Daemon/ControlManager/Commands/UIData.h"
#include "Client/UIChannel/Queues/FiFoQueue.h"
#include "Core/AccessLock.h"
#include "Core/Event.h"

using UIDataList = std::list<std::unique_ptr<UIData>>;

class UIDataFiFoQueue : public FiFoQueue<std::unique_ptr<UIData>> {
 public:
  // Whether the item may join the queue: anything but a command always may; a command may unless
  // a waiting one with the same id is its duplicate (see the rules in the source) or
  // kMaxWaitingCommands commands wait already.
  bool IsUniqueCommand(UIData const& item) const;
  static constexpr std::size_t kMaxWaitingCommands = 256;
};

class UIDataQueue {
 public:
  UIDataQueue() = default;
  UIDataQueue(UIDataQueue const&) = delete;
  UIDataQueue& operator=(UIDataQueue const&) = delete;

  // Takes the item when the queue accepts it; a refused item stays with the caller.
  void WriteMessage(std::unique_ptr<UIData>& item);
  // Moves the oldest item into the caller's owner; false when none waits.
  bool ReadMessage(std::unique_ptr<UIData>& item);
  // Every waiting item, in order, into the caller's empty list.
  void ReadMessages(UIDataList& items);
  bool IsPendingMessage();
  // The same without the lock: a hint for a sleeping loop.
  bool PeekPendingMessage() const { return m_pending.load(std::memory_order_relaxed); }

  void SetWakeFromDeepSleepCommand(bool wake);
  bool HasWakeFromDeepSleepCommand() const { return m_wakeFromDeepSleep.load(std::memory_order_relaxed); }
  MacintoshPlatform::Event& GetDeepSleepEvent() { return m_deepSleepEvent; }

  void SetRestartCommand(bool restart) { m_restartCommand.store(restart, std::memory_order_relaxed); }
  bool GetRestartCommand() const { return m_restartCommand.load(std::memory_order_relaxed); }

  void SetChildUIActiveOneShot() { m_childUIActive.store(true, std::memory_order_relaxed); }
  // Answers the flag and clears it.
  bool GetChildUIActiveOneShot() { return m_childUIActive.exchange(false, std::memory_order_relaxed); }

 private:
  AccessLock m_lock;
  UIDataFiFoQueue m_items;
  // Mirrors "not empty" for the lock-free hint; written under the lock.
  std::atomic<bool> m_pending{false};
  // Written and read from different threads without the lock: atomics, so a reader sees a whole
  // value and never a torn or reordered one.
  std::atomic<bool> m_wakeFromDeepSleep{false};
  std::atomic<bool> m_restartCommand{false};
  std::atomic<bool> m_childUIActive{false};
  MacintoshPlatform::EventMaster m_deepSleepEvent;
};
