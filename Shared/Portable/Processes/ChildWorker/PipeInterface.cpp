#include "Processes/ChildWorker/PipeInterface.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <ctime>
#include <utility>

namespace ChildWorker {

namespace {

std::string Attached(unsigned char const* data, std::size_t count) {
  return std::string(reinterpret_cast<char const*>(data), std::min(count, kAttachedDataLimit));
}

}  // namespace

SIGPIPEIgnorer::SIGPIPEIgnorer() {
  sigset_t pipeOnly;
  sigemptyset(&pipeOnly);
  sigaddset(&pipeOnly, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipeOnly, &m_previousMask);
  // A signal this thread did not block cannot be pending for it: it would have been delivered
  // already. Only one blocked before can be waiting, and that one is not ours to take.
  if (sigismember(&m_previousMask, SIGPIPE) == 1) {
    sigset_t pending;
    sigpending(&pending);
    m_wasPending = sigismember(&pending, SIGPIPE) == 1;
  }
}

SIGPIPEIgnorer::~SIGPIPEIgnorer() {
  if (m_mayHaveRaised && !m_wasPending) {
    sigset_t pending;
    sigpending(&pending);
    if (sigismember(&pending, SIGPIPE) == 1) {
      sigset_t pipeOnly;
      sigemptyset(&pipeOnly);
      sigaddset(&pipeOnly, SIGPIPE);
      timespec const noWait{0, 0};
      while (sigtimedwait(&pipeOnly, nullptr, &noWait) == -1 && errno == EINTR) {
      }
    }
  }
  pthread_sigmask(SIG_SETMASK, &m_previousMask, nullptr);
}

PipeInterfaceStopNotifier::PipeInterfaceStopNotifier(WhichProcess who) : m_who(who) {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) throw PipeSyscallFailed(who, errno);
  m_read.Reset(ends[0]);
  m_write.Reset(ends[1]);
}

void PipeInterfaceStopNotifier::RequestStop() {
  m_stop.store(true);
  if (m_byteInPipe.exchange(true)) return;
  unsigned char const zero = 0;
  ssize_t written;
  do {
    written = ::write(m_write.Get(), &zero, 1);
  } while (written == -1 && errno == EINTR);
  if (written == -1 && errno != EAGAIN) throw WriteSyscallFailed(m_who, errno);
}

void PipeInterfaceStopNotifier::reset() {
  m_stop.store(false);
  unsigned char drain[16];
  for (;;) {
    ssize_t const got = ::read(m_read.Get(), drain, sizeof drain);
    if (got > 0) continue;
    if (got == -1 && errno == EINTR) continue;
    if (got == -1 && errno != EAGAIN) throw ReadSyscallFailed(m_who, errno);
    break;
  }
  m_byteInPipe.store(false);
  // A stop requested while the pipe was drained found the byte still counted and wrote none.
  if (m_stop.load()) RequestStop();
}

std::string const* PipeInterface::MsgHeader::Find(char const* name) const {
  for (auto const& [key, value] : m_attributes) {
    if (key == name) return &value;
  }
  return nullptr;
}

PipeInterface::PipeInterface(WhichProcess who) : m_who(who), m_stopNotifier(who) {}

PipeInterface::PipeInterface(WhichProcess who, FileDescriptor& readFrom, FileDescriptor& writeTo)
    : PipeInterface(who) {
  m_readFrom.Swap(readFrom);
  m_writeTo.Swap(writeTo);
}

void PipeInterface::init(FileDescriptor& readFrom, FileDescriptor& writeTo) {
  m_readFrom.Swap(readFrom);
  m_writeTo.Swap(writeTo);
  m_bufferStart = m_bufferCount = 0;
  m_stopNotifier.reset();
}

void PipeInterface::close() {
  m_readFrom.Reset();
  m_writeTo.Reset();
  m_bufferStart = m_bufferCount = 0;
}

bool PipeInterface::WaitReadable(unsigned long timeoutMs) {
  using Clock = std::chrono::steady_clock;
  Clock::time_point const deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  pollfd watched[2] = {{m_readFrom.Get(), POLLIN, 0}, {m_stopNotifier.WakeDescriptor(), POLLIN, 0}};
  // A look without waiting has nothing to spin for.
  if (timeoutMs != 0) SpinIfAnswerDue(watched, 2);
  for (;;) {
    auto const left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    int const wait = int(std::clamp<long long>(left, 0, INT_MAX));
    int const ready = poll(watched, 2, wait);
    if (ready == -1 && errno == EINTR) continue;
    if (m_stopNotifier.StopRequested()) throw SelectSyscallFailed(m_who, ECANCELED);
    if (ready == -1) throw SelectSyscallFailed(m_who, errno);
    if (ready == 0) {
      // poll may wake a little early; the wait ends only once the whole time-out has passed.
      if (Clock::now() < deadline) continue;
      return false;
    }
    if (ready > 2) throw AssertionFailure(m_who, "poll reported more descriptors than it watched");
    return true;
  }
}

void PipeInterface::SpinIfAnswerDue(pollfd* watched, nfds_t count) {
  bool const due = std::exchange(m_answerSoon, false);
  if (!due || m_spinNs <= 0) return;
  if (m_spinSkips != 0) {
    --m_spinSkips;
    return;
  }
  timespec start{};
  ::clock_gettime(CLOCK_MONOTONIC, &start);
  for (;;) {
    // Readable, or an error or interruption that the caller's wait meets again.
    if (::poll(watched, count, 0) != 0 || m_stopNotifier.StopRequested()) {
      // One find does not yet make a machine quiet again: the back-off shrinks step by step.
      m_spinBackoff /= 2;
      return;
    }
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    std::int64_t const spent =
        (std::int64_t{now.tv_sec} - start.tv_sec) * 1'000'000'000 + (now.tv_nsec - start.tv_nsec);
    if (spent >= m_spinNs) break;
    // The answer may have to come from a process waiting for this very processor.
    ::sched_yield();
  }
  m_spinBackoff = std::clamp<std::uint32_t>(m_spinBackoff * 2, 1, kMaxSpinSkips);
  m_spinSkips = m_spinBackoff;
}

bool PipeInterface::AwaitInput(BlockBehavior block, unsigned long timeoutMs) {
  if (block == kBlock && timeoutMs == 0) {
    // The read itself waits without limit, as before; a spin only puts it off while the
    // answer is likely to come at once.
    pollfd watched{m_readFrom.Get(), POLLIN, 0};
    SpinIfAnswerDue(&watched, 1);
    return true;
  }
  if (WaitReadable(block == kDontBlock ? 0 : timeoutMs)) return true;
  if (block == kDontBlock) return false;
  throw Timeout();
}

std::size_t PipeInterface::ReadSome(unsigned char* into, std::size_t most) {
  ssize_t got;
  do {
    got = ::read(m_readFrom.Get(), into, most);
  } while (got == -1 && errno == EINTR);
  if (got == -1) throw ReadSyscallFailed(m_who, errno);
  return std::size_t(got);
}

PipeInterface::Fill PipeInterface::makeBufNonempty(BlockBehavior block, unsigned long timeoutMs) {
  if (m_bufferCount != 0) return Fill::kData;
  if (!AwaitInput(block, timeoutMs)) return Fill::kNothing;
  std::size_t const got = ReadSome(m_buffer, sizeof m_buffer);
  if (got == 0) return Fill::kEndOfFile;
  m_bufferStart = 0;
  m_bufferCount = got;
  return Fill::kData;
}

unsigned long PipeInterface::doRead(unsigned long count, unsigned char* into, BlockBehavior block,
                                    unsigned long timeoutMs) {
  unsigned long done = 0;
  while (done < count) {
    if (m_bufferCount == 0 && count - done >= sizeof m_buffer) {
      // A large block skips the receive buffer: copying it through 512 bytes at a time would
      // cost a system call per 512 bytes.
      if (!AwaitInput(block, timeoutMs)) break;
      std::size_t const got = ReadSome(into + done, count - done);
      if (got == 0) break;
      done += got;
      continue;
    }
    if (makeBufNonempty(block, timeoutMs) != Fill::kData) break;
    std::size_t const n = std::min<std::size_t>(m_bufferCount, count - done);
    std::memcpy(into + done, m_buffer + m_bufferStart, n);
    m_bufferStart += n;
    m_bufferCount -= n;
    done += n;
  }
  m_answerSoon = false;
  return done;
}

void PipeInterface::getHeader(unsigned long timeoutMs) {
  m_headerText.clear();
  if (makeBufNonempty(kBlock, timeoutMs) == Fill::kEndOfFile) throw NoMoreData(m_who);
  if (m_buffer[m_bufferStart] != '<') {
    throw ProtocolError(m_who, m_buffer + m_bufferStart, m_buffer + m_bufferStart + m_bufferCount);
  }
  ++m_bufferStart;
  --m_bufferCount;
  // Everything between "<" and ">" must leave room for both.
  std::size_t const longestText = kMaxHeaderLength - 2;
  for (;;) {
    if (makeBufNonempty(kBlock, timeoutMs) == Fill::kEndOfFile) {
      throw ProtocolError(m_who, "end of file inside a header: <" + m_headerText);
    }
    unsigned char const* const begin = m_buffer + m_bufferStart;
    unsigned char const* const end = begin + m_bufferCount;
    unsigned char const* const close = std::find(begin, end, '>');
    m_headerText.append(begin, close);
    m_bufferStart += std::size_t(close - begin);
    m_bufferCount -= std::size_t(close - begin);
    if (m_headerText.size() > longestText) throw ProtocolError(m_who, "header too long: <" + m_headerText);
    if (close != end) {
      ++m_bufferStart;
      --m_bufferCount;
      break;
    }
  }
  if (m_headerText.empty() || m_headerText.back() != '/') {
    throw ProtocolError(m_who, "header not closed by \"/>\": <" + m_headerText + ">");
  }
  m_headerText.pop_back();
}

void PipeInterface::read(MsgHeader& header, unsigned long timeoutMs) {
  getHeader(timeoutMs);
  // An answer found already read needed no wait; the next read's wait is its own.
  m_answerSoon = false;
  ParsedHeader parsed;
  if (!ParseHeaderText(m_headerText.data(), m_headerText.data() + m_headerText.size(), parsed)) {
    throw ProtocolError(m_who, "malformed header: <" + m_headerText + "/>");
  }
  header.clear();
  header.SetName(std::move(parsed.name));
  header.Attributes() = std::move(parsed.attributes);
}

void PipeInterface::write(MsgHeader const& header) {
  char text[kMaxHeaderLength];
  HeaderWriter writer(text, sizeof text);
  writer.Begin(header.Name().data(), header.Name().size());
  for (auto const& [name, value] : header.Attributes())
    writer.Attribute(name.data(), name.size(), value.data(), value.size());
  std::size_t const length = writer.Finish();
  if (length == 0) {
    throw ProtocolError(
        m_who,
        std::string(writer.BadName() ? "invalid name in header " : "header too long: ") + header.Name());
  }
  WriteAll(reinterpret_cast<unsigned char const*>(text), length);
}

void PipeInterface::write(unsigned long count, unsigned char const* data) { WriteAll(data, count); }

void PipeInterface::WriteAll(unsigned char const* data, std::size_t count) {
  if (count == 0) return;
  SIGPIPEIgnorer ignorer;
  ssize_t written;
  do {
    written = ::write(m_writeTo.Get(), data, count);
  } while (written == -1 && errno == EINTR);
  if (written == -1 || std::size_t(written) != count) ignorer.WriteFellShort();
  if (written == -1) {
    if (errno == EPIPE) throw PipeClosed();
    throw WriteSyscallFailed(m_who, errno, Attached(data, count));
  }
  if (std::size_t(written) != count)
    throw ShortWrite(m_who, ShortWriteInfo(count, std::size_t(written), data));
}

}  // namespace ChildWorker
