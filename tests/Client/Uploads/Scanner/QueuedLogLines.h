#pragma once
// The log lines that other threads queued for the main thread, in order, as texts with "D:"
// before the debug ones; reading them empties the queue.

#include <memory>
#include <string>
#include <vector>

#include "Client/UIChannel/Queues/UIDataKinds.h"
#include "Client/UIChannel/Queues/UIDataQueue.h"

namespace zln_test {

inline std::vector<std::string> QueuedLogLines(UIDataQueue& queue) {
  std::vector<std::string> lines;
  std::unique_ptr<UIData> item;
  while (queue.ReadMessage(item)) {
    if (auto const* line = dynamic_cast<UILogData const*>(item.get())) {
      lines.push_back((line->debug ? "D:" : "") + line->message);
    }
  }
  return lines;
}

}  // namespace zln_test
