/*
 * Escapes answer text byte by byte for the report and appends it to an answer's results.
 */
#include "Client/FastEvaluation/Queries/FastQuery.h"

std::string PercentEncodeAnswer(std::string const& text, bool escapeHighBytes) {
  static char const kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size());
  for (char const c : text) {
    unsigned char const byte = static_cast<unsigned char>(c);
    // "%" is escaped too, so that an escape cannot be mistaken for text: "5%" and a line feed
    // become "5%25%0a".
    if (byte < 32 || byte == '%' || byte == 127 || (escapeHighBytes && byte > 127)) {
      out.push_back('%');
      out.push_back(kHex[byte >> 4]);
      out.push_back(kHex[byte & 15]);
    } else {
      out.push_back(c);
    }
  }
  return out;
}

void ElaborateAnswers(QuestionAnswer& answer, bool isError, std::string const& text, bool escapeHighBytes) {
  answer.AddAnswer(isError, PercentEncodeAnswer(text, escapeHighBytes));
}
