#pragma once
// The production poster of reports: a POST of the report file to the report URL with the
// report content type, the agent's client credentials installed for the exchange, the reply
// body discarded and its status header captured.

#include "Client/Reports/ReportManager/ReportManagerPorts.h"

class AuthenticationHandler;

class ReportRelayPoster : public ReportPoster {
 public:
  explicit ReportRelayPoster(AuthenticationHandler& handler) : m_handler(handler) {}
  // The poster of another kind of report, such as a query's.
  ReportRelayPoster(AuthenticationHandler& handler, char const* contentType)
      : m_handler(handler), m_contentType(contentType) {}
  std::string ReportUrl() override;
  ReportPostOutcome Post(std::string const& url, std::string const& bodyPath,
                         std::function<bool()> const& cancel) override;

 private:
  AuthenticationHandler& m_handler;
  char const* m_contentType = nullptr;
};
