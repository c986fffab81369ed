#include "Processes/ChildWorker/Manager.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "Processes/ChildWorker/ChildLaunch.h"

namespace ChildWorker {

namespace {

char const kGoodbye[] = "<bye/>";
constexpr std::size_t kGoodbyeLength = sizeof kGoodbye - 1;

// Raises the error that an "error" message from the child describes.
[[noreturn]] void RaiseChildError(PipeInterface::MsgHeader const& answer) {
  auto text = [&answer](char const* name) {
    std::string const* value = answer.Find(name);
    return value == nullptr ? std::string() : *value;
  };
  std::string const type = text("type");
  std::string const file = text("file");
  std::string const lineText = text("line");
  std::string const debugInfo = text("debugInfo");
  std::uint32_t line = 0;
  if (!stringToUint32(lineText, line)) line = 0;
  if (type == "ProtocolError") throw ProtocolError(kChild, file, line, debugInfo);
  if (type == "RequestHandlerThrew") throw RequestHandlerThrew(kChild, file, line, debugInfo);
  if (type == "BadChildSettingName") throw BadChildSettingName(kChild, file, line, debugInfo);
  if (type == "BadChildSettingValue") throw BadChildSettingValue(kChild, file, line, debugInfo);
  throw ProtocolError(kParent, ForeignErrorInfo(type, file, lineText, debugInfo));
}

}  // namespace

Manager::Manager() : m_pipe(kParent) {}

Manager::~Manager() {
  try {
    doTerminateChild(false);
  } catch (...) {
    // Ending the child without reporting: it ends by itself when it reads end of file.
  }
  reapEndedChildren();
}

template <typename Operation>
auto Manager::Guarded(Operation operation) {
  try {
    return operation();
  } catch (...) {
    disconnect();
    throw;
  }
}

void Manager::disconnect() {
  m_phase = kIdle;
  m_state = kDisconnected;
  m_pipe.close();
}

void Manager::reset() {
  m_phase = kIdle;
  m_state = kNoChild;
  if (m_childPid != -1) m_endedChildren.push_back(m_childPid);
  m_childPid = -1;
  m_pipe.close();
  m_responseChunk.clear();
  reapEndedChildren();
}

void Manager::reapEndedChildren() {
  // Nothing else collects the children of a host without a SIGCHLD reaper; a child that has
  // not ended yet is tried again at the next reset. One collected elsewhere is simply dropped.
  std::erase_if(m_endedChildren, [](pid_t pid) {
    int status = 0;
    pid_t const got = waitpid(pid, &status, WNOHANG);
    return got == pid || (got == -1 && errno == ECHILD);
  });
}

bool Manager::processExists(pid_t pid) {
  // A child that has ended but was not collected still answers signal 0; collecting it here
  // tells the two apart.
  int status = 0;
  pid_t const got = waitpid(pid, &status, WNOHANG);
  if (got == pid) {
    if (pid == m_childPid) m_childPid = -1;
    return false;
  }
  if (got == 0) return true;
  if (kill(pid, 0) == 0 || errno == EPERM) return true;
  if (errno == EINVAL) throw AssertionFailure(kParent, "signal 0 was refused as invalid");
  return false;
}

void Manager::createChild(bool previousWasIdle) {
  if (m_childPid != -1 || m_state != kNoChild) throw AssertionFailure(kParent, "a child is already recorded");
  int toChild[2];
  if (pipe2(toChild, O_CLOEXEC) != 0) throw PipeSyscallFailed(kParent, errno);
  FileDescriptor childIn(toChild[0]);
  FileDescriptor parentOut(toChild[1]);
  int fromChild[2];
  if (pipe2(fromChild, O_CLOEXEC) != 0) throw PipeSyscallFailed(kParent, errno);
  FileDescriptor parentIn(fromChild[0]);
  FileDescriptor childOut(fromChild[1]);
  m_childPid = LaunchChild(LaunchPlan{m_childPath, m_arguments, m_userName}, childIn.Get(), childOut.Get());
  childIn.Reset();
  childOut.Reset();
  m_pipe.init(parentIn, parentOut);
  Guarded([&] {
    MsgHeader answer;
    readAnswer(answer, "initSuccess");
    throwOnBadResponse(answer, "initSuccess");
    m_state = kRunning;
    MsgHeader config("config");
    config.addAttribute("wasIdle", TruthText(previousWasIdle));
    config.addAttribute("idleTimeout", std::to_string(m_childIdleTimeout).c_str());
    exchange(config, answer);
    throwOnBadResponse(answer, "gotConfig");
  });
}

void Manager::verifyChildRunning() {
  if (m_state == kNoChild) {
    createChild(false);
  } else if (m_state == kRunning) {
    if (m_childPid == -1) throw AssertionFailure(kParent, "a running child without a process id");
  } else {
    if (m_childPid != -1 && processExists(m_childPid))
      throw ChildDisconnected(kParent, ChildDisconnectedInfo(m_childPid));
    reset();
    createChild(false);
  }
}

void Manager::readAnswer(MsgHeader& answer, std::string const& requestName) {
  try {
    m_pipe.read(answer, m_responseTimeout);
  } catch (Timeout const&) {
    throw ChildUnresponsive(kParent, requestName);
  } catch (NoMoreData const&) {
    throw ChildUnresponsive(kParent, requestName);
  }
}

void Manager::writeHeader(MsgHeader const& request) {
  try {
    m_pipe.write(request);
  } catch (PipeClosed const&) {
    throw WriteSyscallFailed(kParent, EPIPE, request.Name());
  }
}

void Manager::exchange(MsgHeader const& request, MsgHeader& answer) {
  writeHeader(request);
  // Every header sent this way is answered by the child as soon as it has read it.
  m_pipe.ExpectAnswerSoon();
  readAnswer(answer, request.Name());
}

bool Manager::idleGoodbyeWaiting() {
  unsigned char goodbye[kGoodbyeLength];
  try {
    return m_pipe.doRead(kGoodbyeLength, goodbye, PipeInterface::kDontBlock, 0) == kGoodbyeLength &&
           std::memcmp(goodbye, kGoodbye, kGoodbyeLength) == 0;
  } catch (ErrorWithDebugInfo const&) {
    return false;
  }
}

bool Manager::writeUnlessIdleGone(MsgHeader const& request) {
  try {
    m_pipe.write(request);
    return true;
  } catch (PipeClosed const&) {
    if (idleGoodbyeWaiting()) return false;
    throw WriteSyscallFailed(kParent, EPIPE, request.Name());
  } catch (ShortWrite const&) {
    if (idleGoodbyeWaiting()) return false;
    throw;
  }
}

bool Manager::xchgHeadersWithIdleTimeout(MsgHeader const& request, MsgHeader& answer, bool restartAllowed) {
  if (!writeUnlessIdleGone(request)) {
    reset();
    if (!restartAllowed) return false;
    createChild(true);
    writeHeader(request);
  }
  m_pipe.ExpectAnswerSoon();
  readAnswer(answer, request.Name());
  if (answer.Name() == "bye") {
    // The child gave up just as the request was sent.
    reset();
    if (!restartAllowed) return false;
    createChild(true);
    exchange(request, answer);
  }
  return true;
}

void Manager::throwOnBadResponse(MsgHeader const& answer, char const* expected) {
  if (answer.Name() == expected) return;
  if (answer.Name() == "error") RaiseChildError(answer);
  throw ProtocolError(kParent, std::string("expected: ") + expected + " actual: " + answer.Name());
}

void Manager::sendRequestData(unsigned char const* data, unsigned long length, bool last) {
  if (m_phase >= kLastRequestChunkSent) throw Invalid(kParent, "the request is already complete");
  if (length > kMaxDataBlock) throw MsgDataTooLong(kParent, MsgDataTooLongInfo(length));
  Guarded([&] {
    verifyChildRunning();
    MsgHeader request("requestMsgChunk");
    request.addAttribute("size", std::to_string(length).c_str());
    request.addAttribute("last", TruthText(last));
    MsgHeader answer;
    if (m_phase == kIdle) {
      xchgHeadersWithIdleTimeout(request, answer, true);
    } else {
      exchange(request, answer);
    }
    throwOnBadResponse(answer, last ? "waitingForLastChunk" : "waitingForChunk");
    try {
      m_pipe.write(length, data);
    } catch (PipeClosed const&) {
      throw WriteSyscallFailed(kParent, EPIPE,
                               std::string(reinterpret_cast<char const*>(data),
                                           std::min<std::size_t>(length, kAttachedDataLimit)));
    }
    // The last chunk's answer waits for the whole evaluation; any other comes at once.
    if (!last) m_pipe.ExpectAnswerSoon();
    readAnswer(answer, "requestMsgChunk");
    throwOnBadResponse(answer, last ? "gotLastChunk" : "gotChunk");
    m_phase = last ? kLastRequestChunkSent : kRequestChunksSent;
  });
}

bool Manager::fetchResponseData() {
  if (m_state == kDisconnected) throw ChildDisconnected(kParent, ChildDisconnectedInfo(m_childPid));
  if (m_phase == kLastResponseChunkFetched) {
    if (m_responseChunk.empty()) throw Invalid(kParent, "the last response chunk was empty");
    m_phase = kIdle;
    m_responseChunk.clear();
    return false;
  }
  if (m_phase != kLastRequestChunkSent && m_phase != kResponseChunksFetched) {
    throw Invalid(kParent, "no complete request to fetch a response for");
  }
  return Guarded([&] {
    MsgHeader answer;
    exchange(MsgHeader("fetchResponse"), answer);
    throwOnBadResponse(answer, "responseReady");
    std::string const* sizeText = nullptr;
    std::string const* lastText = nullptr;
    for (auto const& [name, value] : answer.Attributes()) {
      std::string const** const slot = name == "size" ? &sizeText : name == "last" ? &lastText : nullptr;
      if (slot == nullptr || *slot != nullptr) {
        throw ProtocolError(kParent, "unexpected attribute in responseReady: " + name);
      }
      *slot = &value;
    }
    if (sizeText == nullptr || lastText == nullptr) {
      throw ProtocolError(kParent, std::string("gotSize: ") + TruthText(sizeText != nullptr) +
                                       " gotLast: " + TruthText(lastText != nullptr));
    }
    std::uint32_t size = 0;
    if (!stringToUint32(*sizeText, size)) throw ProtocolError(kParent, "size is not a number: " + *sizeText);
    if (size > kMaxDataBlock) throw MsgDataTooLong(kParent, MsgDataTooLongInfo(size));
    bool last = false;
    if (!ReadTruth(*lastText, last)) throw ProtocolError(kParent, "last is not a truth value: " + *lastText);
    m_responseChunk.resize(size);
    if (size != 0) {
      writeHeader(MsgHeader("sendResponseChunk"));
      unsigned long got = 0;
      m_pipe.ExpectAnswerSoon();
      try {
        got = m_pipe.doRead(size, m_responseChunk.data(), PipeInterface::kBlock, m_responseTimeout);
      } catch (Timeout const&) {
      }
      if (got != size) {
        throw ChildUnresponsive(kParent, "response chunk of " + std::to_string(size) + " bytes, " +
                                             std::to_string(got) + " arrived");
      }
    } else if (!last) {
      throw EmptyNonterminalResponseChunk(kParent);
    }
    m_phase = !last ? kResponseChunksFetched : size != 0 ? kLastResponseChunkFetched : kIdle;
    return size != 0;
  });
}

std::vector<unsigned char> const& Manager::peekResponseData() const {
  if (m_state == kDisconnected) throw ChildDisconnected(kParent, ChildDisconnectedInfo(m_childPid));
  if ((m_phase != kResponseChunksFetched && m_phase != kLastResponseChunkFetched) ||
      m_responseChunk.empty()) {
    throw Invalid(kParent, "no response chunk in view");
  }
  return m_responseChunk;
}

void Manager::setChildIdleTimeout(unsigned long milliseconds) {
  if (milliseconds == m_childIdleTimeout) return;
  if (m_state == kRunning) {
    if (m_phase != kIdle) throw Invalid(kParent, "a transaction is under way");
    Guarded([&] {
      MsgHeader request("set");
      request.addAttribute("name", "idleTimeout");
      request.addAttribute("value", std::to_string(milliseconds).c_str());
      MsgHeader answer;
      if (xchgHeadersWithIdleTimeout(request, answer, false)) throwOnBadResponse(answer, "setOK");
    });
  }
  m_childIdleTimeout = milliseconds;
}

void Manager::sendChildSetting(char const* name, char const* value) {
  if (m_phase != kIdle) throw Invalid(kParent, "a transaction is under way");
  Guarded([&] {
    verifyChildRunning();
    MsgHeader request("set");
    request.addAttribute("name", name);
    request.addAttribute("value", value);
    MsgHeader answer;
    if (xchgHeadersWithIdleTimeout(request, answer, false)) throwOnBadResponse(answer, "setOK");
  });
}

void Manager::terminateChild() { doTerminateChild(true); }

void Manager::doTerminateChild(bool report) {
  try {
    if (m_state == kNoChild) return;
    if (m_state == kDisconnected) {
      if (m_childPid != -1 && processExists(m_childPid)) {
        throw ChildDisconnected(kParent, ChildDisconnectedInfo(m_childPid));
      }
      reset();
      return;
    }
    Guarded([&] {
      if (!writeUnlessIdleGone(MsgHeader("die"))) return;
      unsigned char goodbye[kGoodbyeLength] = {};
      unsigned long got = 0;
      try {
        got = m_pipe.doRead(kGoodbyeLength, goodbye, PipeInterface::kBlock, m_responseTimeout);
      } catch (Timeout const&) {
      }
      if (got != kGoodbyeLength || std::memcmp(goodbye, kGoodbye, kGoodbyeLength) != 0) {
        throw ProtocolError(kParent, "expected the goodbye, got: " + std::string(goodbye, goodbye + got));
      }
    });
    reset();
  } catch (...) {
    if (report) throw;
  }
}

std::vector<unsigned char> RoundTrip(Manager& manager, unsigned char const* data, std::size_t length) {
  std::size_t offset = 0;
  do {
    std::size_t const chunk = std::min(length - offset, kMaxDataBlock);
    manager.sendRequestData(data + offset, chunk, offset + chunk == length);
    offset += chunk;
  } while (offset < length);
  std::vector<unsigned char> response;
  while (manager.fetchResponseData()) {
    std::vector<unsigned char> const& chunk = manager.peekResponseData();
    response.insert(response.end(), chunk.begin(), chunk.end());
  }
  return response;
}

}  // namespace ChildWorker
