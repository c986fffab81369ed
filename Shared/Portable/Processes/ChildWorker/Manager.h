#pragma once
// The parent's side of a child worker: starts the child program with pipes on its standard
// input and output, keeps it between requests, sends each request in chunks and fetches the
// response in chunks, restarts a child that ended because it was idle, and ends the child.
//
// Usual order: sendRequestData for every chunk (the last with true), then fetchResponseData
// and peekResponseData while fetchResponseData returns true. Any failure leaves the manager
// disconnected; its owner calls reset() and the next request starts a new child.
// A manager is used from one thread.

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Processes/ChildWorker/PipeInterface.h"

namespace ChildWorker {

class Manager {
 public:
  enum Phase : std::int32_t {
    kIdle = 0,
    kRequestChunksSent = 1,
    kLastRequestChunkSent = 2,
    kResponseChunksFetched = 3,
    kLastResponseChunkFetched = 4
  };
  enum ChildState : std::int32_t { kNoChild = 0, kRunning = 1, kDisconnected = 2 };

  Manager();
  ~Manager();
  Manager(Manager const&) = delete;
  Manager& operator=(Manager const&) = delete;

  void setChildPath(std::string path) { m_childPath = std::move(path); }
  void setUserName(std::string userName) { m_userName = std::move(userName); }
  void setResponseTimeout(unsigned long milliseconds) { m_responseTimeout = milliseconds; }
  void addOneCmdLineArg(char const* argument) { m_arguments.emplace_back(argument); }

  void sendRequestData(unsigned char const* data, unsigned long length, bool last);
  // True when the response chunk now holds data.
  bool fetchResponseData();
  std::vector<unsigned char> const& peekResponseData() const;
  void setChildIdleTimeout(unsigned long milliseconds);
  void sendChildSetting(char const* name, char const* value);
  // Ends the child and reports failures.
  void terminateChild();
  void reset();

  // Another thread may request a stop through it, to fail a wait for the child at once.
  PipeInterfaceStopNotifier& StopNotifier() { return m_pipe.StopNotifier(); }

  std::int32_t TransactionPhase() const { return m_phase; }
  std::int32_t State() const { return m_state; }
  pid_t ChildPid() const { return m_childPid; }
  unsigned long ChildIdleTimeout() const { return m_childIdleTimeout; }
  unsigned long ResponseTimeout() const { return m_responseTimeout; }

 private:
  using MsgHeader = PipeInterface::MsgHeader;

  // Runs one operation that talks to the child; any failure disconnects.
  template <typename Operation>
  auto Guarded(Operation operation);
  void disconnect();

  void createChild(bool previousWasIdle);
  void verifyChildRunning();
  bool processExists(pid_t pid);
  // Tries once more to collect the children that have been let go.
  void reapEndedChildren();
  // The idle-restart exchange; false when the child had ended and restarting was not allowed.
  bool xchgHeadersWithIdleTimeout(MsgHeader const& request, MsgHeader& answer, bool restartAllowed);
  bool idleGoodbyeWaiting();
  // Writes the header; false when the write found the child gone and its idle goodbye waiting.
  bool writeUnlessIdleGone(MsgHeader const& request);
  void readAnswer(MsgHeader& answer, std::string const& requestName);
  // A closed pipe becomes WriteSyscallFailed.
  void writeHeader(MsgHeader const& request);
  void exchange(MsgHeader const& request, MsgHeader& answer);
  void throwOnBadResponse(MsgHeader const& answer, char const* expected);
  void doTerminateChild(bool report);

  std::int32_t m_phase = kIdle;
  std::int32_t m_state = kNoChild;
  pid_t m_childPid = -1;
  PipeInterface m_pipe;
  unsigned long m_responseTimeout = 120000;
  unsigned long m_childIdleTimeout = 60000;
  std::string m_userName;
  std::string m_childPath;
  std::vector<std::string> m_arguments;
  std::vector<unsigned char> m_responseChunk;
  std::vector<pid_t> m_endedChildren;
};

// Sends a whole request in chunks of at most 65,536 bytes, then collects the whole response.
std::vector<unsigned char> RoundTrip(Manager& manager, unsigned char const* data, std::size_t length);

}  // namespace ChildWorker
