#include "Client/Evaluation/ContentStore/CachedMessage.h"

#include "Client/Evaluation/ContentStore/MessageLocation.h"

CachedMessage::CachedMessage(MessageLocation& location, MessageCache& cache)
    : m_message(location), m_cache(&cache), m_creator(&location) {
  location.SetMessage(this);
}

CachedMessage::~CachedMessage() {
  if (m_creator != nullptr) m_creator->SetMessage(nullptr);
}
