#pragma once
// The threads that plug-in handlers start from one I/O thread: a list owned by that thread,
// made on first use and ended with it, when every thread still listed is joined.

#include <cstddef>
#include <list>
#include <thread>

namespace zn {

class ThreadedHandlerList {
 public:
  ThreadedHandlerList() = default;
  ThreadedHandlerList(ThreadedHandlerList const&) = delete;
  ThreadedHandlerList& operator=(ThreadedHandlerList const&) = delete;
  ~ThreadedHandlerList() {
    for (std::thread& thread : m_threads) {
      if (thread.joinable()) thread.join();
    }
  }

  // The calling thread's list.
  static ThreadedHandlerList& ForThisThread() {
    thread_local ThreadedHandlerList list;
    return list;
  }

  // An empty slot at the end, for the thread a handler is about to start.
  std::thread& Append() {
    m_threads.emplace_back();
    return m_threads.back();
  }
  std::size_t size() const { return m_threads.size(); }

 private:
  std::list<std::thread> m_threads;
};

}  // namespace zn
