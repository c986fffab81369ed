#include "Core/PortableThread.h"

#include <cstdio>

#include "Core/Interruption.h"
#include "Core/Thread.h"
#include "Core/ThreadExit.h"
#include "Crypto/Base/ThreadCryptoState.h"

std::uint32_t PortableThread::cMinStackSize = 0x80000;

namespace {

// Handed to the thread, which frees it.
struct PortableThreadRecord {
  PortableThread::Function function;
  void* argument;
  PortableThread* thread;
};

void RunSwallowing(PortableThread::Function function, void* argument) {
  try {
    function(argument);
  } catch (...) {
    // The thread has no one to report to; the work is expected to handle its own failures.
  }
}

extern "C" void* WaitForCompletion_c(void* record) {
  PortableThread::WaitForCompletion(record);
  return nullptr;
}

extern "C" void* WaitForAbandon_c(void* record) {
  PortableThread::WaitForAbandon(record);
  return nullptr;
}

void ReportStartFailure(char const* call, int error) {
  char cause[120];
  MacintoshPlatform::DescribeErrorNumber(error, cause, sizeof cause);
  std::fprintf(stderr, "Unable to %s (%s)\n", call, cause);
}

}  // namespace

PortableThread::PortableThread(Function function, void* argument, bool selfDeleting)
    : m_function(function), m_argument(argument), m_selfDeleting(selfDeleting) {}

bool PortableThread::Start() {
  if (!m_startPending) return true;
  m_startPending = false;
  pthread_attr_t attributes;
  char const* failedCall = nullptr;
  int result = MacintoshPlatform::PrepareThreadAttributes(attributes, true, cMinStackSize, &failedCall);
  if (result != 0) {
    ReportStartFailure(failedCall, result);
    return false;
  }
  bool const selfDeleting = m_selfDeleting;
  auto* const record = new PortableThreadRecord{m_function, m_argument, this};
  pthread_t identity{};
  result =
      ::pthread_create(&identity, &attributes, selfDeleting ? WaitForCompletion_c : WaitForAbandon_c, record);
  ::pthread_attr_destroy(&attributes);
  if (result != 0) {
    delete record;
    ReportStartFailure("pthread_create", result);
    return false;
  }
  // A self-deleting object may already be gone: its thread frees it when the function returns.
  if (!selfDeleting) m_thread = identity;
  return true;
}

bool PortableThread::RunPortableThread(Function function, void* argument) {
  if (function == nullptr) return false;
  auto* const thread = new PortableThread(function, argument, true);
  if (thread->Start()) return true;  // the thread owns it from here on
  delete thread;
  return false;
}

PortableThread* PortableThread::CreatePortableThread(Function function, void* argument) {
  if (function == nullptr) return nullptr;
  auto* const thread = new PortableThread(function, argument, false);
  if (thread->Start()) return thread;
  delete thread;
  return nullptr;
}

PortableThread* PortableThread::CreatePortableThreadSuspended(Function function, void* argument) {
  if (function == nullptr) return nullptr;
  return new PortableThread(function, argument, false);
}

namespace {

// The two modes differ only in what follows the function: a waiting-mode thread frees the object
// only once its creator has let go of it.
void RunThreadRecord(void* argument, bool waitForAbandon) {
  auto* const record = static_cast<PortableThreadRecord*>(argument);
  if (record == nullptr) return;
  if (record->thread == nullptr) {
    delete record;
    return;
  }
  RunSwallowing(record->function, record->argument);
  // Once it is complete the process may end before this thread does: what OpenSSL holds for it
  // is released first.
  ReleaseThreadCryptoState();
  if (waitForAbandon) {
    record->thread->Complete();
    while (!record->thread->IsAbandoned()) MilliSecondSleep(PortableThread::kAbandonPollMilliseconds);
  }
  delete record->thread;
  delete record;
  DoThreadExitRoutines();
}

}  // namespace

void PortableThread::WaitForCompletion(void* record) { RunThreadRecord(record, false); }

void PortableThread::WaitForAbandon(void* record) { RunThreadRecord(record, true); }

namespace {

struct LaunchRecord {
  void (*function)(void*);
  void* argument;
};

void LaunchThreadHelper(void* argument) {
  auto* const record = static_cast<LaunchRecord*>(argument);
  RunSwallowing(record->function, record->argument);
  delete record;
}

}  // namespace

void LaunchThread(void (*function)(void*), void* argument) {
  auto* const record = new LaunchRecord{function, argument};
  if (!PortableThread::RunPortableThread(LaunchThreadHelper, record)) {
    delete record;
    throw ThreadPoolError();
  }
}
