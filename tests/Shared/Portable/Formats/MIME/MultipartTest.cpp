/*
 * Runs short multipart bodies through MultipartSplitter, MultipartMaker and
 * MultipartBoundaryRejector and compares the outcome with expected text, events and byte
 * positions. Split keeps just the text of the parts, while Make logs the maker's events with their
 * positions. Several tests feed a body whole and then again divided at the offsets from EveryCut,
 * because a break or a delimiter may be spread over two calls. Later tests set splitter against
 * maker, and whole lines against the same lines in pieces. One rule runs through the expectations:
 * the line break before a delimiter belongs to the delimiter, not to the part.
 */
#include <gtest/gtest.h>

#include "EventLog.h"
#include "Formats/MIME/Multipart.h"

namespace multipart_test {

using namespace mime_test;
using Events = std::vector<std::string>;

namespace {

// Points into the given text without copying it and leaves out the terminating null, so the text
// has to live as long as the reference is used.
UStringRef<UTF8> Utf8(char const* text) {
  auto const* begin = reinterpret_cast<unsigned char const*>(text);
  return UStringRef<UTF8>(begin, begin + std::strlen(text));
}

// The content of every part, as the splitter hands it on.
class PartCollector : public LineReceiver {
 public:
  // Opens a new string for the part. The other methods append to the last string, so they rely on
  // Start having come first.
  void Start(unsigned long long) override { parts.emplace_back(); }
  void Receive(ConstData text) override { parts.back() += Text(text); }
  void ReceiveLineBreak(Range<unsigned long long>) override { parts.back() += "|"; }
  void ReceiveEnd(unsigned long long) override { parts.back() += "."; }
  std::vector<std::string> parts;
};

// Joins the parts' text with "|" for a break and "." for an end, so "a|." is a part holding "a"
// and one break. Positions are dropped here; the event log tests cover them.
std::vector<std::string> Split(std::string const& body, char const* boundary,
                               std::vector<std::size_t> const& cuts = {}) {
  PartCollector collector;
  MultipartSplitter splitter(collector, Utf8(boundary));
  FeedLines(splitter, body, cuts);
  return collector.parts;
}

// Goes through the maker, which is given its boundary and receiver in one call and returns the
// receiver that takes the lines. The log therefore holds the events of the multipart as well as
// those of its parts.
Events Make(std::string const& body, char const* boundary, std::vector<std::size_t> const& cuts = {}) {
  EventLog log;
  LoggingMultipart receiver(log);
  MultipartMaker maker;
  FeedLines(maker(ConstData(std::string_view(boundary)), receiver), body, cuts);
  return log.Events();
}

struct SplitCase {
  char const* name;
  std::string body;
  std::vector<std::string> parts;  // each part's text, "|" for a break, "." for its end
};
// Lets the test framework print a case by its name in failure messages.
void PrintTo(SplitCase const& c, std::ostream* os) { *os << c.name; }

class MultipartSplitterCases : public testing::TestWithParam<SplitCase> {};

TEST_P(MultipartSplitterCases, GiveTheParts) {
  EXPECT_EQ(Split(GetParam().body, "xyz"), GetParam().parts);
  // The whole body has passed by now, so a failure here alone points to state that is lost between
  // two calls.
  for (auto const& cuts : EveryCut(GetParam().body))
    EXPECT_EQ(Split(GetParam().body, "xyz", cuts), GetParam().parts);
}

// In part_ending_with_empty_line two breaks follow "a": the second goes to the delimiter and the
// first stays, giving "a|.". Without a closing delimiter nothing claims the last break, so
// "a\nb\n" gives "a|b|.". A line that goes on after the boundary, such as "--xyzq", still counts
// as a delimiter, whereas "--xy" is content.
INSTANTIATE_TEST_SUITE_P(
    Bodies, MultipartSplitterCases,
    testing::Values(SplitCase{"two_parts", "--xyz\r\na\r\n--xyz\r\nb\r\n--xyz--\r\n", {"a.", "b."}},
                    SplitCase{"preamble_and_epilogue", "pre\r\n--xyz\r\na\r\n--xyz--\r\nepi\r\n", {"a."}},
                    SplitCase{"part_ending_with_empty_line", "--xyz\r\na\r\n\r\n--xyz--", {"a|."}},
                    SplitCase{"transport_padding", "--xyz  \r\na\r\n--xyz \t\r\nb\r\n--xyz--", {"a.", "b."}},
                    SplitCase{"closing_with_trailing_text", "--xyz\na\n--xyz-- the end\nafter\n", {"a."}},
                    SplitCase{"delimiter_followed_by_letter", "--xyz\na\n--xyzq\nb", {"a.", "b."}},
                    SplitCase{"proper_beginning_is_content", "--xyz\na\n--xy\nb", {"a|--xy|b."}},
                    SplitCase{"longer_line_sharing_prefix", "--xyz\na\n--xy-z\n-\n", {"a|--xy-z|-|."}},
                    SplitCase{"no_closing_delimiter", "--xyz\na\nb\n", {"a|b|."}},
                    SplitCase{"no_delimiter_no_parts", "a\n--xy\n", {}},
                    SplitCase{"delimiter_at_the_end", "--xyz\na\n--xyz", {"a.", "."}},
                    SplitCase{"lf_and_cr_breaks", "--xyz\ra\n--xyz\nb\r--xyz--", {"a.", "b."}}),
    [](testing::TestParamInfo<SplitCase> const& info) { return std::string(info.param.name); });

// "--b" and its CR LF take bytes 0 to 5, so the part starts at 5. It ends at 6, where the break
// before the closing delimiter begins, not at 8, where the delimiter's hyphens stand.
TEST(MultipartSplitter, ReportsPartPositions) {
  EventLog log;
  LoggingLines lines(log);
  MultipartSplitter splitter(lines, Utf8("b"));
  FeedLines(splitter, "--b\r\na\r\n--b--\r\n");
  EXPECT_EQ(log.Events(), (Events{"lines start 5", "text 'a'", "lines end 6"}));
}

TEST(MultipartSplitter, ComparesTheWholeOfALongBoundary) {
  // A boundary too long for the closing hyphens to fit: a line that differs only in the
  // boundary's last two bytes is content, not a delimiter.
  std::string const boundary(78, 'b');
  // Keeps the length at 78, so that neither the length nor the first 76 bytes can tell the two
  // lines apart.
  std::string const other = boundary.substr(0, 76) + "cc";
  EXPECT_EQ(Split("--" + boundary + "\na\n--" + other + "\n", boundary.c_str()),
            (std::vector<std::string>{"a|--" + other + "|."}));
}

TEST(MultipartMaker, ReportsPartsAndEndsTheLastAtTheEndWithoutClosingDelimiter) {
  // The preamble produces no event. The first part ends at 11, before the break that leads into
  // the second delimiter, but the second part reports its break 19-21, because the text ends at 21
  // with no delimiter after it.
  EXPECT_EQ(Make("pre\r\n--q\r\na\r\n--q\r\nb\r\n", "q"),
            (Events{"multipart start 0", "part 10", "lines start 10", "text 'a'", "lines end 11",
                    "part end 11", "part 18", "lines start 18", "text 'b'", "break 19-21", "lines end 21",
                    "part end 21", "multipart end 21"}));
}

TEST(MultipartMaker, IgnoresLinesAfterTheClosingDelimiter) {
  // The second "--q" line comes after the closing one and opens no part. The multipart still ends
  // at 18, the length of the whole input, and not at the closing delimiter.
  EXPECT_EQ(Make("--q\na\n--q--\n--q\nb\n", "q"),
            (Events{"multipart start 0", "part 4", "lines start 4", "text 'a'", "lines end 5", "part end 5",
                    "multipart end 18"}));
}

TEST(MultipartMaker, GivesTheSameEventsHoweverTheInputIsCut) {
  // The bodies put likely mistakes next to each other: hyphens and boundary on separate lines
  // ("--\n-q"), a delimiter with padding, one followed by a single hyphen, CR-only breaks, and
  // text that stops after two hyphens.
  std::string const bodies[] = {"pre\r\n--q\r\na\r\n--q\r\nb\r\n", "--q\na\n\n--q  \n--q-\n--q--\nx\n--q\n",
                                "--\n-q\n--q\r\r--", "\n\n--q--", "--q\r\n--q\r\n\r\nsig\r\n--q--\r\n"};
  for (std::string const& body : bodies) {
    Events const whole = Make(body, "q");
    for (auto const& cuts : EveryCut(body)) EXPECT_EQ(Make(body, "q", cuts), whole) << body;
  }
}

TEST(MultipartMaker, EndsAnEmptyPartWhereItStarts) {
  // The break at 3-4 ends the first delimiter line and also stands right before the second one.
  // Taking it away from the part would put the end at 3, before the start at 4, so the part must
  // end at 4.
  EXPECT_EQ(Make("--q\n--q\n\nsig\n--q--\n", "q"),
            (Events{"multipart start 0", "part 4", "lines start 4", "lines end 4", "part end 4", "part 8",
                    "lines start 8", "break 8-9", "text 'sig'", "lines end 12", "part end 12",
                    "multipart end 19"}));
  // The same with two-byte breaks: the parts start and end at 5 and at 10, though the breaks
  // before the next delimiters begin at 3 and 8.
  EXPECT_EQ(Make("--q\r\n--q\r\n--q--", "q"),
            (Events{"multipart start 0", "part 5", "lines start 5", "lines end 5", "part end 5", "part 10",
                    "lines start 10", "lines end 10", "part end 10", "multipart end 15"}));
}

// The start and end of every part, as a part receiver sees them.
class PartPlaces : public LineReceiver {
 public:
  void Start(unsigned long long position) override { places.push_back(position); }
  void Receive(ConstData) override {}
  void ReceiveLineBreak(Range<unsigned long long>) override {}
  void ReceiveEnd(unsigned long long position) override { places.push_back(position); }
  std::vector<unsigned long long> places;
};

// Hands out the same line receiver for each part, so the positions of all parts gather in one
// list, laid out like the one the splitter fills directly.
class PartPlacesOfMaker : public MultipartReceiver {
 public:
  void Start(unsigned long long) override {}
  LineReceiver& StartPart(unsigned long long) override { return lines; }
  void EndPart(unsigned long long) override {}
  void ReceiveEnd(unsigned long long) override {}
  PartPlaces lines;
};

TEST(MultipartSplitterAndMaker, AgreeWhereEveryPartStartsAndEnds) {
  std::string const bodies[] = {"--q\n--q\n\nsig\n--q--\n", "--q\r\n--q\r\n--q\r\na\r\n--q--",
                                "pre\n--q\na\n\n--q\n\n--q--\n", "--q\ra\r--q\r--q\n--q--",
                                "--q\n--q\n"};
  for (std::string const& body : bodies) {
    PartPlaces split;
    MultipartSplitter splitter(split, Utf8("q"));
    FeedLines(splitter, body);
    PartPlacesOfMaker made;
    MultipartMaker maker;
    FeedLines(maker(ConstData(std::string_view("q")), made), body);
    // Compares the full lists, so a missing or additional part shows up as well as a shifted
    // position.
    EXPECT_EQ(made.lines.places, split.places) << body;
    // The list alternates start and end, so a step of two visits one part at a time. An empty part
    // has both equal, which is why equality is allowed.
    for (std::size_t i = 0; i + 1 < split.places.size(); i += 2)
      EXPECT_LE(split.places[i], split.places[i + 1]) << body;
  }
}

// Passes lines on as separate text and breaks, never as whole lines: what a receiver gets from a
// producer that does not hand lines over whole.
class PiecewiseLines : public LineReceiver {
 public:
  // Keeps a pointer to the target, which must outlive this object.
  explicit PiecewiseLines(LineReceiver& target) : m_target(&target) {}
  void Start(unsigned long long position) override { m_target->Start(position); }
  void Receive(ConstData text) override { m_target->Receive(text); }
  void ReceiveLineBreak(Range<unsigned long long> lineBreak) override { m_target->ReceiveLineBreak(lineBreak); }
  void ReceiveEnd(unsigned long long position) override { m_target->ReceiveEnd(position); }

 private:
  LineReceiver* m_target;
};

// Logs the messages of the parts; a body is logged unless it is to be ignored.
class PartMessages : public LoggingMessage {
 public:
  PartMessages(EventLog& log, bool ignoreBodies) : LoggingMessage(log), m_log(&log), m_ignoreBodies(ignoreBodies) {}
  LineReceiver& StartBody(unsigned long long position) override {
    if (!m_ignoreBodies) return LoggingMessage::StartBody(position);
    // Logs the position in place of the content, so a wrongly placed body still makes the event
    // lists differ.
    m_log->Event(At("ignored body", position));
    return LineReceiver::Ignore();
  }

 private:
  EventLog* m_log;
  bool m_ignoreBodies;
};

// Lines run from the optional piecewise stage to the splitter, then the message maker, then the
// log. The objects are declared from the far end of that chain backwards, so each one exists
// before the next takes a reference to it.
Events SplitMessages(std::string const& body, bool ignoreBodies, bool piecewise,
                     std::vector<std::size_t> const& cuts = {}) {
  EventLog log;
  PartMessages messages(log, ignoreBodies);
  MessageMaker maker(messages);
  MultipartSplitter splitter(maker, Utf8("q"));
  PiecewiseLines pieces(splitter);
  // The cast gives both branches the common base type. The conditional then yields a reference to
  // the chosen object itself; without it the two unrelated classes would have no common type.
  FeedLines(piecewise ? static_cast<LineReceiver&>(pieces) : splitter, body, cuts);
  return log.Events();
}

// Whole lines, and runs of them, into parts whose bodies are ignored skip the part's receiver:
// the delimiters, the held breaks and every position must come out as they do when each line
// arrives in pieces.
TEST(MultipartSplitter, WholeLinesGiveTheEventsOfPiecewiseLines) {
  std::string const bodies[] = {
      "pre\r\n--q\r\nA: 1\r\n\r\nbody\r\n-x\r\n--q-x\r\n\r\n--q\r\nB: 2\r\n\r\nb\r\n--q--\r\nepi\r\n",
      "--q\na: b\n\nx\n\n--q\n\n--q\nc: d\n\n--q--\n--q\nafter\n", "--q\rz: 1\r\r-\r--\r--q\r--q--",
      "--q\n\n\n\n--q\nno header break\n--q  \n", "\n\n--q\n\nline\n--q--x\n-\n--q\n",
      // Runs of ignored lines with hyphens inside them, at their starts, after CR-only and LF-only
      // breaks, and an epilogue whose lines begin with hyphens.
      "--q\r\nA: 1\r\n\r\na-b\r\nc--q\rd\n-e\r\nf\r\n\r\n--q--\r\n-x\r\n--q\r\ny-\r\n",
      "--q\n\nl1\nl2 - x\nl3\r\r\n\n--q\n\n\r-\r--q\r\nz\r\n--q--",
      // A header's last, empty line followed by a first body line that begins with a hyphen, that
      // is empty, that is a delimiter, or that ends the text; after CR, LF and CR LF breaks.
      "--q\nA: 1\n\n-b\nx\n--q\nB: 2\n\n\nrest\n--q\r\nC: 3\r\n\r\n--q--\n",
      "--q\rA: 1\r\rbody\r--q\rB: 2\r\r-\r--q\r\n\r\n--q--x\r\n\r\nz", "--q\r\nA: 1\r\n\r\n"};
  for (std::string const& body : bodies) {
    for (bool const ignoreBodies : {true, false}) {
      // The uncut piecewise run is the reference for the whole-line run and for each of the cut
      // runs, with bodies ignored and with bodies logged.
      Events const piecewise = SplitMessages(body, ignoreBodies, true);
      EXPECT_EQ(SplitMessages(body, ignoreBodies, false), piecewise) << body;
      for (auto const& cuts : EveryCut(body))
        EXPECT_EQ(SplitMessages(body, ignoreBodies, false, cuts), piecewise) << body;
    }
  }
  // Pins actual values, since two equally wrong runs would agree with each other. Positions count
  // from the start of the multipart: the field begins at 4, the body at 10 after the empty line,
  // and the message ends at 11, before the break that belongs to the delimiter.
  EXPECT_EQ(SplitMessages("--q\nA: 1\n\nx\n--q--\n", true, false),
            (Events{"message start 4", "field 4 'a'", "data start", "text '1'", "data end", "field end 8",
                    "ignored body 10", "message end 11"}));
}

TEST(MultipartBoundaryRejector, RefusesOnlyDelimiterLines) {
  EventLog log;
  LoggingLines lines(log);
  MultipartBoundaryRejector rejector;
  // The cut at 7 separates "--" from "x--q", so the line looks like the beginning of a delimiter
  // until the next call. Those hyphens must reach the receiver after all, as must the two that end
  // the text.
  FeedLines(rejector(lines, Bytes("q")), "a\n-q\n--x--q\n--", {7});
  EXPECT_EQ(log.Events(), (Events{"lines start 0", "text 'a'", "break 1-2", "text '-q'", "break 4-5",
                                  "text '--x--q'", "break 11-12", "text '--'", "lines end 14"}));
  // The cuts at 3 and 4 deliver the delimiter as "-", "-" and "q--", and it must be recognised all
  // the same. The closing form is refused too.
  EXPECT_THROW(FeedLines(rejector(lines, Bytes("q")), "a\n--q--\n", {3, 4}),
               MIMEPartContainsMultipartBoundary);
}

}  // namespace

}  // namespace multipart_test
