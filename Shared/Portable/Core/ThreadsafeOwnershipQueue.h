#pragma once
// ThreadsafeOwnershipQueue: items handed from any thread to one consumer. Producers append one
// owned item at a time; the consumer takes every queued item at once. The mutex is held for one
// append or one swap, never while an item is handled. The event is set while items wait, so a
// consumer can wait on it.

#include <deque>
#include <memory>
#include <utility>

#include "Core/Event.h"
#include "Core/MutexGuarded.h"

template <typename T>
class ThreadsafeOwnershipQueue {
 public:
  using Items = std::deque<std::unique_ptr<T>>;

  ThreadsafeOwnershipQueue() = default;
  ThreadsafeOwnershipQueue(ThreadsafeOwnershipQueue const&) = delete;
  ThreadsafeOwnershipQueue& operator=(ThreadsafeOwnershipQueue const&) = delete;

  void PushBack(std::unique_ptr<T> item) {
    auto items = m_items.Acquire();
    items->push_back(std::move(item));
    if (items->size() == 1) m_event.SetEvent();
  }

  // Replaces the caller's items with every queued one, oldest first.
  void ReadAll(Items& into) {
    Items taken;
    {
      auto items = m_items.Acquire();
      taken.swap(*items);
      m_event.ResetEvent();
    }
    into.swap(taken);
  }

  MacintoshPlatform::Event& GetEvent() { return m_event; }

 private:
  MutexGuarded<Items> m_items;
  MacintoshPlatform::EventMaster m_event;
};
