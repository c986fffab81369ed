#include "tests/support/Relay/ReportRoutes.h"

namespace test_relay {

struct ReportRoutes::State {
  mutable std::mutex mutex;
  ReportFault fault = ReportFault::None;
  std::vector<RecordedRequest> posts;

  RouteReply Answer(RecordedRequest const& request) {
    ReportFault current;
    {
      std::lock_guard const lock(mutex);
      if (request.method == "POST") posts.push_back(request);
      current = fault;
    }
    RouteReply reply;
    reply.body = "report received";
    switch (current) {
      case ReportFault::None: reply.headers.emplace_back("x-zelnor-itclient-status", "1"); break;
      case ReportFault::NoStatusHeader: break;
      case ReportFault::StatusZero: reply.headers.emplace_back("x-zelnor-itclient-status", "0"); break;
      case ReportFault::ServerError: reply.status = 500; break;
      case ReportFault::Stall: reply.hang = true; break;
    }
    return reply;
  }
};

ReportRoutes::ReportRoutes(TestRelay& relay, std::string const& path) : m_state(std::make_shared<State>()) {
  std::weak_ptr<State> const state = m_state;
  relay.AddRoute(path, [state](RecordedRequest const& request) {
    std::shared_ptr<State> const held = state.lock();
    if (!held) return RouteReply{404, {}, "no such route", false};
    return held->Answer(request);
  });
}

ReportRoutes::~ReportRoutes() = default;

void ReportRoutes::SetFault(ReportFault fault) {
  std::lock_guard const lock(m_state->mutex);
  m_state->fault = fault;
}

std::vector<RecordedRequest> ReportRoutes::Posts() const {
  std::lock_guard const lock(m_state->mutex);
  return m_state->posts;
}

}  // namespace test_relay
