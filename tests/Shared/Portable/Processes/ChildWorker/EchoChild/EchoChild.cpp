// The child program of the child-worker tests. It answers a request with the same bytes, in
// chunks of the sizes they arrived in, except for a few requests that begin with "?":
//   ?wasIdle     "true" when it was started because the previous child had been idle
//   ?throw       its handler throws, with a description that holds '"' and '>'
//   ?print       it prints a line on its standard output in the middle of the protocol
//   ?exit        it ends at once, without a goodbye
//   ?emptyFirst  its response begins with an empty chunk that is not the last
//   ?ids         "uid gid groups... root:regained|refused", the ids it runs under
// Started with "--give-up-once=PATH" while PATH does not exist, it creates PATH, takes its
// configuration and answers the first request with a goodbye, as a child does whose idle time
// ran out just as the request came. Started with "--announce=SIZE", it takes one request and
// announces a response chunk of SIZE bytes (the text as given), sending at most 65,537 of them
// when asked for the chunk. Started with "-qc", as the agent starts the query tool, it answers
// every request with one answer line a chunk, "A: SIZE" (" last" added for the last chunk), so
// that a test of the tool's exchange sees how its request was cut.

#include <fcntl.h>
#include <grp.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <deque>
#include <stdexcept>
#include <string>
#include <vector>

#include "Processes/ChildWorker/Worker.h"

namespace {

class EchoHandler : public ChildWorker::RequestHandler {
 public:
  void SetWorker(ChildWorker::Worker& worker) { m_worker = &worker; }
  void AnswerChunkSizes() { m_chunkSizes = true; }

  void acceptRequestData(unsigned char const* data, unsigned long length, bool last) override {
    m_received.emplace_back(data, data + length);
    m_request.append(reinterpret_cast<char const*>(data), length);
    m_sizes += "A: " + std::to_string(length) + (last ? " last\r\n" : "\r\n");
    if (m_request == "?print") {
      static char const kLine[] = "a stray line from the child\n";
      if (write(STDOUT_FILENO, kLine, sizeof kLine - 1) < 0) _exit(2);
    }
    if (last) MakeResponse();
  }

  bool fetchResponseData() override {
    m_current = m_response.front();
    m_response.pop_front();
    return m_response.empty();
  }

  std::vector<unsigned char> const& peekResponseData() const override { return m_current; }

 private:
  void Respond(std::string const& text) { m_response.emplace_back(text.begin(), text.end()); }

  void MakeResponse() {
    std::string const request = std::move(m_request);
    std::deque<std::vector<unsigned char>> received = std::move(m_received);
    m_request.clear();
    m_received.clear();
    std::string const sizes = std::move(m_sizes);
    m_sizes.clear();
    if (m_chunkSizes) {
      Respond(sizes);
    } else if (request == "?wasIdle") {
      Respond(m_worker->StartedBecauseIdle() ? "true" : "false");
    } else if (request == "?throw") {
      throw std::runtime_error("asked to throw \"quoted\" > text");
    } else if (request == "?exit") {
      _exit(0);
    } else if (request == "?emptyFirst") {
      Respond("");
      Respond("x");
    } else if (request == "?ids") {
      std::string ids = std::to_string(getuid()) + " " + std::to_string(getgid());
      gid_t groups[256];
      int const count = getgroups(256, groups);
      for (int i = 0; i < count; ++i) {
        ids += ' ';
        ids += std::to_string(groups[i]);
      }
      ids += setuid(0) == 0 ? " root:regained" : " root:refused";
      Respond(ids);
    } else {
      m_response = std::move(received);
    }
  }

  ChildWorker::Worker* m_worker = nullptr;
  bool m_chunkSizes = false;
  std::string m_sizes;
  std::string m_request;
  std::deque<std::vector<unsigned char>> m_received;
  std::deque<std::vector<unsigned char>> m_response;
  std::vector<unsigned char> m_current;
};

// The goodbye without a worker: a worker says it only after its idle time.
void GiveUpAtTheFirstRequest() {
  FileDescriptor input(STDIN_FILENO);
  FileDescriptor output(STDOUT_FILENO);
  ChildWorker::PipeInterface pipe(ChildWorker::kChild, input, output);
  ChildWorker::PipeInterface::MsgHeader header;
  pipe.write(ChildWorker::PipeInterface::MsgHeader("initSuccess"));
  pipe.read(header, 0);
  pipe.write(ChildWorker::PipeInterface::MsgHeader("gotConfig"));
  pipe.read(header, 0);
  pipe.write(ChildWorker::PipeInterface::MsgHeader("bye"));
}

// A response chunk of any announced size, as no worker would announce it.
void AnnounceAResponseOf(char const* size) {
  using Header = ChildWorker::PipeInterface::MsgHeader;
  FileDescriptor input(STDIN_FILENO);
  FileDescriptor output(STDOUT_FILENO);
  ChildWorker::PipeInterface pipe(ChildWorker::kChild, input, output);
  Header header;
  pipe.write(Header("initSuccess"));
  pipe.read(header, 0);
  pipe.write(Header("gotConfig"));
  pipe.read(header, 0);
  std::string const* const requestSize = header.Find("size");
  std::vector<unsigned char> request(requestSize == nullptr ? 0 : std::stoul(*requestSize));
  pipe.write(Header("waitingForLastChunk"));
  pipe.doRead(request.size(), request.data(), ChildWorker::PipeInterface::kBlock, 0);
  pipe.write(Header("gotLastChunk"));
  pipe.read(header, 0);
  Header ready("responseReady");
  ready.addAttribute("size", size);
  ready.addAttribute("last", "true");
  pipe.write(ready);
  pipe.read(header, 0);
  if (header.Name() == "sendResponseChunk") {
    std::vector<unsigned char> const chunk(65537, 'z');
    pipe.write(chunk.size(), chunk.data());
  }
  pipe.read(header, 0);
}

}  // namespace

int main(int argc, char** argv) {
  char const kAnnounce[] = "--announce=";
  if (argc == 2 && std::strncmp(argv[1], kAnnounce, sizeof kAnnounce - 1) == 0) {
    try {
      AnnounceAResponseOf(argv[1] + sizeof kAnnounce - 1);
    } catch (ChildWorker::Error const&) {
      // The parent let go of the pipes.
    }
    return 0;
  }
  char const kGiveUp[] = "--give-up-once=";
  if (argc == 2 && std::strncmp(argv[1], kGiveUp, sizeof kGiveUp - 1) == 0) {
    int const marker = open(argv[1] + sizeof kGiveUp - 1, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (marker != -1) {
      close(marker);
      GiveUpAtTheFirstRequest();
      return 0;
    }
  }
  EchoHandler handler;
  ChildWorker::Worker worker(handler);
  handler.SetWorker(worker);
  if (argc == 2 && std::strcmp(argv[1], "-qc") == 0) handler.AnswerChunkSizes();
  FileDescriptor input(STDIN_FILENO);
  FileDescriptor output(STDOUT_FILENO);
  try {
    worker.init(input, output);
    worker.work();
    return 0;
  } catch (ChildWorker::NoMoreData const&) {
    return 0;  // the parent let go of the pipes
  } catch (ChildWorker::ErrorWithDebugInfo const& error) {
    std::fprintf(stderr, "echo child: %s\n", error.toString().c_str());
  } catch (ChildWorker::Error const&) {
    std::fprintf(stderr, "echo child: a pipe failed\n");
  }
  return 1;
}
