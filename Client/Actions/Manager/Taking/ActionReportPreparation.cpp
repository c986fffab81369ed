#include "Client/Actions/Manager/Manager/ActionManager.h"

void ActionManager::PrepareForReport(ClientBusyTracker& busy) {
  if (m_restartOnlyState) return;
  std::uint32_t const index = m_adviceListIndex;
  // A removal during the walk moves the saved position past the item removed.
  m_saveRelevantActionPos = m_relevantActionPos;
  m_relevantActionPos = m_relevantActionList.begin();
  DoWork(0, TimeInterval(1'000'000), busy);
  if (IsActiveAction()) DoWork(0, TimeInterval(1'000), busy);
  m_adviceListIndex = index;
  m_relevantActionPos = m_saveRelevantActionPos;
}
