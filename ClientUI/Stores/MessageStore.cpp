#include "ClientUI/Stores/MessageStore.h"

#include <string_view>

#include "ClientUI/Stores/StoreErrors.h"

namespace {

std::string_view MessageBytes(UIText const& text) { return AsStringView(text.Ref()); }

}  // namespace

MessageStore::MessageStore(UIClock clock) : m_clock(std::move(clock)) {}

void MessageStore::AddMessage(MessageRequest const& request) {
  auto const running = m_running.find(request.id);
  if (running != m_running.end()) {
    if (!request.isCompletionMessage && HasSameRunningMessage(request)) return;
    m_running.erase(running);
  }
  m_notifications.erase(request.id);
  if (!request.timeout.IsNull())
    m_notifications.emplace(request.id, std::make_pair(request, m_clock() + *request.timeout));
  else
    m_running.emplace(request.id, request);
  Changed();
}

void MessageStore::RemoveMessage(std::uint64_t id) {
  if (!HasMessage(id)) throw NoSuchMessageRequest();
  m_running.erase(id);
  m_notifications.erase(id);
  Changed();
}

void MessageStore::RemoveExpiredNotifications() {
  Instant const now = m_clock();
  for (std::uint64_t const id : GetNotificationIDSet())
    if (GetMessageTimeout(id) < now) RemoveMessage(id);
}

MessageRequest const& MessageStore::GetTheMessage(std::uint64_t id) const {
  if (auto const running = m_running.find(id); running != m_running.end()) return running->second;
  if (auto const notification = m_notifications.find(id); notification != m_notifications.end())
    return notification->second.first;
  throw NoSuchMessageRequest();
}

Instant MessageStore::GetMessageTimeout(std::uint64_t id) const {
  auto const found = m_notifications.find(id);
  if (found == m_notifications.end()) throw NoSuchMessageRequest();
  return found->second.second;
}

std::set<std::uint64_t> MessageStore::GetRunningMessageIDSet() const {
  std::set<std::uint64_t> ids;
  for (auto const& entry : m_running) ids.insert(entry.first);
  return ids;
}

std::set<std::uint64_t> MessageStore::GetNotificationIDSet() const {
  std::set<std::uint64_t> ids;
  for (auto const& entry : m_notifications) ids.insert(entry.first);
  return ids;
}

bool MessageStore::HasSameRunningMessage(MessageRequest const& request) const {
  auto const found = m_running.find(request.id);
  return found != m_running.end() && MessageBytes(found->second.title) == MessageBytes(request.title) &&
         MessageBytes(found->second.message) == MessageBytes(request.message);
}
