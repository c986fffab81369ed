#include "Core/ThreadGroup.h"

#include <algorithm>

#include "Core/AutoThread.h"

ThreadGroup::~ThreadGroup() {
  try {
    AbandonThreads();
  } catch (MacintoshPlatform::ThreadError const&) {
  }
}

void ThreadGroup::CreateThread(AutoPtr<Work> work) {
  SharingPtr<Work> shared(work);
  AutoThread thread = AutoThread::Seize(MacintoshPlatform::CreateThread(shared));
  // Should the list fail to grow, `thread` joins the new thread as the failure unwinds.
  m_threads.emplace_back(thread.Get(), shared);
  thread.Release();
}

void ThreadGroup::ReapFinishedThreads() {
  auto const finished = [](std::pair<Thread, SharingPtr<Work>> const& pair) {
    return MacintoshPlatform::TryJoinThread(pair.first);
  };
  m_threads.erase(std::remove_if(m_threads.begin(), m_threads.end(), finished), m_threads.end());
}

std::size_t ThreadGroup::NumberOfActiveThreads() {
  ReapFinishedThreads();
  return m_threads.size();
}

void ThreadGroup::JoinAll() {
  for (auto& pair : m_threads) AutoThread::Seize(std::exchange(pair.first, Thread()));
  m_threads.clear();
}

void ThreadGroup::AbandonThreads() {
  // Each thread holds its own share of its work, so releasing the group's shares is safe.
  for (auto& pair : m_threads) MacintoshPlatform::DetachThread(pair.first);
  m_threads.clear();
}
