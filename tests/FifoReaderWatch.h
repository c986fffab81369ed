#pragma once
// A FIFO that tells whether anything opened it for reading, for tests of code that must not
// open what it is pointed at (a link to a device, a FIFO). Such code opens and closes at once, so
// the open itself must leave a trace: the watch keeps a thread blocked in opening the FIFO for
// writing, which the system releases only when a reader opens it. Opened() then interrupts that
// open with a signal: the open succeeds when a reader came first, and fails with EINTR when none
// did, whatever the timing of the two threads.
//
//   zln_test::FifoReaderWatch watch(folder + "/fifo");
//   ... the code under test, given a link to folder + "/fifo" ...
//   EXPECT_FALSE(watch.Opened());

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>

namespace zln_test {

class FifoReaderWatch {
 public:
  // Makes the FIFO at the path and returns once the writer waits in its open.
  explicit FifoReaderWatch(std::string path) : m_path(std::move(path)) {
    if (::mkfifo(m_path.c_str(), 0600) != 0) throw std::runtime_error("mkfifo " + m_path);
    struct sigaction interrupt {};
    interrupt.sa_handler = [](int) {};
    sigemptyset(&interrupt.sa_mask);
    interrupt.sa_flags = 0;  // no SA_RESTART: the signal ends the writer's open with EINTR
    ::sigaction(kSignal, &interrupt, &m_previous);
    m_writer = std::thread([this] {
      m_writerId.store(::syscall(SYS_gettid));
      int const descriptor = ::open(m_path.c_str(), O_WRONLY | O_CLOEXEC);
      m_result.store(descriptor >= 0 ? 1 : -1);
      if (descriptor >= 0) ::close(descriptor);
    });
    m_handle = m_writer.native_handle();
    if (!AwaitWriterBlocked()) {
      Finish();
      throw std::runtime_error("the writer of " + m_path + " never waited in its open");
    }
  }
  FifoReaderWatch(FifoReaderWatch const&) = delete;
  FifoReaderWatch& operator=(FifoReaderWatch const&) = delete;
  ~FifoReaderWatch() { Finish(); }

  // Whether a reader opened the FIFO since the watch was made. Ends the watch.
  bool Opened() {
    Finish();
    return m_result.load() == 1;
  }

 private:
  static constexpr int kSignal = SIGUSR2;
  static constexpr auto kBound = std::chrono::seconds(5);

  // Whether the writer sleeps inside its open (the system's record of the thread's call names
  // openat), within the bound.
  bool AwaitWriterBlocked() const {
    auto const deadline = std::chrono::steady_clock::now() + kBound;
    while (std::chrono::steady_clock::now() < deadline) {
      long const id = m_writerId.load();
      if (id != 0) {
        std::ifstream record("/proc/self/task/" + std::to_string(id) + "/syscall");
        std::string call;
        if (record >> call && call == std::to_string(SYS_openat)) return true;
      }
      if (m_result.load() != 0) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  }

  // Interrupts the writer until it has left its open (a signal sent just before it entered the
  // call would be lost), then joins it; as a last resort a reader of our own releases it.
  void Finish() {
    if (!m_writer.joinable()) return;
    auto const deadline = std::chrono::steady_clock::now() + kBound;
    while (m_result.load() == 0 && std::chrono::steady_clock::now() < deadline) {
      ::pthread_kill(m_handle, kSignal);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (m_result.load() == 0) {
      int const reader = ::open(m_path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
      m_writer.join();
      if (reader >= 0) ::close(reader);
      m_result.store(-1);
    } else {
      m_writer.join();
    }
    ::sigaction(kSignal, &m_previous, nullptr);
  }

  std::string m_path;
  struct sigaction m_previous {};
  std::thread m_writer;
  pthread_t m_handle{};
  std::atomic<long> m_writerId{0};
  // 0 while the writer waits, 1 when its open succeeded, -1 when it failed.
  std::atomic<int> m_result{0};
};

}  // namespace zln_test
