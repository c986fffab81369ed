#include "tests/support/Relay/RelayDownloads.h"

#include <algorithm>
#include <stdexcept>

#include "tests/support/Relay/TestRelay.h"

namespace test_relay {

namespace {

std::string Lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  }
  return text;
}

std::string PathOf(std::string const& target) { return Lower(target.substr(0, target.find('?'))); }

DownloadReply Plain(int status, std::string body) {
  DownloadReply reply;
  reply.status = status;
  reply.body = std::move(body);
  reply.headers.emplace_back("Content-Type", "text/plain");
  return reply;
}

// "bytes=N-" with N of at most 19 digits; false for any other form.
bool RangeStart(std::string const& value, std::uint64_t& start) {
  static constexpr char kPrefix[] = "bytes=";
  if (value.compare(0, sizeof kPrefix - 1, kPrefix) != 0 || value.empty() || value.back() != '-') return false;
  std::string const digits = value.substr(sizeof kPrefix - 1, value.size() - sizeof kPrefix);
  if (digits.empty() || digits.size() > 19) return false;
  start = 0;
  for (char const c : digits) {
    if (c < '0' || c > '9') return false;
    start = start * 10 + std::uint64_t(c - '0');
  }
  return true;
}

}  // namespace

bool RelayDownloads::Handles(std::string const& method, std::string const& target) {
  std::string const path = PathOf(target);
  return method == "GET" && path.compare(0, sizeof kMirror - 1, kMirror) == 0 && path.size() > sizeof kMirror &&
         path[sizeof kMirror - 1] == '/';
}

std::string RelayDownloads::Add(std::string const& path, std::string bytes) {
  if (bytes.size() > kLargestFile) throw std::runtime_error("test relay: a mirror file is too large");
  std::string const key = Lower(path);
  std::lock_guard const lock(m_mutex);
  m_files[key] = std::make_shared<std::string const>(std::move(bytes));
  return key;
}

std::string RelayDownloads::AddActionFile(std::uint64_t actionId, std::string const& workName, std::string bytes) {
  return Add(std::string(kMirror) + "/" + std::to_string(actionId) + "/" + workName, std::move(bytes));
}

std::string RelayDownloads::AddHashFile(std::string const& algorithm, std::string const& hash, std::string bytes) {
  return Add(std::string(kMirror) + "/" + algorithm + "/" + hash, std::move(bytes));
}

void RelayDownloads::SetFault(std::string const& path, DownloadFault fault) {
  std::lock_guard const lock(m_mutex);
  m_faults[Lower(path)] = std::move(fault);
}

void RelayDownloads::ClearFaults() {
  std::lock_guard const lock(m_mutex);
  m_faults.clear();
}

DownloadReply RelayDownloads::Answer(RecordedRequest const& request) {
  std::string const path = PathOf(request.target);
  std::shared_ptr<std::string const> file;
  std::optional<DownloadFault> fault;
  {
    std::lock_guard const lock(m_mutex);
    m_requests.emplace_back(path, std::make_shared<RecordedRequest const>(request));
    auto const found = m_files.find(path);
    if (found != m_files.end()) file = found->second;
    auto const faulty = m_faults.find(path);
    if (faulty != m_faults.end() && faulty->second.times != 0) {
      fault = faulty->second;
      if (faulty->second.times > 0) --faulty->second.times;
    }
  }
  if (fault && fault->status != 0) {
    DownloadReply refused = Plain(fault->status, std::to_string(fault->status) + "\r\n");
    if (!fault->retryAfter.empty()) refused.headers.emplace_back("Retry-After", fault->retryAfter);
    return refused;
  }
  if (fault && !fault->redirectTo.empty()) {
    DownloadReply moved = Plain(302, "302 Found\r\n");
    moved.headers.emplace_back("Location", fault->redirectTo);
    return moved;
  }
  if (file == nullptr) return Plain(404, "404 Not Found\r\n");
  if (fault && fault->endless) {
    DownloadReply reply;
    reply.headers.emplace_back("Content-Type", "application/octet-stream");
    if (fault->contentRange && !fault->contentRange->empty())
      reply.headers.emplace_back("Content-Range", *fault->contentRange);
    reply.body = file->empty() ? std::string(1, '-') : *file;
    reply.endlessBytes = std::max<std::uint64_t>(fault->endlessBytes, 1);
    return reply;
  }
  DownloadReply reply;
  reply.headers.emplace_back("Content-Type", "application/octet-stream");
  std::uint64_t start = 0;
  bool const ranged = RangeStart(request.Header("range"), start) && !(fault && fault->ignoreRange);
  if (ranged && start >= file->size() && !(start == 0 && file->empty())) {
    reply = Plain(416, "416 Range Not Satisfiable\r\n");
    reply.headers.emplace_back("Content-Range", "bytes */" + std::to_string(file->size()));
    return reply;
  }
  if (ranged) {
    reply.status = 206;
    reply.body = file->substr(start);
    std::string const computed = "bytes " + std::to_string(start) + "-" +
                                 std::to_string(file->empty() ? 0 : file->size() - 1) + "/" +
                                 std::to_string(file->size());
    std::string const text = fault && fault->contentRange ? *fault->contentRange : computed;
    if (!text.empty()) reply.headers.emplace_back("Content-Range", text);
  } else {
    reply.body = *file;
  }
  if (fault) {
    reply.closeAfter = fault->closeAfter;
    reply.bytesPerSecond = fault->bytesPerSecond;
  }
  return reply;
}

std::vector<RecordedRequest> RelayDownloads::Requests(std::string const& path) const {
  std::string const key = Lower(path);
  std::vector<RecordedRequest> requests;
  std::lock_guard const lock(m_mutex);
  for (auto const& [at, request] : m_requests) {
    if (at == key) requests.push_back(*request);
  }
  return requests;
}

}  // namespace test_relay
