#pragma once
// The production poster of reports: a POST of the report file to the report URL with the
// report content type, the agent's client credentials installed for the exchange, the reply
// body discarded and its status header captured.

#include "Client/Reports/ReportManager/ReportManagerPorts.h"

class AuthenticationHandler;

class ReportRelayPoster : public ReportPoster {
 public:
  // Where the client credentials of a post come from: the agent's, read for each post on the
  // main thread, or those the handler carries (a worker thread's, given by the main thread).
  enum class Credentials { Agent, Handler };

  explicit ReportRelayPoster(AuthenticationHandler& handler) : m_handler(handler) {}
  // The poster of another kind of report, such as a query's.
  ReportRelayPoster(AuthenticationHandler& handler, char const* contentType,
                    Credentials credentials = Credentials::Agent)
      : m_handler(handler), m_contentType(contentType), m_credentials(credentials) {}
  std::string ReportUrl() override;
  ReportPostOutcome Post(std::string const& url, std::string const& bodyPath,
                         std::function<bool()> const& cancel) override;

 private:
  AuthenticationHandler& m_handler;
  char const* m_contentType = nullptr;
  Credentials m_credentials = Credentials::Agent;
};
