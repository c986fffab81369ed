#pragma once
// A message summary held by the header cache for one message location.

#include <cstdint>

#include "Client/Evaluation/ContentStore/Message.h"

class MessageCache;
class MessageLocation;

class CachedMessage {
 public:
  // Reads the summary (MessageFileError when it cannot) and registers with the location.
  CachedMessage(MessageLocation& location, MessageCache& cache);
  CachedMessage(CachedMessage const&) = delete;
  CachedMessage& operator=(CachedMessage const&) = delete;
  // Detaches from the location.
  ~CachedMessage();

  ::Message const& Get() const { return m_message; }
  ::Message const* operator->() const { return &m_message; }
  void CreatorMoved(MessageLocation* location) { m_creator = location; }
  MessageLocation* Creator() const { return m_creator; }
  MessageCache& Cache() const { return *m_cache; }
  std::uint32_t References() const { return m_references; }

 private:
  friend class MessageCache;

  ::Message m_message;
  MessageCache* m_cache;
  MessageLocation* m_creator;
  std::uint32_t m_references = 0;
  CachedMessage* m_next = nullptr;
  CachedMessage* m_previous = nullptr;
  bool m_free = false;
};
