#pragma once
// The threads that plug-in handlers start from one I/O thread: a list owned by that thread,
// made on first use and ended with it, when every thread still listed is joined. Each thread
// is unlinked from the list on that I/O thread once it has finished its work.

#include <cstddef>
#include <list>

#include "Core/Thread.h"

namespace zn {

class ThreadedHandlerList {
 public:
  using Slot = std::list<Thread>::iterator;

  ThreadedHandlerList() = default;
  ThreadedHandlerList(ThreadedHandlerList const&) = delete;
  ThreadedHandlerList& operator=(ThreadedHandlerList const&) = delete;
  ~ThreadedHandlerList() {
    for (Thread const& thread : m_threads) {
      try {
        MacintoshPlatform::JoinThread(thread);
      } catch (...) {
      }
    }
  }

  // The calling thread's list.
  static ThreadedHandlerList& ForThisThread() {
    thread_local ThreadedHandlerList list;
    return list;
  }

  // An empty slot at the end, for the thread a handler is about to start.
  Slot Append() {
    m_threads.emplace_back();
    return std::prev(m_threads.end());
  }
  // Joins the slot's thread (nothing for an empty slot) and unlinks the slot.
  void Remove(Slot slot) {
    MacintoshPlatform::JoinThread(*slot);
    m_threads.erase(slot);
  }
  std::size_t size() const { return m_threads.size(); }

 private:
  std::list<Thread> m_threads;
};

}  // namespace zn
