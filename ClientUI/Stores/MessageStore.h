#pragma once
// The messages the agent wants shown: running messages, which stay until the agent removes or
// replaces them, and notifications, which carry a timeout and expire by themselves. An ID is in
// at most one of the two maps.

#include <cstdint>
#include <map>
#include <set>
#include <utility>

#include <boost/signals2/signal.hpp>

#include "Client/UIChannel/Messages/ActionMessages.h"
#include "ClientUI/Stores/UIClock.h"

class MessageStore {
 public:
  explicit MessageStore(UIClock clock);

  boost::signals2::signal<void()> Changed;

  // A running message sent again unchanged (and not as a completion message) changes nothing;
  // anything else replaces what the ID held. A request with a timeout becomes a notification
  // expiring that long after now.
  void AddMessage(MessageRequest const& request);
  // Throws NoSuchMessageRequest, and emits nothing, for an ID in neither map.
  void RemoveMessage(std::uint64_t id);
  // Removes every notification whose expiry is earlier than now.
  void RemoveExpiredNotifications();

  bool HasMessage(std::uint64_t id) const { return m_running.count(id) != 0 || m_notifications.count(id) != 0; }
  // The running message first, else the notification; NoSuchMessageRequest when neither.
  MessageRequest const& GetTheMessage(std::uint64_t id) const;
  // The notification's expiry; NoSuchMessageRequest when the ID is no notification.
  Instant GetMessageTimeout(std::uint64_t id) const;
  std::set<std::uint64_t> GetRunningMessageIDSet() const;
  std::set<std::uint64_t> GetNotificationIDSet() const;
  // Whether a running message of this ID has byte for byte the same title and text.
  bool HasSameRunningMessage(MessageRequest const& request) const;

 private:
  UIClock m_clock;
  std::map<std::uint64_t, MessageRequest> m_running;
  std::map<std::uint64_t, std::pair<MessageRequest, Instant>> m_notifications;
};
