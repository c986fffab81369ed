#include "Client/UIChannel/Queues/UIDataQueue.h"

#include "Client/UIChannel/Queues/UIDataKinds.h"

namespace {

// Commands the relay repeats while it waits for the agent to act: one waiting copy is enough.
bool IsDuplicate(UICommandData const& queued, UICommandData const& candidate) {
  switch (candidate.commandID) {
    case 2:   // GatherAction
    case 13:  // GatherActionMV
    // One waiting refresh gathers every site whatever version its copies name: a flood of
    // refreshes that differ only in their numbers costs one.
    case 4:   // ForceRefresh
    case 14:  // ForceRefreshMV
      return true;
    case 9:   // GatherHash
    case 16:  // GatherHashMV
      return queued.argument2 == candidate.argument2;
    case 30:
    case 31:
      return queued.argumentBytes == candidate.argumentBytes;
    default:
      return queued.argument1 == candidate.argument1 && queued.argument2 == candidate.argument2;
  }
}

}  // namespace

bool UIDataFiFoQueue::IsUniqueCommand(UIData const& item) const {
  if (item.Type() != KindNumber(UIDataKind::CommandData) || IsEmpty()) return true;
  auto const* command = dynamic_cast<UICommandData const*>(&item);
  if (command == nullptr) return true;
  std::size_t commands = 0;
  for (std::unique_ptr<UIData> const& waiting : ItemsInOrder()) {
    if (waiting->Type() != KindNumber(UIDataKind::CommandData)) continue;
    ++commands;
    auto const* queued = dynamic_cast<UICommandData const*>(waiting.get());
    if (queued == nullptr || queued->commandID != command->commandID) continue;
    if (IsDuplicate(*queued, *command)) return false;
  }
  // Commands that all differ still wait in a bounded number: what a flood sends beyond it is
  // dropped, and the main loop never owes more than this much work.
  return commands < kMaxWaitingCommands;
}

void UIDataQueue::WriteMessage(std::unique_ptr<UIData>& item) {
  if (!item) return;
  AccessLocker const hold(m_lock);
  if (!m_items.IsUniqueCommand(*item)) return;
  m_items.Append(std::move(item));
  m_pending.store(true, std::memory_order_relaxed);
}

bool UIDataQueue::ReadMessage(std::unique_ptr<UIData>& item) {
  AccessLocker const hold(m_lock);
  if (m_items.IsEmpty()) return false;
  item = m_items.TakeFirst();
  m_pending.store(!m_items.IsEmpty(), std::memory_order_relaxed);
  return true;
}

void UIDataQueue::ReadMessages(UIDataList& items) {
  AccessLocker const hold(m_lock);
  m_items.Swap(items);
  m_pending.store(!m_items.IsEmpty(), std::memory_order_relaxed);
}

bool UIDataQueue::IsPendingMessage() {
  AccessLocker const hold(m_lock);
  return !m_items.IsEmpty();
}

void UIDataQueue::SetWakeFromDeepSleepCommand(bool wake) {
  m_wakeFromDeepSleep.store(wake, std::memory_order_relaxed);
  if (wake)
    m_deepSleepEvent.SetEvent();
  else
    m_deepSleepEvent.ResetEvent();
}
