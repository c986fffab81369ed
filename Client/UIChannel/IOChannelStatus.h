#pragma once
// IOChannelStatus: how a UI start ended, or why a channel was killed. The main loop logs it with
// its numbers; the IO manager's retry rules read the try count and whether the failure came
// before the UI process was started.
//
// Reasons (detail in brackets):
//    0  the IO manager stops and kills every channel
//   11  ".toChild" socket: creation (1), bind (2), listen (3) failed, or the socket file or the
//       folder for it is missing or could not be made safe (4; 1 before the start made it)
//   12  the same for ".fromChild"
//   13  the writer thread could not be started;  14  the reader thread
//   17  the UI process could not be forked
//   18  the session's user has no account entry
//   21  the UI is disabled by the enable mode (the channel is marked disabled, not killed)
//   24  close request;  25  failure writing one message;  26  in the write loop;  27  in the read loop
//   30  reading a frame length failed or the UI closed its end (errno; 0 at end of input)
//   31  a frame announced more than 2,097,152 bytes
//   32  reading a payload failed or ended early (errno)
//   34  writing a frame length failed;  35  writing a payload failed (errno)
//   37  the UI's version differs from the agent's (the channel is marked disabled)
//   40  the UI process is gone (1) or its process id now belongs to another program (2)

#include <cstdint>

#include "Core/Exceptions/Exceptions.h"

struct IOChannelStatus {
  std::uint32_t reason = 0;
  std::uint32_t detail = 0;
  std::uint32_t tryCount = 0;
  std::uint8_t launching = 0;

  // With two retries after a failure past the launch, the third failed attempt is the final one.
  bool GetFinalTry() const { return tryCount > 1; }
};

inline constexpr std::uint32_t cMaxIOChannelRetryCount = 2;

// Thrown by the reader and writer; their loops turn it into a kill.
class IOChannelError : public DebuggableException {
 public:
  explicit IOChannelError(IOChannelStatus status) : m_status(status) {}
  IOChannelStatus const& Status() const { return m_status; }

 private:
  IOChannelStatus m_status;
};
