#pragma once
// ListenerDriver: the thread that runs the command listener while the agent has no IO manager
// thread of its own. Every 50 ms it applies the listener configurations the control manager
// queued (kind 20; the other items of that queue have no reader in such a process and are
// dropped), runs one reading pass of the listener and routes each decoded command as the IO
// manager does: 22 also raises the wake-from-deep-sleep flag, 23 goes to the fast-query queue,
// 24, 26, 28 and 29 go to the peer feature and the persistent connection, every other id to
// the control manager's queue. Log lines go to the control manager's queue as debug lines.

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "Client/CommandListener/ITListener.h"
#include "Client/UIChannel/Queues/UIDataQueue.h"

// The routes of the commands that belong to the peer feature and the persistent connection.
class ListenerCommandRouting {
 public:
  ListenerCommandRouting() = default;
  ListenerCommandRouting(ListenerCommandRouting const&) = delete;
  ListenerCommandRouting& operator=(ListenerCommandRouting const&) = delete;
  virtual ~ListenerCommandRouting() = default;
  // 24: a push notification.
  virtual void PushNotification(ControlCommand const& command) = 0;
  // 26: a message for the persistent connection to forward.
  virtual void ForwardMessage(ControlCommand const& command) = 0;
  // 28
  virtual void PreparePersistentConnection() = 0;
  // 29: a command for the peer feature.
  virtual void ReceivedCommand(ControlCommand const& command) = 0;
};

struct ListenerDriverQueues {
  UIDataQueue& configurations;
  UIDataQueue& control;
  UIDataQueue& fastQueries;
};

class ListenerDriver : public ListenerIOPort {
 public:
  static constexpr TimeInterval kPassInterval = TimeInterval::FromMilliseconds(50);

  // Null routing: those commands are dropped with a debug line. An empty clock is the system's.
  ListenerDriver(ListenerDriverQueues queues, ListenerServices services, ListenerCommandRouting* routing,
                 std::function<Instant()> clock = {});
  ListenerDriver(ListenerDriver const&) = delete;
  ListenerDriver& operator=(ListenerDriver const&) = delete;
  // Stops the thread and shuts the listener down.
  ~ListenerDriver() override;

  void Start();
  void Stop();
  // One pass, as the thread makes it.
  void RunOnce();

  ITListener& Listener() { return m_listener; }

  void ITListenerCommand(ControlCommand const& command) override;
  void ITListenerLog(std::string const& text) override;

 private:
  void Queue(UIDataQueue& queue, ControlCommand const& command, std::string const& text);

  ListenerDriverQueues m_queues;
  ListenerCommandRouting* m_routing;
  std::function<Instant()> m_clock;
  ITListener m_listener;
  std::mutex m_lock;
  std::condition_variable m_wake;
  bool m_stop = false;
  std::thread m_thread;
};
