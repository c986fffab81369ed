#pragma once
// The main loop's queue to the IO manager, read by a test: a stand-in IO manager is made through
// the factory so that the test reaches the queues, and what the code under test writes with
// WriteToIOMan is taken from there. Also records the arguments UIMainInitialize was given.

#include <memory>
#include <optional>
#include <vector>

#include "Client/UIChannel/Queues/UIMainInterface.h"

namespace zln_test {

class UIQueueTap {
 public:
  UIQueueTap() {
    Current() = this;
    SetIOManagerFactory([](IOManQueues const& queues, UIMainArguments const& arguments) -> std::unique_ptr<IOManagerPort> {
      Current()->m_toIOMan = &queues.uiMainToIOMan;
      Current()->arguments = arguments;
      return std::make_unique<Manager>();
    });
  }
  UIQueueTap(UIQueueTap const&) = delete;
  UIQueueTap& operator=(UIQueueTap const&) = delete;
  ~UIQueueTap() {
    TerminateUI();
    SetIOManagerFactory(nullptr);
    Current() = nullptr;
  }

  // Makes the stand-in IO manager unless the code under test made it already.
  void Connect() {
    if (m_toIOMan == nullptr) UIMainInitialize(UIMainArguments{});
  }
  // Every item written since the last call, in order.
  UIDataList Take() {
    Connect();
    UIDataList items;
    m_toIOMan->ReadMessages(items);
    return items;
  }

  std::optional<UIMainArguments> arguments;

 private:
  struct Manager : IOManagerPort {
    std::uint32_t LocalLoginCount() override { return 0; }
    std::uint32_t RemoteLoginCount() override { return 0; }
    bool AnyMainDialogVisible() override { return false; }
    void SetUseLocale(bool) override {}
    bool GetUseLocale() override { return false; }
    bool ThreadFinished() override { return true; }
  };
  static UIQueueTap*& Current() {
    static UIQueueTap* current = nullptr;
    return current;
  }

  UIDataQueue* m_toIOMan = nullptr;
};

}  // namespace zln_test
