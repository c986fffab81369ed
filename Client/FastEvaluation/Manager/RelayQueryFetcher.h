#pragma once
// The production fetch of a query: a GET of the relay's query content into the file, with the
// agent's client credentials installed for the exchange and the status header captured.

#include "Client/FastEvaluation/Manager/FastEvaluationPorts.h"

class AuthenticationHandler;

class RelayQueryFetcher : public QueryFetchPort {
 public:
  explicit RelayQueryFetcher(AuthenticationHandler& handler) : m_handler(handler) {}
  QueryFetchOutcome Fetch(std::string const& url, std::string const& destination, std::size_t maximumBytes,
                          std::function<bool()> const& stop) override;

 private:
  AuthenticationHandler& m_handler;
};
