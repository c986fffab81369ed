/*
 * Checks the events and byte positions that MessageMaker reports while it splits a message into
 * header fields and a body. Text runs through a LineMaker into the MessageMaker and on to a
 * logging receiver, and the resulting list of strings is compared. Literal lists fix what the
 * right events are; the tests with cuts then take a reading of the uncut input as their reference
 * and require the same from each way of cutting. The last tests call the PutEntireField and
 * PutEmptyBody helpers, which write to a receiver without any reader.
 */
#include <gtest/gtest.h>

#include "Core/Ascii/Ascii.h"
#include "EventLog.h"
#include "Formats/MIME/MessageReader.h"

namespace message_reader_test {

using namespace mime_test;
using Events = std::vector<std::string>;

namespace {

// Each call builds its own log, receiver and maker, so no state passes between readings. The list
// is returned by value because the log ends here.
Events Read(std::string const& text, std::vector<std::size_t> const& cuts = {}) {
  EventLog log;
  LoggingMessage receiver(log);
  MessageMaker maker(receiver);
  FeedLines(maker, text, cuts);
  return log.Events();
}

TEST(MessageReader, FoldedFieldReportsPositionsOfFieldEndAndBody) {
  // Positions count bytes of the input. The first line with its break takes 16 bytes and " world"
  // ends at 22, where the field ends; that line's break and the empty line take four more, so the
  // body starts at 26. Folding drops the break but keeps the space after it.
  EXPECT_EQ(
      Read("Subject: hello\r\n world\r\n\r\nbody"),
      (Events{"message start 0", "field 0 'subject'", "data start", "text 'hello world'", "data end",
              "field end 22", "body 26", "lines start 26", "text 'body'", "lines end 30", "message end 30"}));
}

struct ReaderCase {
  char const* name;
  std::string text;
  Events events;
};
// Prints the short name of a case on failure instead of the raw bytes of the structure.
void PrintTo(ReaderCase const& c, std::ostream* os) { *os << c.name; }

class MessageReaderCases : public testing::TestWithParam<ReaderCase> {};

TEST_P(MessageReaderCases, GiveTheEvents) { EXPECT_EQ(Read(GetParam().text), GetParam().events); }

// The longest name that still fits and the shortest that does not.
std::string const name47(47, 'n');
std::string const name48(48, 'n');

// A name of 48 bytes drops its whole field, folded line included: 48 + 4 + 6 bytes pass without an
// event and the next field starts at 58. A line without a colon ends the open field, and a
// continuation after it or before the first field is lost. A header that ends without an empty
// line still gets a body, empty and placed at the end of the input, as at 10 for "A: 1\r\nB: 2".
// LF or CR alone counts as a full line break.
INSTANTIATE_TEST_SUITE_P(
    Shapes, MessageReaderCases,
    testing::Values(
        ReaderCase{"no_empty_line",
                   "A: 1\r\nB: 2",
                   {"message start 0", "field 0 'a'", "data start", "text '1'", "data end", "field end 4",
                    "field 6 'b'", "data start", "text '2'", "data end", "field end 10", "body 10",
                    "lines start 10", "lines end 10", "message end 10"}},
        ReaderCase{
            "starts_with_empty_line",
            "\r\nA: 1",
            {"message start 0", "body 2", "lines start 2", "text 'A: 1'", "lines end 6", "message end 6"}},
        ReaderCase{"lf_only",
                   "A: 1\n x\n\nb\n",
                   {"message start 0", "field 0 'a'", "data start", "text '1 x'", "data end", "field end 7",
                    "body 9", "lines start 9", "text 'b'", "break 10-11", "lines end 11", "message end 11"}},
        ReaderCase{"cr_only",
                   "A: 1\r x\r\rb",
                   {"message start 0", "field 0 'a'", "data start", "text '1 x'", "data end", "field end 7",
                    "body 9", "lines start 9", "text 'b'", "lines end 10", "message end 10"}},
        ReaderCase{
            "name_lowered",
            "Content-Type: text/plain\r\n\r\n",
            {"message start 0", "field 0 'content-type'", "data start", "text 'text/plain'", "data end",
             "field end 24", "body 28", "lines start 28", "lines end 28", "message end 28"}},
        // The bytes on either side of A-Z and beyond ASCII stay as they are; a name longer than
        // a vector register is lowered whole.
        ReaderCase{"name_lowered_only_from_A_to_Z",
                   "@AZ[`az{\xC0\xDA-XYZ-Field-Of-Many-Letters: v\n\n",
                   {"message start 0", "field 0 '@az[`az{\xC0\xDA-xyz-field-of-many-letters'", "data start",
                    "text 'v'", "data end", "field end 39", "body 41", "lines start 41", "lines end 41",
                    "message end 41"}},
        ReaderCase{"name_of_47_bytes",
                   name47 + ": v\n\n",
                   {"message start 0", "field 0 '" + name47 + "'", "data start", "text 'v'", "data end",
                    "field end 50", "body 52", "lines start 52", "lines end 52", "message end 52"}},
        ReaderCase{"name_of_48_bytes_skips_field",
                   name48 + ": v\n more\nB: 2\n\n",
                   {"message start 0", "field 58 'b'", "data start", "text '2'", "data end", "field end 62",
                    "body 64", "lines start 64", "lines end 64", "message end 64"}},
        ReaderCase{"leading_white_space_dropped_trailing_kept",
                   "A:    v  \n\n",
                   {"message start 0", "field 0 'a'", "data start", "text 'v  '", "data end", "field end 9",
                    "body 11", "lines start 11", "lines end 11", "message end 11"}},
        ReaderCase{"header_ends_after_break",
                   "A: 1\r\n",
                   {"message start 0", "field 0 'a'", "data start", "text '1'", "data end", "field end 4",
                    "body 6", "lines start 6", "lines end 6", "message end 6"}},
        ReaderCase{"line_without_colon_closes_field",
                   "A: 1\nnonsense\n more\nB: 2\n\n",
                   {"message start 0", "field 0 'a'", "data start", "text '1'", "data end", "field end 4",
                    "field 20 'b'", "data start", "text '2'", "data end", "field end 24", "body 26",
                    "lines start 26", "lines end 26", "message end 26"}},
        ReaderCase{"space_before_colon_and_empty_name",
                   "Subject : x\n: y\n\n",
                   {"message start 0", "field 0 'subject '", "data start", "text 'x'", "data end",
                    "field end 11", "field 12 ''", "data start", "text 'y'", "data end", "field end 15",
                    "body 17", "lines start 17", "lines end 17", "message end 17"}},
        ReaderCase{"continuation_before_first_field",
                   " lost\nA: 1\n\n",
                   {"message start 0", "field 6 'a'", "data start", "text '1'", "data end", "field end 10",
                    "body 12", "lines start 12", "lines end 12", "message end 12"}},
        ReaderCase{"empty_stream",
                   "",
                   {"message start 0", "body 0", "lines start 0", "lines end 0", "message end 0"}}),
    [](testing::TestParamInfo<ReaderCase> const& info) { return std::string(info.param.name); });

TEST(MessageReader, GivesTheSameEventsHoweverTheInputIsCut) {
  // Several inputs hold CR LF pairs, so some cuts fall between the two bytes, which must still
  // count as one break. The third ends in a lone CR followed by such a pair.
  std::string const inputs[] = {
      "Subject: hello\r\n world\r\n\r\nbody",
      "A: 1\n x\n\nb\n",
      "A: 1\r x\r\rb\r\r\n",
      name48 + ": v\n more\nB:   2 \n\n",
      // Too long a name, whose last piece begins one byte short of the capacity: lowering it
      // must stop at the capacity, not write a byte beyond it.
      std::string(47, 'n') + "x-y: v\nB: 2\n\n",
      "X-Many-Capital-LETTERS-In-A-Name: v\r\nSubject: s\r\n\r\n",
      "Content-Type: multipart/mixed; boundary=x\r\n\r\n--x\r\nA: 1\r\n\r\na\r\n--x--\r\n",
      "no colon\n\t\n:\n",
  };
  for (std::string const& input : inputs) {
    // The uncut reading is the reference, so this test shows that cuts make no difference, not
    // that the events themselves are right.
    Events const whole = Read(input);
    for (auto const& cuts : EveryCut(input)) EXPECT_EQ(Read(input, cuts), whole) << input;
  }
}

// Names of every length that fits, of bytes on either side of A-Z, beyond ASCII and those whose
// low seven bits are capitals, whole and cut anywhere: exactly A-Z is lowered, through the word
// steps and the short tail alike.
TEST(MessageReader, LowersEveryLengthOfNameExactly) {
  // \xC1 and \xDA are A and Z with the top bit set, which a test of the low seven bits alone would
  // take for capitals.
  std::string const bytes = "@AZ[`az{\xC1\xDA\x80\xFF-QM\x7F\x40\x5B";
  for (std::size_t length = 1; length < HeaderMaker::nameCapacity; ++length) {
    std::string name;
    // The 18 bytes are taken in steps of 7, which shares no factor with 18, so any 18 places in a
    // row use each byte once. Adding the length moves the start, so a given byte meets different
    // places in the name.
    for (std::size_t i = 0; i < length; ++i) name += bytes[(i * 7 + length) % bytes.size()];
    std::string lowered = name;
    // A plain loop over single bytes gives the expected name without relying on the code under
    // test.
    for (char& c : lowered) c = c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
    std::string const input = name + ": v\n\n";
    Events const whole = Read(input);
    // The next line reads the second event, so a shorter list has to stop the test first.
    ASSERT_GE(whole.size(), 2u);
    EXPECT_EQ(whole[1], "field 0 '" + lowered + "'") << length;
    // The last cut falls between the name and its colon, when the name is complete but not yet
    // known to be.
    for (std::size_t cut = 0; cut <= length; ++cut) EXPECT_EQ(Read(input, {cut}), whole) << length << " " << cut;
  }
}

// Logs every event but hands the values to the ignoring receiver, which the reader may then
// skip to the end of the line.
class IgnoringValues : public LoggingMessage {
 public:
  using LoggingMessage::LoggingMessage;
  DataReceiver& StartField(unsigned long long position, ConstData name) override {
    // The base class logs the field, and the receiver it returns is dropped in favour of the
    // ignoring one.
    LoggingMessage::StartField(position, name);
    return DataReceiver::Ignore();
  }
};

// The events without the values' own.
Events FieldsOf(Events events) {
  // Text of the body is removed as well, since it looks the same in the log as text of a value.
  // What remains is the field, line and message events with their positions.
  std::erase_if(events, [](std::string const& event) {
    return event == "data start" || event == "data end" || event.rfind("text '", 0) == 0;
  });
  return events;
}

// Fields whose values nobody reads keep their places, folded or not, however the input is cut.
TEST(MessageReader, IgnoredValuesKeepTheFieldPositions) {
  std::string const inputs[] = {
      "Subject: hello\r\n world\r\n\r\nbody",
      "A:1\n x\n\t y\nB:  \n\nb\n",
      "A: 1\r x\r\rb\r\r\n",
      name48 + ": v\n more\nB:   2 \n\n",
      "no colon\n\t\n:\n",
  };
  for (std::string const& input : inputs) {
    // The reference comes from a reader whose values are logged, so skipping a value must lead to
    // the same positions as reading it.
    Events const logged = FieldsOf(Read(input));
    for (auto const& cuts : EveryCut(input)) {
      EventLog log;
      IgnoringValues receiver(log);
      MessageMaker maker(receiver);
      FeedLines(maker, input, cuts);
      EXPECT_EQ(FieldsOf(log.Events()), logged) << input;
    }
  }
}

TEST(MessageReader, IsReusableAfterAnAbandonedMessage) {
  EventLog log;
  LoggingMessage receiver(log);
  MessageMaker maker(receiver);
  LineMaker lines(maker);
  lines.Start();
  // No ReceiveEnd follows, which leaves the maker in the middle of a field.
  lines.Receive(Bytes("Half: a field with no end"));
  log.Clear();
  // A new line maker starts the same message maker again. The events must begin at position 0 and
  // hold nothing of the field left open.
  FeedLines(maker, "B: 2\n\n");
  EXPECT_EQ(log.Events(), (Events{"message start 0", "field 0 'b'", "data start", "text '2'", "data end",
                                  "field end 4", "body 6", "lines start 6", "lines end 6", "message end 6"}));
}

TEST(MessageReader, PutEntireFieldWritesOneWholeField) {
  EventLog log;
  LoggingMessage receiver(log);
  // The two ends of the range become the positions of the field and of its end. The name keeps its
  // capital because it goes straight to the receiver; lowering is the reader's work.
  PutEntireField(receiver, Range<unsigned long long>(3, 9), "Name", Bytes("value"));
  ConstData const pieces[] = {Bytes("a"), Bytes("b")};
  // Without a range both positions are 0. The pieces of the rope arrive as one value, 'ab'.
  PutEntireField(receiver, Bytes("rope"), ConstDataRopeReference(pieces));
  // The body, its start and its end share the one given position, and no end of the message is
  // sent.
  PutEmptyBody(receiver, 12);
  EXPECT_EQ(log.Events(), (Events{"field 3 'Name'", "data start", "text 'value'", "data end", "field end 9",
                                  "field 0 'rope'", "data start", "text 'ab'", "data end", "field end 0",
                                  "body 12", "lines start 12", "lines end 12"}));
}

TEST(MessageReader, PutEntireFieldPassesNamedCharacterSetBytesAndFilters) {
  EventLog log;
  LoggingMessage receiver(log);
  // 0xE9 is a single byte in windows-1252 and must arrive as that byte, not converted to UTF-8.
  // The filter lowers the C of the value but leaves 0xE9 and the field's name alone.
  unsigned char const latin[] = {'C', 'a', 'f', 0xE9};
  UStringRef<IANANamedTextEncoding> const value(latin, latin + 4, IANANamedTextEncoding("windows-1252"));
  PutEntireField(receiver, "Title", value, Ascii::LowerCase());
  EXPECT_EQ(log.Events(),
            (Events{"field 0 'Title'", "data start", "text 'caf\xE9'", "data end", "field end 0"}));
}

}  // namespace

}  // namespace message_reader_test
