#include "tests/support/Relay/CommandRoutes.h"

#include <mutex>

#include "tests/support/Relay/RegistrationRoutes.h"

namespace test_relay {

struct CommandRoutes::State {
  mutable std::mutex mutex;
  std::string body;
  int status = 200;
  std::vector<RecordedRequest> requests;

  RouteReply Answer(RecordedRequest const& request) {
    bool fetch = false;
    for (auto const& [key, value] : QueryPairs(request.target)) {
      if (key == "RequestType") fetch = value == "FetchCommands";
    }
    if (!fetch) return RouteReply{404, {}, "not a command poll", false};
    std::lock_guard const lock(mutex);
    requests.push_back(request);
    if (status != 200) return RouteReply{status, {}, "", false};
    return RouteReply{200, {{"Content-Type", "text/plain"}}, body, false};
  }
};

CommandRoutes::CommandRoutes(TestRelay& relay) : m_state(std::make_shared<State>()) {
  std::weak_ptr<State> const weak = m_state;
  relay.AddRoute(kRegistrationPath, [weak](RecordedRequest const& request) {
    std::shared_ptr<State> const state = weak.lock();
    if (!state) return RouteReply{404, {}, "gone", false};
    return state->Answer(request);
  });
}

CommandRoutes::~CommandRoutes() = default;

void CommandRoutes::SetLines(std::vector<std::string> const& lines) {
  std::string body;
  for (std::string const& line : lines) body += line + "\r\n";
  SetBody(std::move(body));
}

void CommandRoutes::SetBody(std::string body) {
  std::lock_guard const lock(m_state->mutex);
  m_state->body = std::move(body);
  m_state->status = 200;
}

void CommandRoutes::SetStatus(int status) {
  std::lock_guard const lock(m_state->mutex);
  m_state->status = status;
}

std::vector<RecordedRequest> CommandRoutes::Requests() const {
  std::lock_guard const lock(m_state->mutex);
  return m_state->requests;
}

void CommandRoutes::ClearRequests() {
  std::lock_guard const lock(m_state->mutex);
  m_state->requests.clear();
}

}  // namespace test_relay
