#pragma once
// The stand-in relay's answers to the agent's relay queries: the registration program's identity
// and lineage questions ("RequestType=Version", "GetComputerID", "IsDescendant&ComputerID=")
// answered with the header values the test sets, the whole-action availability file
// "{mirror}/{id}/0" (one byte when the action is there, two when not, 507 when the relay has no
// room), the expiry notice "{mirror}/{id}/expired", and "POST /DownloadRequest", read with the
// agent's own list reader and answered per target with the status words the test chooses.
// The registration program's path is taken over: a test uses these routes or the registration
// routes, not both. Test support only.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Client/Downloads/RelayQueries/Formats/DownloadRequestTarget.h"
#include "tests/support/Relay/TestRelay.h"

namespace test_relay {

inline constexpr char kDownloadRequestPath[] = "/DownloadRequest";

struct RelayQuerySettings {
  // The registration program's reply headers; an absent value is not sent.
  std::optional<std::string> status = "1";
  std::optional<std::string> gatherUrl;
  std::optional<std::string> computerId;
  std::optional<std::string> isDescendant;
  // Further reply headers, as given.
  std::vector<std::pair<std::string, std::string>> headers;
  // The registration program's reply body.
  std::string body = "ok";
  // The registration program holds the connection silent until the relay stops.
  bool hang = false;

  // The download request's HTTP status; any but 200 is answered with a short text body.
  int downloadRequestStatus = 200;
  // The status word of each target asked for; empty: "Available" for every one.
  std::function<std::string(DownloadRequestTarget const&)> word;
  // Sent as the reply instead of the answers when set.
  std::optional<std::string> rawReply;
};

class RelayQueryRoutes {
 public:
  explicit RelayQueryRoutes(TestRelay& relay);
  ~RelayQueryRoutes();
  RelayQueryRoutes(RelayQueryRoutes const&) = delete;
  RelayQueryRoutes& operator=(RelayQueryRoutes const&) = delete;

  void Configure(std::function<void(RelayQuerySettings&)> const& change);

  // "{mirror}/{id}/0" answers one byte when available, two bytes when not.
  void MarkAvailable(std::uint64_t actionId, bool available);
  // "{mirror}/{id}/0" answers 507.
  void MarkNoSpace(std::uint64_t actionId);
  // "{mirror}/{id}/expired" answers 200 from now on (404 before).
  void AcceptExpiry(std::uint64_t actionId);
  // The GETs that reached "{mirror}/{id}/expired" and "{mirror}/{id}/0".
  std::vector<RecordedRequest> Expiries(std::uint64_t actionId) const;
  std::vector<RecordedRequest> AvailabilityChecks(std::uint64_t actionId) const;

  // Every request to the registration program and to the download request, in order.
  std::vector<RecordedRequest> RegistrationQueries() const;
  std::vector<RecordedRequest> DownloadRequests() const;
  // The targets of the last download request, read as the relay reads them.
  std::vector<DownloadRequestTarget> LastTargets() const;

  // The answer line of a target as the relay writes it: action id and index for an indexed
  // target, the first hash (under "hash" for sha1, else its algorithm's name) otherwise.
  static std::string ResponseLine(DownloadRequestTarget const& target, std::string const& word);

  struct State;

 private:
  TestRelay& m_relay;
  std::shared_ptr<State> m_state;
};

}  // namespace test_relay
