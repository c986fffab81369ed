#pragma once
// One end of a child worker's pair of pipes: it reads message headers and raw data from one
// descriptor and writes them to the other. See MsgFraming.h for the form of a header.
//
// An endpoint belongs to one thread; only its stop notifier may be used from another thread, to
// wake a read that waits with a time-out and make it fail.

#include <poll.h>
#include <signal.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "Processes/ChildWorker/Errors.h"
#include "Processes/ChildWorker/MsgFraming.h"
#include "Processes/FileDescriptor.h"

namespace ChildWorker {

// While one exists, a write by this thread to a pipe without a reader fails with EPIPE instead
// of raising the broken-pipe signal. The signal is blocked for the calling thread alone, and
// one that the writes raised is taken back before the previous mask returns: changing the
// process-wide action would also change it under every other thread.
//
// Every message written pays for it, so the usual write costs two system calls (block, then
// restore): whether a signal is pending is asked only where the answer can matter.
class SIGPIPEIgnorer {
 public:
  SIGPIPEIgnorer();
  ~SIGPIPEIgnorer();
  SIGPIPEIgnorer(SIGPIPEIgnorer const&) = delete;
  SIGPIPEIgnorer& operator=(SIGPIPEIgnorer const&) = delete;

  // A write under it wrote less than it was given: only such a write can have raised the
  // signal, which is then looked for and taken back.
  void WriteFellShort() { m_mayHaveRaised = true; }

 private:
  sigset_t m_previousMask;
  bool m_wasPending = false;
  bool m_mayHaveRaised = false;
};

class PipeInterfaceStopNotifier {
 public:
  explicit PipeInterfaceStopNotifier(WhichProcess who);

  // Callable from any thread.
  void RequestStop();
  bool StopRequested() const { return m_stop.load(); }
  // Clears the request and drains the wake-up pipe.
  void reset();
  // Becomes readable while a stop is requested.
  int WakeDescriptor() const { return m_read.Get(); }

 private:
  WhichProcess m_who;
  std::atomic<bool> m_stop{false};
  std::atomic<bool> m_byteInPipe{false};
  FileDescriptor m_read;
  FileDescriptor m_write;
};

class PipeInterface {
 public:
  enum BlockBehavior { kBlock, kDontBlock };

  // How long a wait for an answer that is due at once (see ExpectAnswerSoon) keeps looking
  // before it sleeps. The other end of an exchange answers such a message within microseconds
  // when it is running, while putting the reader to sleep and waking it again can cost both
  // ends tens of microseconds (an idle processor of a virtual machine above all), and a reply
  // sent in pieces takes a dozen such turns. The spin must also outlast the other end's own
  // wake-up when it was asleep (the agent after an evaluation): once one end sleeps, a spin too
  // short for that misses, that end sleeps in turn, and the rest of the exchange goes on by
  // sleeps and wake-ups.
  static constexpr std::int64_t kSpinBeforeSleepNs = 80'000;
  // A look that found nothing for the whole spin (a busy machine, where the other end waits
  // for a processor) makes the next waits due soon sleep at once: one after the first miss,
  // twice as many after each further one, up to this many; each spin that finds its answer
  // halves the number again.
  static constexpr std::uint32_t kMaxSpinSkips = 256;

  class MsgHeader {
   public:
    MsgHeader() = default;
    explicit MsgHeader(char const* name) : m_name(name) {}
    MsgHeader(unsigned char const* begin, unsigned char const* end) : m_name(begin, end) {}

    void clear() {
      m_name.clear();
      m_attributes.clear();
    }
    void addAttribute(char const* name, char const* value) { m_attributes.emplace_back(name, value); }
    void addAttribute(std::string name, std::string value) {
      m_attributes.emplace_back(std::move(name), std::move(value));
    }
    void addAttribute(unsigned char const* nameBegin, unsigned char const* nameEnd,
                      unsigned char const* valueBegin, unsigned char const* valueEnd) {
      m_attributes.emplace_back(std::string(nameBegin, nameEnd), std::string(valueBegin, valueEnd));
    }

    std::string const& Name() const { return m_name; }
    void SetName(std::string name) { m_name = std::move(name); }
    std::vector<std::pair<std::string, std::string>> const& Attributes() const { return m_attributes; }
    std::vector<std::pair<std::string, std::string>>& Attributes() { return m_attributes; }
    // The value of the first attribute of that name, or null.
    std::string const* Find(char const* name) const;

    bool operator==(MsgHeader const&) const = default;

   private:
    std::string m_name;
    std::vector<std::pair<std::string, std::string>> m_attributes;
  };

  explicit PipeInterface(WhichProcess who);
  PipeInterface(WhichProcess who, FileDescriptor& readFrom, FileDescriptor& writeTo);

  // Swaps its descriptors with the given ones, empties the receive buffer and resets the stop
  // notifier.
  void init(FileDescriptor& readFrom, FileDescriptor& writeTo);
  void close();
  bool IsOpen() const { return m_readFrom.IsOpen() || m_writeTo.IsOpen(); }

  // Reads one header, waiting at most `timeoutMs` milliseconds for each piece (0: no limit).
  void read(MsgHeader& header, unsigned long timeoutMs);
  // Writes the header's text with one write call; ProtocolError when it would exceed 256
  // bytes or a name is not valid.
  void write(MsgHeader const& header);
  // Writes raw data with one write call.
  void write(unsigned long count, unsigned char const* data);
  // Reads up to `count` raw bytes, the receive buffer first; returns fewer only at end of file
  // or, when told not to block, when nothing more is there.
  unsigned long doRead(unsigned long count, unsigned char* into, BlockBehavior block,
                       unsigned long timeoutMs);

  // The next wait for input is for an answer the other end sends as soon as it has read what
  // was just written: it looks again and again for a little while before it sleeps. Nothing
  // else changes: the wait ends as it would, only sooner.
  void ExpectAnswerSoon() { m_answerSoon = true; }
  // 0 never spins.
  void SetSpinBeforeSleep(std::int64_t nanoseconds) { m_spinNs = nanoseconds; }
  // How many of the next waits sleep at once after a spin that found nothing.
  std::uint32_t SpinSkips() const { return m_spinSkips; }

  PipeInterfaceStopNotifier& StopNotifier() { return m_stopNotifier; }
  WhichProcess Which() const { return m_who; }
  void debugMsg(char const*) {}

 private:
  enum class Fill { kData, kEndOfFile, kNothing };
  // Makes sure unread bytes are in the receive buffer.
  Fill makeBufNonempty(BlockBehavior block, unsigned long timeoutMs);
  // Waits for input or a stop request; false when nothing arrived in time.
  bool WaitReadable(unsigned long timeoutMs);
  // When an answer is due soon, looks at the descriptors without sleeping until one is ready,
  // a stop is requested or the spin time has passed; the caller's own wait then finds them as
  // they are.
  void SpinIfAnswerDue(pollfd* watched, nfds_t count);
  // Waits as the caller asked; false when a caller that must not block finds nothing, Timeout
  // when a caller's time-out passes.
  bool AwaitInput(BlockBehavior block, unsigned long timeoutMs);
  // One read; 0 at end of file.
  std::size_t ReadSome(unsigned char* into, std::size_t most);
  void getHeader(unsigned long timeoutMs);
  void WriteAll(unsigned char const* data, std::size_t count);

  WhichProcess m_who;
  PipeInterfaceStopNotifier m_stopNotifier;
  FileDescriptor m_readFrom;
  FileDescriptor m_writeTo;
  unsigned char m_buffer[512];
  std::size_t m_bufferStart = 0;
  std::size_t m_bufferCount = 0;
  std::string m_headerText;
  std::int64_t m_spinNs = kSpinBeforeSleepNs;
  bool m_answerSoon = false;
  std::uint32_t m_spinSkips = 0;
  std::uint32_t m_spinBackoff = 0;
};

}  // namespace ChildWorker
