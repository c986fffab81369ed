/*
 * Checks how a header value is divided into runs of plain text and encoded words, each with its
 * character set. Decode connects a TextHeaderDecoder to a RunLog, feeds the value in pieces of one
 * size and returns the log. A run appears as "(name: bytes)", opened when the decoder asks for a
 * character set and closed when the run ends. Each value is tried with every piece size up to more
 * than its length, and the runs must not change.
 */
#include <gtest/gtest.h>

#include "EventLog.h"
#include "Formats/MIME/TextHeaderDecoder.h"

namespace text_header_decoder_test {

using namespace mime_test;
using Events = std::vector<std::string>;

namespace {

// Logs every run with its character set ("default" for plain text) and its bytes in hex where
// they are not printable.
class RunLog : public MulticharsetTextReceiver {
 public:
  void Start() override { runs.push_back("start"); }
  DataReceiver& UseDefaultCharacterSet() override { return Open("default"); }
  // Logs the name as it was passed, so the expected lists also check that its letter case is kept.
  DataReceiver& UseCharacterSet(ConstData name) override { return Open(Text(name)); }
  void ReceiveEnd() override { runs.push_back("end"); }
  Events runs;

 private:
  class Run : public DataReceiver {
   public:
    using DataReceiver::Receive;
    explicit Run(RunLog& owner) : m_owner(&owner) {}
    void Start() override { m_open = true; }
    void Receive(ConstData data) override {
      for (unsigned char byte : data) {
        // Printable ASCII is logged as it is and other bytes in hex, so the UTF-8 bytes of an
        // accented letter show as "<C3><A9>" and undecoded bytes cannot be mistaken for text.
        if (byte >= 0x20 && byte < 0x7f) {
          m_owner->runs.back() += char(byte);
        } else {
          char hex[8];
          std::snprintf(hex, sizeof hex, "<%02X>", byte);
          m_owner->runs.back() += hex;
        }
      }
    }
    // Adds the closing bracket, so a run that was not ended is visible in the log.
    void ReceiveEnd() override {
      m_open = false;
      m_owner->runs.back() += ")";
    }
    bool m_open = false;

   private:
    RunLog* m_owner;
  };
  // The same Run object serves every run, so two open at once would write into each other's text.
  // The check relies on the flag set by Start and cleared by ReceiveEnd.
  DataReceiver& Open(std::string const& name) {
    // One run at a time: the previous one must have ended.
    EXPECT_FALSE(m_run.m_open) << "a run began before the previous one ended";
    runs.push_back("(" + name + ": ");
    return m_run;
  }
  Run m_run{*this};
};

Events Decode(std::string const& value, std::size_t piece) {
  RunLog log;
  TextHeaderDecoder decoder;
  // The target has to be set before Start.
  decoder(log);
  decoder.Start();
  // The last piece is shortened to what is left. The piece size must be above zero, and an empty
  // value gives no Receive call.
  for (std::size_t at = 0; at < value.size(); at += piece)
    decoder.Receive(ConstData(value.data() + at, std::min(piece, value.size() - at)));
  decoder.ReceiveEnd();
  return log.runs;
}

struct WordCase {
  char const* name;
  std::string value;
  Events runs;
};
void PrintTo(WordCase const& c, std::ostream* os) { *os << c.name; }

class TextHeaderDecoderCases : public testing::TestWithParam<WordCase> {};

TEST_P(TextHeaderDecoderCases, GiveTheRunsHoweverTheValueIsCut) {
  // Goes one past the length, so the value also arrives whole, and an empty value is still tried
  // once.
  for (std::size_t piece = 1; piece <= GetParam().value.size() + 1; ++piece)
    EXPECT_EQ(Decode(GetParam().value, piece), GetParam().runs) << "pieces of " << piece;
}

// These two names stand on either side of the limit: with 80 bytes the word is decoded, with 81
// the entire word stays plain text.
std::string const name80(80, 'c');
std::string const name81(81, 'c');

// White space between two encoded words is dropped, but between a word and plain text it is kept,
// so "=?a?Q?x?= x" ends with the run " x". In Q encoding an underscore is a space, and a word left
// unclosed is decoded to the end of the value: "b_c?" becomes "b c?". An unknown encoding letter
// leaves the whole word as plain text.
INSTANTIATE_TEST_SUITE_P(
    Values, TextHeaderDecoderCases,
    testing::Values(
        WordCase{"plain_then_q_word",
                 "Caf=?UTF-8?Q?=C3=A9?=",
                 {"start", "(default: Caf)", "(UTF-8: <C3><A9>)", "end"}},
        WordCase{"white_space_between_words_dropped",
                 "=?a?Q?x?= \t=?b?B?eQ==?=",
                 {"start", "(a: x)", "(b: y)", "end"}},
        WordCase{"white_space_before_plain_kept", "=?a?Q?x?= x", {"start", "(a: x)", "(default:  x)", "end"}},
        WordCase{"lower_case_b", "=?iso-8859-1?b?YWJj?=", {"start", "(iso-8859-1: abc)", "end"}},
        WordCase{
            "unknown_encoding_is_plain", "=?utf-8?X?abc?=", {"start", "(default: =?utf-8?X?abc?=)", "end"}},
        WordCase{"two_letter_encoding_is_plain",
                 "=?utf-8?QQ?abc?=",
                 {"start", "(default: =?utf-8?QQ?abc?=)", "end"}},
        WordCase{"name_of_80_bytes_used", "=?" + name80 + "?Q?a?=", {"start", "(" + name80 + ": a)", "end"}},
        WordCase{"name_of_81_bytes_plain",
                 "=?" + name81 + "?Q?a?=",
                 {"start", "(default: =?" + name81 + "?Q?a?=)", "end"}},
        WordCase{"unclosed_word_decodes_to_the_end",
                 "x =?a?Q?b_c?",
                 {"start", "(default: x )", "(a: b c?)", "end"}},
        WordCase{"equal_signs_and_question_marks",
                 "a==b =?a?Q?x??y?= =z",
                 {"start", "(default: a==b )", "(a: x??y)", "(default:  =z)", "end"}},
        WordCase{"plain_only", "no words", {"start", "(default: no words)", "end"}},
        WordCase{"empty", "", {"start", "end"}}),
    [](testing::TestParamInfo<WordCase> const& info) { return std::string(info.param.name); });

}  // namespace

}  // namespace text_header_decoder_test
