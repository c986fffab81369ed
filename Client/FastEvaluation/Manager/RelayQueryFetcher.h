#pragma once
// The production fetch of a query: a GET of the relay's query content into the file, the status
// header captured. It runs on the fast-query manager's thread: the handler carries the proxy
// settings and the client credentials the main thread gave it (FastEvaluationManager's relay
// handler).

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
