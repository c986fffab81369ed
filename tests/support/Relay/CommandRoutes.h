#pragma once
// The stand-in relay's command polls: a request of the registration program whose "RequestType"
// is "FetchCommands" is kept and answered with the command lines the test gave ("name: value"
// each, joined by CR LF), or with the body as given. Any other request on that path is refused
// with 404, so a program uses this or RegistrationRoutes. Test support only.

#include <memory>
#include <string>
#include <vector>

#include "tests/support/Relay/TestRelay.h"

namespace test_relay {

class CommandRoutes {
 public:
  explicit CommandRoutes(TestRelay& relay);
  ~CommandRoutes();
  CommandRoutes(CommandRoutes const&) = delete;
  CommandRoutes& operator=(CommandRoutes const&) = delete;

  // Every later poll is answered with these lines.
  void SetLines(std::vector<std::string> const& lines);
  void SetBody(std::string body);
  // Answered with the status and no body.
  void SetStatus(int status);
  std::vector<RecordedRequest> Requests() const;
  void ClearRequests();

  struct State;

 private:
  std::shared_ptr<State> m_state;
};

}  // namespace test_relay
