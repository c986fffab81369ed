#pragma once
// ThreadGroup: joinable threads that share one owner, each with the work it runs. The group is
// not locked: one owner thread uses it.

#include <utility>
#include <vector>

#include "Core/AutoPtr.h"
#include "Core/Thread.h"

class ThreadGroup {
 public:
  using Work = Callable<void (*)()>;

  ThreadGroup() = default;
  ThreadGroup(ThreadGroup const&) = delete;
  ThreadGroup& operator=(ThreadGroup const&) = delete;
  // Threads still in the group are abandoned, not joined: the group's owner decides when to wait.
  ~ThreadGroup();

  // Takes the work and starts a thread for it at the end of the list. Throws
  // MacintoshPlatform::ThreadError when the thread cannot start.
  void CreateThread(AutoPtr<Work> work);
  // Removes every thread that has finished (joining it), keeping the others in their order.
  void ReapFinishedThreads();
  std::size_t NumberOfActiveThreads();
  std::size_t NumberOfThreads() const { return m_threads.size(); }
  // Joins every thread in list order, then empties the list.
  void JoinAll();
  // Empties the list without waiting. The threads go on with their work, which they keep alive
  // until they end, and release their resources themselves.
  void AbandonThreads();

  // The threads in list order, for inspection.
  Thread const& ThreadAt(std::size_t index) const { return m_threads[index].first; }

 private:
  std::vector<std::pair<Thread, SharingPtr<Work>>> m_threads;
};
