#pragma once
// ThreadsafeOwnershipQueue: a queue of owned elements between one producer thread and one
// consumer. Its event is set while the queue holds something, so a consumer can wait for the
// first element instead of polling.

#include <deque>
#include <memory>
#include <mutex>

#include "Core/Event.h"

template <typename T>
class ThreadsafeOwnershipQueue {
 public:
  void Push(std::unique_ptr<T> element) {
    std::lock_guard<std::mutex> const hold(m_mutex);
    bool const wasEmpty = m_elements.empty();
    m_elements.push_back(std::move(element));
    if (wasEmpty) m_event.SetEvent();
  }
  // The oldest element, or null when none waits. Emptying the queue gives its storage back.
  std::unique_ptr<T> Pop() {
    std::lock_guard<std::mutex> const hold(m_mutex);
    if (m_elements.empty()) return nullptr;
    std::unique_ptr<T> first = std::move(m_elements.front());
    m_elements.pop_front();
    if (m_elements.empty()) {
      std::deque<std::unique_ptr<T>>().swap(m_elements);
      m_event.ResetEvent();
    }
    return first;
  }
  bool IsEmpty() {
    std::lock_guard<std::mutex> const hold(m_mutex);
    return m_elements.empty();
  }
  void Clear() {
    std::lock_guard<std::mutex> const hold(m_mutex);
    std::deque<std::unique_ptr<T>>().swap(m_elements);
    m_event.ResetEvent();
  }
  MacintoshPlatform::Event& NotEmptyEvent() { return m_event; }

 private:
  std::mutex m_mutex;
  std::deque<std::unique_ptr<T>> m_elements;
  MacintoshPlatform::EventMaster m_event;
};
