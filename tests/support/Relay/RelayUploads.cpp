#include "tests/support/Relay/RelayUploads.h"

#include <cstdlib>

#include "tests/support/Relay/TestRelay.h"

namespace test_relay {

namespace {

struct Query {
  std::string name;
  std::uint64_t start = 0, end = 0, size = 0;
  bool valid = false;
};

bool ParseNumber(std::string const& text, std::uint64_t& value) {
  if (text.empty() || text.size() > 19) return false;
  for (char const c : text) {
    if (c < '0' || c > '9') return false;
  }
  value = std::strtoull(text.c_str(), nullptr, 10);
  return true;
}

Query ParseQuery(std::string const& target) {
  Query query;
  std::string range;
  for (auto const& [key, value] : QueryPairs(target)) {
    if (key == "sha256") query.name = value;
    if (key == "range") range = value;
  }
  std::size_t const first = range.find(','), second = range.find(',', first == std::string::npos ? 0 : first + 1);
  if (query.name.empty() || first == std::string::npos || second == std::string::npos) return query;
  query.valid = ParseNumber(range.substr(0, first), query.start) &&
                ParseNumber(range.substr(first + 1, second - first - 1), query.end) &&
                ParseNumber(range.substr(second + 1), query.size) && query.start <= query.end && query.end < query.size &&
                query.size <= (std::uint64_t(64) << 20);
  return query;
}

UploadReply Plain(int status, std::string body) {
  UploadReply reply;
  reply.status = status;
  reply.body = std::move(body);
  reply.headers.emplace_back("Content-Type", "text/plain");
  return reply;
}

}  // namespace

std::uint64_t RelayUploads::File::Next() const {
  std::uint64_t next = 0;
  for (auto const& [start, end] : ranges) {
    if (start > next) break;
    if (end > next) next = end;
  }
  return next;
}

bool RelayUploads::Handles(std::string const& method, std::string const& target) {
  return method == "POST" && target.compare(0, target.find('?'), kProgram) == 0;
}

bool RelayUploads::TakeScript(std::string const& name, UploadScript& script) {
  auto const found = m_scripts.find(name);
  if (found == m_scripts.end() || found->second.times == 0) return false;
  if (found->second.skip > 0) {
    --found->second.skip;
    return false;
  }
  script = found->second;
  if (found->second.times > 0) --found->second.times;
  return true;
}

bool RelayUploads::CutsHalfway(std::string const& target) {
  Query const query = ParseQuery(target);
  std::lock_guard const lock(m_mutex);
  auto const found = m_scripts.find(query.name);
  if (found == m_scripts.end() || found->second.answer != UploadAnswer::CutHalfway) return false;
  UploadScript ignored;
  return TakeScript(query.name, ignored);
}

UploadReply RelayUploads::Answer(RecordedRequest const& request, std::string const& body) {
  Query const query = ParseQuery(request.target);
  if (!query.valid || body.size() != query.end - query.start + 1) return Plain(400, "bad range\r\n");
  std::function<void(std::string const&, std::uint64_t)> observer;
  {
    std::lock_guard const lock(m_mutex);
    observer = m_observer;
  }
  if (observer) observer(query.name, query.start);
  std::lock_guard const lock(m_mutex);
  UploadScript script;
  // A cut script counts its requests in CutsHalfway.
  auto const found = m_scripts.find(query.name);
  bool const cutScript = found != m_scripts.end() && found->second.answer == UploadAnswer::CutHalfway;
  bool const scripted = !cutScript && TakeScript(query.name, script);
  UploadReply reply;
  if (scripted && script.answer == UploadAnswer::Status) return Plain(script.status, "failed\r\n");
  if (scripted && script.answer == UploadAnswer::BodyOnly) {
    reply = Plain(200, script.text);
    reply.stall = script.stall;
    return reply;
  }
  if (!scripted || script.answer == UploadAnswer::Normal || script.answer == UploadAnswer::Given) {
    File& file = m_files[query.name];
    if (file.size != query.size) file = File{query.size, std::string(query.size, '\0'), {}};
    file.bytes.replace(query.start, body.size(), body);
    std::uint64_t& end = file.ranges[query.start];
    end = std::max(end, query.end + 1);
  }
  std::string result;
  if (scripted && script.answer == UploadAnswer::Given) {
    result = "Success=" + std::to_string(script.next) + "," + std::to_string(script.rate) + "," +
             std::to_string(script.chunk);
  } else if (scripted && script.answer == UploadAnswer::ResultText) {
    result = "Success=" + script.text;
  } else {
    result = "Success=" + std::to_string(m_files[query.name].Next()) + "," + std::to_string(m_rate) + "," +
             std::to_string(m_chunk);
  }
  reply = Plain(200, "");
  reply.headers.emplace_back("x-zln-upload-result", result);
  if (request.Header("transient") == "1") {
    reply.headers.emplace_back("transient-result",
                               scripted && !script.transientResult.empty() ? script.transientResult : m_transientResult);
  }
  if (scripted) reply.stall = script.stall;
  return reply;
}

void RelayUploads::Script(std::string const& name, UploadScript script) {
  std::lock_guard const lock(m_mutex);
  m_scripts[name] = std::move(script);
}

void RelayUploads::SetLimits(std::uint64_t rate, std::uint32_t chunk) {
  std::lock_guard const lock(m_mutex);
  m_rate = rate;
  m_chunk = chunk;
}

void RelayUploads::SetTransientResult(std::string const& result) {
  std::lock_guard const lock(m_mutex);
  m_transientResult = result;
}

void RelayUploads::SetObserver(std::function<void(std::string const&, std::uint64_t)> observer) {
  std::lock_guard const lock(m_mutex);
  m_observer = std::move(observer);
}

std::string RelayUploads::Held(std::string const& name) const {
  std::lock_guard const lock(m_mutex);
  auto const found = m_files.find(name);
  if (found == m_files.end()) return "";
  return found->second.bytes.substr(0, found->second.Next());
}

bool RelayUploads::Received(std::string const& name) const {
  std::lock_guard const lock(m_mutex);
  return m_files.count(name) != 0;
}

}  // namespace test_relay
