#pragma once
// FastQuestionEvaluationData: one question the agent hands its query coprocess, and which the
// coprocess decodes, in the binary record form (little-endian, texts as a 32-bit byte length and
// the bytes): the question, the pacing (work and sleep milliseconds, seconds between
// interruption checks), the time allowed in seconds (0: no limit) and an inspector blacklist
// (empty: the one in force stays).

#include <cstdint>
#include <exception>
#include <string>

#include "Core/Bytes.h"

// The request's bytes do not make a question record; the text says which field failed and why.
class QuestionRequestMalformed : public std::exception {
 public:
  explicit QuestionRequestMalformed(char const* reason) : m_reason(reason) {}
  char const* what() const noexcept override { return m_reason; }

 private:
  char const* m_reason;
};

struct FastQuestionEvaluationData {
  std::string question;
  std::uint32_t workTime = 0;
  std::uint32_t sleepTime = 0;
  std::uint32_t interruptInterval = 0;
  std::uint32_t maxQueryTime = 0;
  std::string inspectorBlacklist;

  // Every stored length is checked against the bytes left before anything is allocated;
  // QuestionRequestMalformed when a field is cut short. Bytes after the record are not looked at.
  static FastQuestionEvaluationData Decode(ConstData bytes);
  // The record's bytes, as the agent writes them.
  std::string Encode() const;
};
