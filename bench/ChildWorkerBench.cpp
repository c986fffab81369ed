// A 10 MB request and its 10 MB echo through a child worker (manager, pipes, worker in a child
// program), beside the same bytes sent to a child process and back over two plain pipes. The
// child worker's child is this program itself, started with "--echo-child".

#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "PairedRatio.h"
#include "Processes/ChildWorker/Manager.h"
#include "Processes/ChildWorker/Worker.h"

namespace {

// Sends a 10 MB payload to a child process and back in two ways and times one against the other.
// The program plays both roles: main becomes the echoing worker when it gets the one special
// argument, and otherwise runs the benchmark, which gives the manager this program's own path. In
// the worker, the handler collects a whole request before it cuts the response into blocks. The
// reference forks a child that loops over two pipes. Each side reports the payload size only if
// the bytes came back unchanged, and 0 if they differ.
constexpr std::size_t kPayload = 10 * 1000 * 1000;

class EchoHandler : public ChildWorker::RequestHandler {
 public:
  void acceptRequestData(unsigned char const* data, unsigned long length, bool last) override {
    m_request.insert(m_request.end(), data, data + length);
    if (!last) return;
    // The test for offset 0 lets an empty request through once, so that one empty block is queued
    // for fetchResponseData. With a block limit of B, 2B + 1 bytes give three blocks, the last of
    // one byte.
    for (std::size_t offset = 0; offset < m_request.size() || offset == 0;
         offset += ChildWorker::kMaxDataBlock) {
      std::size_t const end = std::min(m_request.size(), offset + ChildWorker::kMaxDataBlock);
      m_response.emplace_back(m_request.begin() + long(offset), m_request.begin() + long(end));
      if (end == m_request.size()) break;
    }
    m_request.clear();
  }
  // Moves the next block into m_current, where it stays until the next fetch, and returns true
  // with the last one. The queue must not be empty on entry, since front() needs an element.
  bool fetchResponseData() override {
    m_current = std::move(m_response.front());
    m_response.pop_front();
    return m_response.empty();
  }
  std::vector<unsigned char> const& peekResponseData() const override { return m_current; }

 private:
  std::vector<unsigned char> m_request;
  std::deque<std::vector<unsigned char>> m_response;
  std::vector<unsigned char> m_current;
};

int RunEchoChild() {
  EchoHandler handler;
  ChildWorker::Worker worker(handler);
  FileDescriptor input(STDIN_FILENO);
  FileDescriptor output(STDOUT_FILENO);
  try {
    worker.init(input, output);
    worker.work();
  } catch (ChildWorker::Error const&) {
    return 1;
  }
  return 0;
}

std::string OwnPath() {
  char path[PATH_MAX];
  ssize_t const length = readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0) std::abort();
  return std::string(path, std::size_t(length));
}

// A pipe may deliver fewer bytes than asked for, hence the loop. End of stream and errors both
// give false.
bool ReadExactly(int fd, unsigned char* into, std::size_t count) {
  while (count > 0) {
    ssize_t const got = read(fd, into, count);
    if (got <= 0) return false;
    into += got;
    count -= std::size_t(got);
  }
  return true;
}

bool WriteExactly(int fd, unsigned char const* data, std::size_t count) {
  while (count > 0) {
    ssize_t const written = write(fd, data, count);
    if (written <= 0) return false;
    data += written;
    count -= std::size_t(written);
  }
  return true;
}

// The reference: a child that reads the whole payload from one pipe and writes it back on the
// other, as often as it is sent.
class RawEchoChild {
 public:
  RawEchoChild() {
    int down[2];
    int up[2];
    if (pipe(down) != 0 || pipe(up) != 0) std::abort();
    m_pid = fork();
    if (m_pid == 0) {
      // If the child kept this write end open, its own read would never see end of stream after
      // the parent closes the other copy.
      close(down[1]);
      close(up[0]);
      std::vector<unsigned char> buffer(kPayload);
      while (ReadExactly(down[0], buffer.data(), kPayload) && WriteExactly(up[1], buffer.data(), kPayload)) {
      }
      // Skips the exit handlers and buffered output inherited from the parent.
      _exit(0);
    }
    close(down[0]);
    close(up[1]);
    m_toChild = down[1];
    m_fromChild = up[0];
  }
  ~RawEchoChild() {
    // Closing comes before waitpid: it ends the child's read loop, without which the wait would
    // not return.
    close(m_toChild);
    close(m_fromChild);
    waitpid(m_pid, nullptr, 0);
  }
  std::int64_t RoundTrip(std::vector<unsigned char> const& payload, std::vector<unsigned char>& back) {
    // Writing everything before reading does not deadlock, because the child takes in the full
    // payload before it sends a byte.
    if (!WriteExactly(m_toChild, payload.data(), payload.size())) return 0;
    if (!ReadExactly(m_fromChild, back.data(), back.size())) return 0;
    return std::memcmp(back.data(), payload.data(), kPayload) == 0 ? std::int64_t(kPayload) : 0;
  }

 private:
  pid_t m_pid = -1;
  int m_toChild = -1;
  int m_fromChild = -1;
};

void TenMegabyteRoundTrip(benchmark::State& state) {
  std::vector<unsigned char> payload(kPayload);
  // i * 131 alone would repeat every 256 bytes; i / 997 shifts it, so byte 0 is 0 but byte 1024 is
  // 1.
  for (std::size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<unsigned char>(i * 131 + i / 997);
  std::vector<unsigned char> back(kPayload);
  ChildWorker::Manager manager;
  manager.setChildPath(OwnPath());
  manager.addOneCmdLineArg("--echo-child");
  RawEchoChild raw;
  PairedRatio::Run(
      state, std::int64_t(kPayload), std::int64_t(kPayload),
      [&] {
        std::vector<unsigned char> const response =
            ChildWorker::RoundTrip(manager, payload.data(), payload.size());
        return response == payload ? std::int64_t(kPayload) : 0;
      },
      [&] { return raw.RoundTrip(payload, back); });
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(2 * kPayload));
}

BENCHMARK(TenMegabyteRoundTrip)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  // Checked before the benchmark library starts, because the child's standard input and output
  // carry the worker's traffic.
  if (argc == 2 && std::strcmp(argv[1], "--echo-child") == 0) return RunEchoChild();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
