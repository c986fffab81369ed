/*
 * Answers the agent's relay queries with what a test has configured and records the requests for
 * later checks. The constructor adds two routes to the relay, whose handlers work on a State
 * shared with the test's calls under one mutex. Availability and expiry need no route of their
 * own: they are files, faults and request records of the relay's download store. A test sets
 * replies through Configure or the Mark methods before the agent asks, then reads the recorded
 * requests.
 */
#include "tests/support/Relay/RelayQueryRoutes.h"

#include <mutex>

#include "Client/Downloads/RelayQueries/Formats/DownloadMirrorUtils.h"
#include "Files/DataReader.h"
#include "tests/support/Relay/RegistrationRoutes.h"

namespace test_relay {

namespace {

std::string MirrorPath(std::uint64_t actionId, char const* name) {
  return std::string(RelayDownloads::kMirror) + "/" + std::to_string(actionId) + "/" + name;
}

std::vector<DownloadRequestTarget> Targets(std::string const& body) {
  ConstDataReader reader(ConstData(reinterpret_cast<unsigned char const*>(body.data()),
                                   reinterpret_cast<unsigned char const*>(body.data()) + body.size()));
  return ReadDownloadRequest(reader);
}

}  // namespace

// The mutex guards the settings and both records, and each handler holds it for its whole run. The
// word function is called under it and must therefore not call back into methods that lock it,
// such as Configure or DownloadRequests.
struct RelayQueryRoutes::State {
  mutable std::mutex mutex;
  RelayQuerySettings settings;
  std::vector<RecordedRequest> registration;
  std::vector<RecordedRequest> downloadRequests;

  RouteReply Registration(RecordedRequest const& request) {
    std::lock_guard const lock(mutex);
    // Recorded before the hang setting is looked at, so a test can see a query that never gets its
    // answer.
    registration.push_back(request);
    std::string type;
    // When the key is repeated the last value wins; without it the type stays empty and no
    // query-specific header is sent.
    for (auto const& [key, value] : QueryPairs(request.target))
      if (key == "RequestType") type = value;
    RouteReply reply;
    if (settings.hang) {
      reply.hang = true;
      return reply;
    }
    reply.headers.emplace_back("Content-Type", "text/plain");
    // An absent value leaves the header out, while an empty string still sends it with an empty
    // value.
    auto const add = [&reply](char const* name, std::optional<std::string> const& value) {
      if (value) reply.headers.emplace_back(name, *value);
    };
    add("x-zelnor-itclient-status", settings.status);
    if (type == "Version") add("x-corvane-site-gather-url", settings.gatherUrl);
    if (type == "GetComputerID") add("x-zelnor-itclient-getcomputerid-result", settings.computerId);
    if (type == "IsDescendant") add("x-zelnor-itclient-isdescendant-result", settings.isDescendant);
    for (auto const& header : settings.headers) reply.headers.push_back(header);
    reply.body = settings.body;
    return reply;
  }

  RouteReply DownloadRequest(RecordedRequest const& request) {
    std::lock_guard const lock(mutex);
    downloadRequests.push_back(request);
    // The status is checked first, so a raw reply is sent only when the status is 200.
    if (settings.downloadRequestStatus != 200) return RouteReply{settings.downloadRequestStatus, {}, "no", false};
    RouteReply reply;
    reply.headers.emplace_back("Content-Type", "text/plain");
    if (settings.rawReply) {
      reply.body = *settings.rawReply;
      return reply;
    }
    // The line "0" comes before the answers, which follow in the order of the request's targets; a
    // request without targets gets this line alone.
    reply.body = "0\n";
    for (DownloadRequestTarget const& target : Targets(request.body))
      reply.body += ResponseLine(target, settings.word ? settings.word(target) : std::string("Available")) + "\n";
    return reply;
  }
};

RelayQueryRoutes::RelayQueryRoutes(TestRelay& relay) : m_relay(relay), m_state(std::make_shared<State>()) {
  // The relay keeps the handlers, which may outlive this object. A weak pointer lets them answer
  // 404 once the state is gone, and the lock taken in a handler keeps the state alive until its
  // reply is made.
  std::weak_ptr<State> const weak = m_state;
  relay.AddRoute(kRegistrationPath, [weak](RecordedRequest const& request) {
    std::shared_ptr<State> const state = weak.lock();
    return state ? state->Registration(request) : RouteReply{404, {}, "gone", false};
  });
  relay.AddRoute(kDownloadRequestPath, [weak](RecordedRequest const& request) {
    std::shared_ptr<State> const state = weak.lock();
    return state ? state->DownloadRequest(request) : RouteReply{404, {}, "gone", false};
  });
}

RelayQueryRoutes::~RelayQueryRoutes() = default;

void RelayQueryRoutes::Configure(std::function<void(RelayQuerySettings&)> const& change) {
  std::lock_guard const lock(m_state->mutex);
  // The change runs under the mutex, so a handler sees all of it or nothing. It must not call a
  // method of this class that takes the mutex.
  change(m_state->settings);
}

void RelayQueryRoutes::MarkAvailable(std::uint64_t actionId, bool available) {
  std::string const path = m_relay.Downloads().AddActionFile(actionId, "0", available ? "1" : "00");
  // A default fault replaces one left by MarkNoSpace, so that the file itself is served again.
  m_relay.Downloads().SetFault(path, DownloadFault());
}

void RelayQueryRoutes::MarkNoSpace(std::uint64_t actionId) {
  std::string const path = m_relay.Downloads().AddActionFile(actionId, "0", "1");
  DownloadFault fault;
  fault.status = 507;
  m_relay.Downloads().SetFault(path, fault);
}

void RelayQueryRoutes::AcceptExpiry(std::uint64_t actionId) {
  m_relay.Downloads().AddActionFile(actionId, "expired", "");
}

std::vector<RecordedRequest> RelayQueryRoutes::Expiries(std::uint64_t actionId) const {
  return m_relay.Downloads().Requests(MirrorPath(actionId, "expired"));
}

std::vector<RecordedRequest> RelayQueryRoutes::AvailabilityChecks(std::uint64_t actionId) const {
  return m_relay.Downloads().Requests(MirrorPath(actionId, "0"));
}

std::vector<RecordedRequest> RelayQueryRoutes::RegistrationQueries() const {
  std::lock_guard const lock(m_state->mutex);
  return m_state->registration;
}

std::vector<RecordedRequest> RelayQueryRoutes::DownloadRequests() const {
  std::lock_guard const lock(m_state->mutex);
  return m_state->downloadRequests;
}

std::vector<DownloadRequestTarget> RelayQueryRoutes::LastTargets() const {
  std::lock_guard const lock(m_state->mutex);
  if (m_state->downloadRequests.empty()) return {};
  return Targets(m_state->downloadRequests.back().body);
}

// Action 12 with index 1 and the word "Available" gives
// "aid=12,index=1,hash=null,status=Available". A target with neither index nor hash has null in
// all three fields.
std::string RelayQueryRoutes::ResponseLine(DownloadRequestTarget const& target, std::string const& word) {
  if (target.IsIndexed()) {
    return "aid=" + std::to_string(*target.GetActionId()) + ",index=" + std::to_string(*target.GetIndex()) +
           ",hash=null,status=" + word;
  }
  if (target.GetHashes().empty()) return "aid=null,index=null,hash=null,status=" + word;
  OpenSSLHashValue const& hash = target.GetHashes().front();
  std::string const name = hash.GetAlgorithmName();
  return "aid=null,index=null," + (name == "sha1" ? std::string("hash") : name) + "=" + hash.AsHexString() +
         ",status=" + word;
}

}  // namespace test_relay
