/*
 * Checks what text ParseJournalLine takes from the MESSAGE string of a single JSON line, and which
 * broken strings make it refuse the line.
 */
#include "Inspectors/Mac/Log/JournalLine.h"

#include <gtest/gtest.h>

#include <string>

namespace journal_line_test {

struct MessageCase {
  std::string line;
  bool entry;
  std::string message;
};

TEST(JournalLine, MessageTextsWithAndWithoutEscapes) {
  MessageCase const cases[] = {
      {R"({"MESSAGE":"plain text"})", true, "plain text"},
      {R"({"MESSAGE":""})", true, ""},
      {R"({"MESSAGE":"a\"b\\c\/d\ne\tf"})", true, "a\"b\\c/d\ne\tf"},
      {R"({"MESSAGE":"x\u00e9y\ud83d\ude00z"})", true, "x\xC3\xA9y\xF0\x9F\x98\x80z"},
      {R"({"MESSAGE":"lone \ud800 half"})", true, "lone \xEF\xBF\xBD half"},
      {"{\"MESSAGE\":\"raw\ttab\"}", false, ""},
      {R"({"MESSAGE":"unterminated})", false, ""},
      {R"({"MESSAGE":"bad \q escape"})", false, ""},
      {R"({"MESSAGE":"ends in \)", false, ""},
  };
  for (MessageCase const& c : cases) {
    EntryLog entry;
    EXPECT_EQ(ParseJournalLine(c.line, entry), c.entry) << c.line;
    if (c.entry) {
      EXPECT_EQ(entry.composedMessage, c.message) << c.line;
    }
  }
}

}  // namespace journal_line_test
