#include "Client/UIChannel/Queues/UIMessageQueue.h"

void UIMessageQueue::WriteMessage(UIMessage const& message) {
  AccessLocker const hold(m_lock);
  m_messages.Append(message);
}

void UIMessageQueue::ReadMessages(UIMessageList& messages) {
  AccessLocker const hold(m_lock);
  m_messages.Swap(messages);
}

bool UIMessageQueue::IsEmpty() {
  AccessLocker const hold(m_lock);
  return m_messages.IsEmpty();
}
