#pragma once
// Keeps the message window in step with the session's message store: one message is shown with
// its own title and text, several are merged under a counting title in ascending ID order, and
// an empty set clears the window. With a tray and half balloons the running messages go to the
// message box and the notifications to the popup, in two passes (both land in the one window,
// so the notification pass decides what stays); otherwise all go to the popup together. In
// self-service mode 1 with a program named the child program shows them, and this shows nothing.

#include <cstdint>
#include <set>
#include <string>

#include <boost/signals2/connection.hpp>

#include "Client/UIChannel/Messages/ActionMessages.h"

class ClientUISession;
class MessageStore;
class NoticeHost;

class MessageController {
 public:
  // The title of a completion message, not translated.
  static constexpr char kCompletionTitle[] = "Zelnor notification:";

  MessageController(ClientUISession& session, NoticeHost& host);
  MessageController(MessageController const&) = delete;
  MessageController& operator=(MessageController const&) = delete;

  // The slot of every change of the store.
  void UpdateMessages();
  void UpdateMessages(std::set<std::uint64_t> const& ids, bool asPopup);
  // The completion sentence for a completion message, else the message's text.
  UIText GetMessageBody(MessageRequest const& message) const;
  // Every notification whose expiry is earlier than now, removed one by one (each removal
  // brings the window up to date); one expiring exactly now stays until the next tick.
  static void ExpireNotifications(MessageStore& store);

  bool PopupMode() const { return m_popupMode; }
  bool Connected() const { return m_connection.connected(); }

 private:
  void Show(UIText const& title, UIText const& text, bool persistent, bool topmost, bool asPopup);

  ClientUISession& m_session;
  NoticeHost& m_host;
  bool m_popupMode;
  boost::signals2::scoped_connection m_connection;
};
