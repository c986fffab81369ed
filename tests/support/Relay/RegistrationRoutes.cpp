#include "tests/support/Relay/RegistrationRoutes.h"

#include <mutex>

namespace test_relay {

struct RegistrationRoutes::State {
  mutable std::mutex mutex;
  RegistrationRouteSettings settings;
  std::uint64_t nextId = 0;
  std::vector<RecordedRequest> requests;

  RouteReply Answer(RecordedRequest const& request) {
    std::lock_guard const lock(mutex);
    requests.push_back(request);
    RouteReply reply;
    if (settings.hang) {
      reply.hang = true;
      return reply;
    }
    std::uint64_t id = 0;
    for (auto const& [key, value] : QueryPairs(request.target)) {
      if (key == "Body") id = std::strtoull(value.c_str(), nullptr, 10);
    }
    if (id == 0) id = settings.firstComputerId + nextId++;
    std::string computerId = settings.computerIdHeader;
    if (computerId.empty()) {
      computerId = std::to_string(id) + ",0," + std::to_string(settings.listenPort);
    } else if (std::size_t const at = computerId.find("{id}"); at != std::string::npos) {
      computerId.replace(at, 4, std::to_string(id));
    }
    reply.headers.emplace_back("Content-Type", "text/plain");
    reply.headers.emplace_back("x-zelnor-itclient-computerid", computerId);
    reply.headers.emplace_back("x-zelnor-clientregister-version", settings.serverVersion);
    reply.headers.emplace_back("x-zelnor-clientregister-status", settings.status);
    reply.headers.emplace_back("x-zelnor-server", settings.server);
    reply.headers.emplace_back("x-zelnor-localrelay-version", settings.relayVersion);
    reply.headers.emplace_back("x-zelnor-itclient-relay-chain",
                               settings.relayNumber == 0
                                   ? std::string("s:1(server)")
                                   : "s:1(server) - r:" + std::to_string(settings.relayNumber) + "(relay)");
    if (!settings.date.empty()) reply.headers.emplace_back("Date", settings.date);
    for (auto const& header : settings.headers) reply.headers.push_back(header);
    reply.body = settings.body;
    return reply;
  }
};

RegistrationRoutes::RegistrationRoutes(TestRelay& relay) : m_state(std::make_shared<State>()) {
  std::weak_ptr<State> const weak = m_state;
  relay.AddRoute(kRegistrationPath, [weak](RecordedRequest const& request) {
    std::shared_ptr<State> const state = weak.lock();
    if (!state) return RouteReply{404, {}, "gone", false};
    return state->Answer(request);
  });
}

RegistrationRoutes::~RegistrationRoutes() = default;

void RegistrationRoutes::Configure(std::function<void(RegistrationRouteSettings&)> const& change) {
  std::lock_guard const lock(m_state->mutex);
  change(m_state->settings);
}

void RegistrationRoutes::Reset() {
  std::lock_guard const lock(m_state->mutex);
  m_state->settings = RegistrationRouteSettings();
  m_state->nextId = 0;
}

std::vector<RecordedRequest> RegistrationRoutes::Requests() const {
  std::lock_guard const lock(m_state->mutex);
  return m_state->requests;
}

void RegistrationRoutes::ClearRequests() {
  std::lock_guard const lock(m_state->mutex);
  m_state->requests.clear();
}

std::vector<std::pair<std::string, std::string>> RegistrationRoutes::QueryPairs(std::string const& target) {
  return test_relay::QueryPairs(target);
}

}  // namespace test_relay
