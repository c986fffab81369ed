#include "Client/FastEvaluation/Manager/FastEvaluationLog.h"

#include <memory>

#include "Client/UIChannel/Queues/UIDataKinds.h"
#include "Client/UIChannel/Queues/UIDataQueue.h"

void FastEvaluationLog::LogMessage(std::string const& text) {
  std::unique_ptr<UIData> item = std::make_unique<UILogData>(text, false);
  m_queue.WriteMessage(item);
}

void FastEvaluationLog::LogDebugMessage(std::string const& text) {
  std::unique_ptr<UIData> item = std::make_unique<UILogData>(text, true);
  m_queue.WriteMessage(item);
}
