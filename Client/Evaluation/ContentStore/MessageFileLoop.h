#pragma once
// A cursor over a site's message files.

#include "Client/Evaluation/ContentStore/MessageFile.h"
#include "Client/Sites/Store/MessageFileSite.h"

class MessageFileLoop {
 public:
  MessageFileLoop() = default;
  explicit MessageFileLoop(MessageFileSite* site) { Start(site); }

  void Start(MessageFileSite* site) {
    m_current = site == nullptr ? nullptr : static_cast<MessageFile*>(site->FirstMessageFile());
  }
  bool Unfinished() const { return m_current != nullptr; }
  MessageFile* Current() const { return m_current; }
  MessageFile* operator->() const { return m_current; }
  MessageFileLoop& operator++() {
    m_current = static_cast<MessageFile*>(m_current->NextFile());
    return *this;
  }

 private:
  MessageFile* m_current = nullptr;
};
