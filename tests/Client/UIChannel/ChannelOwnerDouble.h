#pragma once
// The owner a channel is made with in the tests: its inbound queue, which the test reads, and the
// log lines the channel wrote.

#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include "Client/UIChannel/IOChannelOwner.h"
#include "Client/UIChannel/Queues/UIMessageQueue.h"
#include "tests/Client/UIChannel/UIProcessTestSupport.h"

namespace ui_process_test_support {

class ChannelOwnerDouble : public IOChannelOwner {
 public:
  UIMessageQueue& InboundQueue() override { return inbound; }
  bool IsPowerSaveMode() override { return false; }
  void LogLine(std::string const& line) override {
    std::lock_guard<std::mutex> const hold(lock);
    lines.push_back(line);
  }
  std::vector<std::string> Lines() {
    std::lock_guard<std::mutex> const hold(lock);
    return lines;
  }
  // Waits for the next message from the UI.
  bool Next(UIMessage& message, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    return WithinLimit(limit, [&] {
      if (pending.empty()) inbound.ReadMessages(pending);
      if (pending.empty()) return false;
      message = pending.front();
      pending.pop_front();
      return true;
    });
  }

  UIMessageQueue inbound;
  UIMessageList pending;
  std::mutex lock;
  std::vector<std::string> lines;
};

}  // namespace ui_process_test_support
