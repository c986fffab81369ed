#pragma once
// UIMessage: one framed UI document addressed to, or coming from, one channel (the session id of
// its UI). An empty text sent to a channel asks it to close. UIMessageQueue carries them between
// the IO manager thread and the channels' reader and writer threads.

#include <cstdint>
#include <list>
#include <string>

#include "Client/UIChannel/Queues/FiFoQueue.h"
#include "Core/AccessLock.h"

struct UIMessage {
  std::uint32_t channelID = 0;
  std::string text;
};

using UIMessageList = std::list<UIMessage>;

class UIMessageQueue {
 public:
  UIMessageQueue() = default;
  UIMessageQueue(UIMessageQueue const&) = delete;
  UIMessageQueue& operator=(UIMessageQueue const&) = delete;

  void WriteMessage(UIMessage const& message);
  // Every waiting message, in order, into the caller's empty list.
  void ReadMessages(UIMessageList& messages);
  bool IsEmpty();

 private:
  AccessLock m_lock;
  FiFoQueue<UIMessage> m_messages;
};
