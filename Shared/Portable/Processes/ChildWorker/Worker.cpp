#include "Processes/ChildWorker/Worker.h"

#include <cstring>
#include <exception>
#include <new>
#include <vector>

namespace ChildWorker {

namespace {}  // namespace

Worker::Worker() : m_pipe(kChild) {}

Worker::Worker(RequestHandler& handler) : m_handler(&handler), m_pipe(kChild) {}

void Worker::Answer(char const* name) { m_pipe.write(MsgHeader(name)); }

void Worker::SendError(char const* type, std::string const& debugInfo, SourcePlace where) {
  // Built here rather than as a MsgHeader: a long description is cut to what fits in a header.
  std::string const line = std::to_string(where.line());
  char const* const file = SourceFileName(where.file_name());
  char text[kMaxHeaderLength];
  HeaderWriter writer(text, sizeof text);
  writer.Begin("error", 5);
  writer.Attribute("type", 4, type, std::strlen(type));
  writer.Attribute("file", 4, file, std::strlen(file));
  writer.Attribute("line", 4, line.data(), line.size());
  writer.TruncatedAttribute("debugInfo", 9, debugInfo.data(), debugInfo.size());
  std::size_t const length = writer.Finish();
  if (length != 0) m_pipe.write(length, reinterpret_cast<unsigned char const*>(text));
}

template <typename ErrorType>
void Worker::Fail(std::string const& debugInfo, SourcePlace where) {
  ErrorType error(kChild, debugInfo, where);
  SendError(error.TypeName().c_str(), debugInfo, where);
  throw error;
}

template <typename Call>
void Worker::CallHandler(Call call) {
  std::string description;
  try {
    call();
    return;
  } catch (std::bad_alloc const&) {
    throw;
  } catch (ErrorWithDebugInfo const& error) {
    description = error.toString();
  } catch (std::exception const& error) {
    description = error.what();
  } catch (...) {
    description = "unknown exception";
  }
  Fail<RequestHandlerThrew>(description);
}

void Worker::init(FileDescriptor& input, FileDescriptor& output) {
  m_pipe.init(input, output);
  Answer("initSuccess");
  MsgHeader config;
  m_pipe.read(config, 0);
  if (config.Name() != "config") Fail<ProtocolError>("expected: config actual: " + config.Name());
  std::string const* wasIdle = config.Find("wasIdle");
  std::string const* idleTimeout = config.Find("idleTimeout");
  if (wasIdle == nullptr || idleTimeout == nullptr) {
    Fail<ProtocolError>(std::string("gotWasIdle: ") + TruthText(wasIdle != nullptr) +
                        " gotIdleTimeout: " + TruthText(idleTimeout != nullptr));
  }
  if (config.Attributes().size() != 2) Fail<ProtocolError>("config takes wasIdle and idleTimeout only");
  bool startedBecauseIdle = false;
  if (!ReadTruth(*wasIdle, startedBecauseIdle))
    Fail<ProtocolError>("wasIdle is not a truth value: " + *wasIdle);
  std::uint32_t timeout = 0;
  if (!stringToUint32(*idleTimeout, timeout))
    Fail<ProtocolError>("idleTimeout is not a number: " + *idleTimeout);
  m_startedBecauseIdle = startedBecauseIdle;
  m_idleTimeout = timeout;
  Answer("gotConfig");
}

void Worker::work() {
  m_phase = kIdle;
  MsgHeader header;
  try {
    // A child started because the previous one was idle waits for its first request without
    // limit: the request that restarted it is on its way.
    m_pipe.read(header, m_startedBecauseIdle ? 0 : m_idleTimeout);
    for (;;) {
      if (header.Name() == "die") break;
      if (m_phase == kRequestComplete || m_phase == kSendingResponse) {
        if (header.Name() != "fetchResponse")
          Fail<ProtocolError>("expected: fetchResponse actual: " + header.Name());
        handleResponseChunk();
      } else if (m_phase == kIdle && header.Name() == "set") {
        receiveChildSetting(header);
      } else {
        handleRequestChunk(header);
      }
      // Within an exchange the agent sends its next message as soon as it has read ours.
      if (m_phase != kIdle) m_pipe.ExpectAnswerSoon();
      m_pipe.read(header, m_phase != kIdle ? 0 : m_idleTimeout);
    }
  } catch (Timeout const&) {
  }
  gracefulExit();
}

void Worker::gracefulExit() {
  if (m_handler != nullptr) m_handler->aboutToExit();
  Answer("bye");
}

void Worker::handleRequestChunk(MsgHeader const& header) {
  if (header.Name() != "requestMsgChunk")
    Fail<ProtocolError>("expected: requestMsgChunk actual: " + header.Name());
  std::string const* sizeText = header.Find("size");
  std::string const* lastText = header.Find("last");
  if (sizeText == nullptr || lastText == nullptr || header.Attributes().size() != 2) {
    Fail<ProtocolError>(std::string("requestMsgChunk takes size and last: gotSize: ") +
                        TruthText(sizeText != nullptr) + " gotLast: " + TruthText(lastText != nullptr));
  }
  std::uint32_t size = 0;
  if (!stringToUint32(*sizeText, size) || size > kMaxDataBlock)
    Fail<ProtocolError>("bad chunk size: " + *sizeText);
  bool last = false;
  if (!ReadTruth(*lastText, last)) Fail<ProtocolError>("last is not a truth value: " + *lastText);
  Answer(last ? "waitingForLastChunk" : "waitingForChunk");
  m_chunk.resize(size);
  m_pipe.ExpectAnswerSoon();
  if (m_pipe.doRead(size, m_chunk.data(), PipeInterface::kBlock, 0) != size) {
    throw NoMoreData(kChild, "end of file inside a request chunk");
  }
  CallHandler([&] {
    if (m_handler == nullptr) throw AssertionFailure(kChild, "no request handler");
    m_handler->acceptRequestData(m_chunk.data(), size, last);
  });
  Answer(last ? "gotLastChunk" : "gotChunk");
  m_phase = last ? kRequestComplete : kReceivingRequest;
}

void Worker::handleResponseChunk() {
  bool last = false;
  std::vector<unsigned char> const* chunk = nullptr;
  CallHandler([&] {
    if (m_handler == nullptr) throw AssertionFailure(kChild, "no request handler");
    last = m_handler->fetchResponseData();
    chunk = &m_handler->peekResponseData();
  });
  if (chunk->size() > kMaxDataBlock) Fail<MsgDataTooLong>(MsgDataTooLongInfo(chunk->size()));
  MsgHeader ready("responseReady");
  ready.addAttribute("size", std::to_string(chunk->size()).c_str());
  ready.addAttribute("last", TruthText(last));
  m_pipe.write(ready);
  if (!chunk->empty()) {
    MsgHeader next;
    m_pipe.ExpectAnswerSoon();
    m_pipe.read(next, 0);
    if (next.Name() != "sendResponseChunk")
      Fail<ProtocolError>("expected: sendResponseChunk actual: " + next.Name());
    m_pipe.write(chunk->size(), chunk->data());
  }
  m_phase = last ? kIdle : kSendingResponse;
}

void Worker::receiveChildSetting(MsgHeader const& header) {
  std::string const* name = header.Find("name");
  std::string const* value = header.Find("value");
  if (name == nullptr || value == nullptr || header.Attributes().size() != 2) {
    Fail<ProtocolError>(std::string("gotName: ") + TruthText(name != nullptr) +
                        " gotValue: " + TruthText(value != nullptr));
  }
  if (*name != "idleTimeout") Fail<BadChildSettingName>(*name);
  std::uint32_t timeout = 0;
  if (!stringToUint32(*value, timeout)) Fail<BadChildSettingValue>(*value);
  m_idleTimeout = timeout;
  Answer("setOK");
}

}  // namespace ChildWorker
