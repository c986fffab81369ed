#pragma once
// The stand-in relay's registration program ("/cgi-bin/znenterprise/clientregister.exe"): it
// keeps each request, assigns a computer id to a request whose "Body" is 0 (the next of a
// counter) and answers with the registration reply headers: the computer id with the listen
// port and optional bookkeeping fields, the versions, a status word, the server's id and name,
// the relay chain "s:1(server)" or "s:1(server) - r:{n}(relay)", an optional "date", and a body
// with or without an error marker. It can also hold the connection silent. Test support only.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/Relay/TestRelay.h"

namespace test_relay {

inline constexpr char kRegistrationPath[] = "/cgi-bin/znenterprise/clientregister.exe";

struct RegistrationRouteSettings {
  // The first id assigned; later ones count up.
  std::uint64_t firstComputerId = 100;
  // Sent instead of "{id},0,{port}" when set; "{id}" in it is replaced by the id.
  std::string computerIdHeader;
  std::uint16_t listenPort = 52311;
  std::string status;
  std::string body = "Registered";
  std::string date;
  // 0 sends the chain of the server alone.
  unsigned relayNumber = 0;
  std::string serverVersion = "11.0.7.61";
  std::string relayVersion = "11.0.7.61";
  std::string server = "1;stand-in server";
  // More reply headers, as given.
  std::vector<std::pair<std::string, std::string>> headers;
  // Nothing answered until the relay stops.
  bool hang = false;
};

class RegistrationRoutes {
 public:
  explicit RegistrationRoutes(TestRelay& relay);
  ~RegistrationRoutes();
  RegistrationRoutes(RegistrationRoutes const&) = delete;
  RegistrationRoutes& operator=(RegistrationRoutes const&) = delete;

  void Configure(std::function<void(RegistrationRouteSettings&)> const& change);
  // Back to the defaults; the id counter starts again.
  void Reset();
  // Every registration request taken, in order.
  std::vector<RecordedRequest> Requests() const;
  void ClearRequests();

  // The query pairs of a request target, in their order, values as sent.
  static std::vector<std::pair<std::string, std::string>> QueryPairs(std::string const& target);

  struct State;

 private:
  std::shared_ptr<State> m_state;
};

}  // namespace test_relay
