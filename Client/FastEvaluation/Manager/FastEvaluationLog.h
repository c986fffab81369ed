#pragma once
// The log of the query manager's thread: each line goes as one log item (kind 22, the time, the
// text, the debug flag) on the queue on which the main loop receives the IO manager's items, and
// the main thread writes it to the client log.

#include <string>

#include "Client/FastEvaluation/YoqExchange/YoqExchange.h"

class UIDataQueue;

class FastEvaluationLog : public YoqExchangeLog {
 public:
  explicit FastEvaluationLog(UIDataQueue& queue) : m_queue(queue) {}
  void LogMessage(std::string const& text);
  void LogDebugMessage(std::string const& text) override;

 private:
  UIDataQueue& m_queue;
};
