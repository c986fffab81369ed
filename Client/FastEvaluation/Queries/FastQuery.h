#pragma once
// One on-demand query as the query manager carries it from the fetched message to its report:
// who issued it, the applicability relevances and questions it asks, and the answers found.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// The results of one expression: each pair is (is error, text), the text already
// percent-encoded for the report.
struct QuestionAnswer {
  std::vector<std::pair<bool, std::string>> results;

  void AddAnswer(bool isError, std::string text) { results.emplace_back(isError, std::move(text)); }
};

struct FastQuery {
  enum ClientState : std::uint32_t { evaluatingApplicability = 0, evaluatingQuestions = 1, done = 2 };

  std::uint32_t id = 0;
  std::string issuerName;
  // "1" when the issuer is a master operator.
  std::string issuerIsMasterOperator;
  std::vector<std::string> applicabilityRelevances;
  std::vector<std::string> questions;
  std::vector<QuestionAnswer> answers;
  // "1" when the query is answered inside the agent.
  std::string clientContext;
  std::uint32_t clientState = evaluatingApplicability;
};

// The text with each byte 0 to 31, "%" and 127 (and each byte above 127 when escapeHighBytes)
// written as "%" and two lower-case hexadecimal digits.
std::string PercentEncodeAnswer(std::string const& text, bool escapeHighBytes);
// Appends (isError, PercentEncodeAnswer of the text).
void ElaborateAnswers(QuestionAnswer& answer, bool isError, std::string const& text, bool escapeHighBytes);
