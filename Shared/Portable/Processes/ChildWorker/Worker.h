#pragma once
// The child's side of a child worker: answers the handshake, passes request chunks to the
// request handler, sends the handler's response in chunks, and ends when told to or when it has
// been idle too long. It runs in the child program's main thread.

#include <cstdint>
#include <string>
#include <vector>

#include "Processes/ChildWorker/Errors.h"
#include "Processes/ChildWorker/PipeInterface.h"
#include "Processes/ChildWorker/RequestHandler.h"

namespace ChildWorker {

class Worker {
 public:
  enum Phase : std::int32_t { kIdle = 0, kReceivingRequest = 1, kRequestComplete = 2, kSendingResponse = 3 };

  Worker();
  explicit Worker(RequestHandler& handler);

  // Takes the descriptors it reads from and writes to (a child program passes its standard
  // input and output), announces itself and takes the parent's configuration.
  void init(FileDescriptor& input, FileDescriptor& output);
  // Serves until told to end or idle too long. End of file on the input raises NoMoreData.
  void work();

  bool StartedBecauseIdle() const { return m_startedBecauseIdle; }
  unsigned long IdleTimeout() const { return m_idleTimeout; }

 private:
  using MsgHeader = PipeInterface::MsgHeader;

  void handleRequestChunk(MsgHeader const& header);
  void handleResponseChunk();
  void receiveChildSetting(MsgHeader const& header);
  void gracefulExit();
  // Tells the parent, then raises the same error here.
  template <typename ErrorType>
  [[noreturn]] void Fail(std::string const& debugInfo,
                         SourcePlace where = SourcePlace::current());
  void SendError(char const* type, std::string const& debugInfo, SourcePlace where);
  // Runs a call into the request handler; what it throws is answered as RequestHandlerThrew.
  template <typename Call>
  void CallHandler(Call call);
  void Answer(char const* name);

  RequestHandler* m_handler = nullptr;
  std::int32_t m_phase = kIdle;
  PipeInterface m_pipe;
  unsigned long m_idleTimeout = 0;
  bool m_startedBecauseIdle = false;
  // The request chunk being received, kept between chunks so that its storage is reused.
  std::vector<unsigned char> m_chunk;
};

}  // namespace ChildWorker
