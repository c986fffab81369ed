#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "Inspectors/Portable/Engine/EngineErrors.h"
#include "Inspectors/Portable/Client/TimingInspectorInterrupterPort.h"
#include "Processes/QueryRequest/FastQuestionEvaluationData.h"
#include "QueryTool/Coprocess/YOQChildRequestHandler.h"
#include "QueryTool/Coprocess/ReplyChunks.h"
#include "QueryTool/Coprocess/YOQCoprocessServer.h"
#include "QueryTool/Coprocess/YoqTimingInspectorInterrupterPortHelper.h"

// The coprocess's parts that need no engine: the request record, the reply's escaping and
// pieces, the stop test and sleep of the timing helper, and the moving of the agent's pipes.

namespace coprocess_parts_test {

ConstData Bytes(std::string const& text) { return ConstData(std::string_view(text)); }

std::string Text(std::vector<unsigned char> const& bytes) { return std::string(bytes.begin(), bytes.end()); }

FastQuestionEvaluationData Sample() {
  FastQuestionEvaluationData data;
  data.question = "names of files of folder \"/tmp\"";
  data.workTime = 10;
  data.sleepTime = 480;
  data.interruptInterval = 5;
  data.maxQueryTime = 4294967295u;
  data.inspectorBlacklist = "length of <string>";
  return data;
}

TEST(FastQuestionEvaluationDataTest, ReadsTheFieldsInTheirOrderLittleEndian) {
  std::string const bytes = Sample().Encode();
  // The question's length comes first, least significant byte first.
  ASSERT_GE(bytes.size(), 4u);
  EXPECT_EQ(bytes.substr(0, 4), std::string("\x1f\0\0\0", 4));
  FastQuestionEvaluationData const read = FastQuestionEvaluationData::Decode(Bytes(bytes));
  EXPECT_EQ(read.question, Sample().question);
  EXPECT_EQ(read.workTime, 10u);
  EXPECT_EQ(read.sleepTime, 480u);
  EXPECT_EQ(read.interruptInterval, 5u);
  EXPECT_EQ(read.maxQueryTime, 4294967295u);
  EXPECT_EQ(read.inspectorBlacklist, "length of <string>");
}

TEST(FastQuestionEvaluationDataTest, RefusesEveryRecordCutShortAndLengthsPastTheEnd) {
  std::string const whole = Sample().Encode();
  for (std::size_t size = 0; size < whole.size(); ++size) {
    EXPECT_THROW(FastQuestionEvaluationData::Decode(Bytes(whole.substr(0, size))), QuestionRequestMalformed)
        << "cut to " << size;
  }
  // A length one past the bytes left, for the question and for the blacklist.
  std::string tooLongQuestion = whole;
  tooLongQuestion[0] = static_cast<char>(tooLongQuestion[0] + whole.size() - 4 - 31 + 1);
  EXPECT_THROW(FastQuestionEvaluationData::Decode(Bytes(tooLongQuestion)), QuestionRequestMalformed);
  std::string tooLongBlacklist = whole;
  tooLongBlacklist[4 + 31 + 16] = 19;
  EXPECT_THROW(FastQuestionEvaluationData::Decode(Bytes(tooLongBlacklist)), QuestionRequestMalformed);
  // The largest length a record can claim is refused before anything is allocated.
  std::string const huge("\xff\xff\xff\xff", 4);
  EXPECT_THROW(FastQuestionEvaluationData::Decode(Bytes(huge + std::string(20, '\0'))), QuestionRequestMalformed);
  // An exact fit reads; empty texts are fine.
  FastQuestionEvaluationData const empty = FastQuestionEvaluationData::Decode(Bytes(std::string(24, '\0')));
  EXPECT_EQ(empty.question, "");
  EXPECT_EQ(empty.inspectorBlacklist, "");
}

std::string Text(ConstData bytes) { return std::string(bytes.AsStringView()); }

// The escaping written out byte by byte, to hold the reply's fast paths against.
std::string Escaped(std::string const& value) {
  std::string written;
  for (char c : value) {
    if (c == '\r') {
      written += "%0d";
    } else if (c == '\n') {
      written += "%0a";
    } else if (c == '%') {
      written += "%25";
    } else {
      written += c;
    }
  }
  return written;
}

TEST(ReplyTextTest, EscapesOnlyWhatCouldEndOrForgeALine) {
  struct Case {
    std::string value;
    std::string written;
  } const cases[] = {
      {"plain", "plain"},
      {"a\r\nE: forged", "a%0d%0aE: forged"},
      {"100%", "100%25"},
      {"%0d", "%250d"},
      {"tab\there", "tab\there"},
      {"\xc3\xa9", "\xc3\xa9"},
      {std::string("nul\0byte", 8), std::string("nul\0byte", 8)},
      {"\n\r%", "%0a%0d%25"},
      {"", ""},
      // Bytes next to the three, and the three with their high bit set, stay as they are.
      {"\x0c\x0e\x09\x0b$&\x8d\x8a\xa5", "\x0c\x0e\x09\x0b$&\x8d\x8a\xa5"},
  };
  for (Case const& c : cases) {
    ByteVectorStringAppender appender;
    appender.Append("A: "_cd);
    appender.AppendEscaped(Bytes(c.value));
    EXPECT_EQ(Text(appender.Bytes()), "A: " + c.written) << c.value;
    ByteVectorStringAppender line;
    line.AppendLine('A', Bytes(c.value));
    EXPECT_EQ(Text(line.Bytes()), "A: " + c.written + "\r\n") << c.value;
  }
}

// Short values are escaped a byte at a time, longer ones word by word in runs: around the
// length where the ways part, each byte to escape in every place of a value (the first, at the
// end of a word, the last) comes out as byte by byte, as do values without any.
TEST(ReplyTextTest, ShortAndLongValuesAreEscapedAlike) {
  std::size_t const lengths[] = {1, 7, 8, 9, 15, 16, 17, ByteVectorStringAppender::kShortText - 1,
                                 ByteVectorStringAppender::kShortText, ByteVectorStringAppender::kShortText + 1,
                                 ByteVectorStringAppender::kShortText + 8, 1000};
  ByteVectorStringAppender reply;
  std::string expected;
  for (std::size_t length : lengths) {
    std::string plain(length, 'x');
    for (std::size_t i = 0; i < length; ++i) plain[i] = static_cast<char>('a' + i % 26);
    std::vector<std::string> values = {plain};
    for (char special : {'\r', '\n', '%'}) {
      for (std::size_t at : {std::size_t{0}, std::size_t{7}, std::size_t{8}, length / 2, length - 1}) {
        if (at >= length) continue;
        std::string value = plain;
        value[at] = special;
        values.push_back(value);
      }
      values.push_back(std::string(length, special));
    }
    for (std::string const& value : values) {
      EXPECT_EQ(ByteVectorStringAppender::EscapedSize(Bytes(value)), Escaped(value).size()) << value;
      ByteVectorStringAppender one;
      one.AppendLine('E', Bytes(value));
      EXPECT_EQ(Text(one.Bytes()), "E: " + Escaped(value) + "\r\n") << value;
      ByteVectorStringAppender bare;
      bare.AppendEscaped(Bytes(value));
      EXPECT_EQ(Text(bare.Bytes()), Escaped(value)) << value;
      // One reply grown line by line holds them all in order.
      reply.AppendLine('A', Bytes(value));
      expected += "A: " + Escaped(value) + "\r\n";
    }
  }
  EXPECT_EQ(Text(reply.Bytes()), expected);
  EXPECT_EQ(reply.Size(), expected.size());
}

// A short value is written in place only when the room left holds it escaped at its worst;
// one byte less grows the buffer first (the sanitizers see a write past the end).
TEST(ReplyTextTest, AShortValueIsWrittenInPlaceOnlyWhenTheWorstCaseFits) {
  for (std::size_t length : {std::size_t{1}, std::size_t{8}, ByteVectorStringAppender::kShortText}) {
    std::size_t const worst = 5 + 3 * length;
    for (std::size_t room : {worst - 1, worst}) {
      ByteVectorStringAppender reply;
      // A fresh buffer is 256 bytes at the least.
      std::string const filler(256 - room, '.');
      reply.Append(Bytes(filler));
      ASSERT_EQ(reply.Capacity() - reply.Size(), room);
      std::string const value(length, '%');
      reply.AppendLine('A', Bytes(value));
      EXPECT_EQ(Text(reply.Bytes()), filler + "A: " + Escaped(value) + "\r\n") << length << " room " << room;
      EXPECT_EQ(reply.Capacity() > 256, room < worst) << length << " room " << room;
    }
  }
}

TEST(ReplyTextTest, FindsTheFirstByteToEscapeInAnyPlace) {
  for (std::size_t length : {0, 1, 7, 8, 9, 24, 33}) {
    std::string const plain(length, 'q');
    auto const* begin = reinterpret_cast<unsigned char const*>(plain.data());
    EXPECT_EQ(ByteVectorStringAppender::FindEscaped(begin, begin + length), begin + length) << length;
    for (std::size_t at = 0; at < length; ++at) {
      for (char special : {'\r', '\n', '%'}) {
        std::string value = plain;
        value[at] = special;
        if (at + 1 < length) value[length - 1] = '%';
        auto const* first = reinterpret_cast<unsigned char const*>(value.data());
        EXPECT_EQ(ByteVectorStringAppender::FindEscaped(first, first + length) - first, std::ptrdiff_t(at))
            << length << " at " << at;
      }
    }
  }
}

TEST(ReplyChunksTest, HandsOutPiecesOfOneChunkAndDropsAnUnfetchedRest) {
  struct Case {
    std::size_t size;
    std::vector<std::size_t> pieces;
  } const cases[] = {
      {100000, {65536, 34464}},
      {65536, {65536}},
      {65537, {65536, 1}},
      {0, {0}},
      {2, {2}},
  };
  for (Case const& c : cases) {
    ReplyChunks reply;
    std::vector<unsigned char> bytes(c.size);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<unsigned char>(i * 7);
    ByteVectorStringAppender built;
    built.Append(ConstData(bytes.data(), bytes.size()));
    reply.Replace(std::move(built));
    std::vector<unsigned char> joined;
    for (std::size_t i = 0; i < c.pieces.size(); ++i) {
      bool const last = reply.FetchPiece();
      EXPECT_EQ(last, i + 1 == c.pieces.size()) << c.size << " piece " << i;
      EXPECT_EQ(reply.Piece().size(), c.pieces[i]) << c.size << " piece " << i;
      joined.insert(joined.end(), reply.Piece().begin(), reply.Piece().end());
    }
    EXPECT_EQ(joined, bytes) << c.size;
    // Nothing pending: an empty last piece.
    EXPECT_TRUE(reply.FetchPiece());
    EXPECT_TRUE(reply.Piece().empty());
  }
  ReplyChunks reply;
  ByteVectorStringAppender large;
  large.Append(Bytes(std::string(100000, 'x')));
  reply.Replace(std::move(large));
  ASSERT_FALSE(reply.FetchPiece());
  ByteVectorStringAppender next = reply.Recycle();
  EXPECT_EQ(next.Size(), 0u);
  EXPECT_EQ(reply.PendingSize(), 0u);
  next.Append("\r\n"_cd);
  reply.Replace(std::move(next));
  EXPECT_EQ(reply.PendingSize(), 2u);
  EXPECT_TRUE(reply.FetchPiece());
  EXPECT_EQ(Text(reply.Piece()), "\r\n");
}

// The next reply is built in the memory of the last one, unless that grew past what is kept.
TEST(ReplyChunksTest, KeepsTheMemoryOfAUsualReplyForTheNext) {
  for (std::size_t size : {std::size_t{1000}, ReplyChunks::kKeptCapacity + 1}) {
    ReplyChunks reply;
    ByteVectorStringAppender built = reply.Recycle();
    built.Append(Bytes(std::string(size, 'y')));
    std::size_t const capacity = built.Capacity();
    reply.Replace(std::move(built));
    while (!reply.FetchPiece()) {
    }
    ByteVectorStringAppender const next = reply.Recycle();
    EXPECT_EQ(next.Size(), 0u) << size;
    EXPECT_EQ(next.Capacity(), size <= ReplyChunks::kKeptCapacity ? capacity : 0u) << size;
  }
}

std::vector<unsigned> slept;
void RecordSleep(unsigned milliseconds) { slept.push_back(milliseconds); }

struct Pipe {
  Pipe() { EXPECT_EQ(::pipe2(ends, O_CLOEXEC), 0); }
  ~Pipe() {
    ::close(ends[0]);
    ::close(ends[1]);
  }
  int ends[2] = {-1, -1};
};

TEST(YoqTimingHelperTest, SleepsInQuarterSecondSlicesUntilDataWaits) {
  YoqTimingInspectorInterrupterPortHelper helper(&RecordSleep);
  slept.clear();
  EXPECT_EQ(helper.SleepUnlessStopped(600), 0u);
  EXPECT_EQ(slept, (std::vector<unsigned>{250, 250, 100}));
  slept.clear();
  helper.DoSleep(250);
  EXPECT_EQ(slept, (std::vector<unsigned>{250}));

  Pipe pipe;
  helper.SetStopDescriptor(pipe.ends[0]);
  helper.SetMessageCheckInterval(0);
  slept.clear();
  EXPECT_FALSE(helper.GetStopRequest());
  EXPECT_NO_THROW(helper.ThrowIfMessage());
  EXPECT_EQ(helper.SleepUnlessStopped(600), 0u);
  EXPECT_EQ(slept.size(), 3u);

  ASSERT_EQ(::write(pipe.ends[1], "<", 1), 1);
  slept.clear();
  EXPECT_TRUE(helper.GetStopRequest());
  EXPECT_EQ(helper.SleepUnlessStopped(600), 600u);
  EXPECT_TRUE(slept.empty());
  // Looking does not read: the byte is still there for the worker.
  EXPECT_TRUE(helper.GetStopRequest());
  EXPECT_THROW(helper.ThrowIfMessage(), InspectorInterruption);
  try {
    helper.ThrowIfMessage();
  } catch (ControlAction const& action) {
    EXPECT_EQ(action.Code(), 10);
  }
  char byte = 0;
  EXPECT_EQ(::read(pipe.ends[0], &byte, 1), 1);
  EXPECT_FALSE(helper.GetStopRequest());

  helper.SetStopDescriptor(-1);
  EXPECT_FALSE(helper.GetStopRequest());
  EXPECT_THROW(helper.ThrowControlAction(), ControlAction);
}

// Between values the pipe is looked at once in a check interval: a byte written just after a
// look that found nothing waits for the interval; a first look sees it, and so does every next.
TEST(YoqTimingHelperTest, LooksForAMessageOnceAnInterval) {
  YoqTimingInspectorInterrupterPortHelper helper(&RecordSleep);
  Pipe pipe;
  helper.SetStopDescriptor(pipe.ends[0]);
  helper.SetMessageCheckInterval(std::int64_t{3600} * 1'000'000'000);
  EXPECT_NO_THROW(helper.ThrowIfMessage());
  ASSERT_EQ(::write(pipe.ends[1], "<", 1), 1);
  EXPECT_NO_THROW(helper.ThrowIfMessage());
  YoqTimingInspectorInterrupterPortHelper fresh(&RecordSleep);
  fresh.SetStopDescriptor(pipe.ends[0]);
  EXPECT_THROW(fresh.ThrowIfMessage(), ControlAction);
  EXPECT_THROW(fresh.ThrowIfMessage(), ControlAction);
}

// The port may ask once a step what is looked at once an interval anyway; not when every
// question looks.
TEST(YoqTimingHelperTest, IsAskedOnceAStepUnlessEveryQuestionLooks) {
  YoqTimingInspectorInterrupterPortHelper helper(&RecordSleep);
  EXPECT_TRUE(helper.LooksForMessagesAtItsOwnPace());
  helper.SetMessageCheckInterval(1);
  EXPECT_TRUE(helper.LooksForMessagesAtItsOwnPace());
  helper.SetMessageCheckInterval(0);
  EXPECT_FALSE(helper.LooksForMessagesAtItsOwnPace());
}

TEST(YoqTimingHelperTest, AClosedPipeAsksForAStop) {
  YoqTimingInspectorInterrupterPortHelper helper(&RecordSleep);
  Pipe pipe;
  helper.SetStopDescriptor(pipe.ends[0]);
  ::close(pipe.ends[1]);
  pipe.ends[1] = -1;
  EXPECT_TRUE(helper.GetStopRequest());
}

TEST(YoqTimingHelperTest, ARequestsPacingReachesThePortInMilliseconds) {
  YoqTimingInspectorInterrupterPortHelper helper(&RecordSleep);
  TimingInspectorInterrupterPort port(helper);
  FastQuestionEvaluationData request;
  request.workTime = 10;
  request.sleepTime = 480;
  request.interruptInterval = 5;
  YOQChildRequestHandler::ConfigureTimingPort(port, request);
  EXPECT_EQ(port.GetWorkTime(), TimeInterval::FromMilliseconds(10));
  EXPECT_EQ(port.GetSleepTime(), TimeInterval::FromMilliseconds(480));
  EXPECT_EQ(port.GetInterruptInterval(), TimeInterval::FromMilliseconds(5000));
  EXPECT_TRUE(port.UsesCpuTime());
  // Seconds past what milliseconds hold in 32 bits stay the longest interval, never a short one.
  request.interruptInterval = 4294967295u;
  YOQChildRequestHandler::ConfigureTimingPort(port, request);
  EXPECT_EQ(port.GetInterruptInterval(), TimeInterval::FromMilliseconds(4294967295LL));
  request.interruptInterval = 4294968;
  YOQChildRequestHandler::ConfigureTimingPort(port, request);
  EXPECT_EQ(port.GetInterruptInterval(), TimeInterval::FromMilliseconds(4294967295LL));
  request.interruptInterval = 4294967;
  YOQChildRequestHandler::ConfigureTimingPort(port, request);
  EXPECT_EQ(port.GetInterruptInterval(), TimeInterval::FromMilliseconds(4294967000LL));
}

// Run in a forked child, whose standard descriptors it changes: 0 on success, else the step
// that failed.
int MoveAndCheck(int in, int out) {
  if (::dup2(in, STDIN_FILENO) != STDIN_FILENO || ::dup2(out, STDOUT_FILENO) != STDOUT_FILENO) return 10;
  CoprocessPipes pipes;
  if (!MoveCoprocessPipes(pipes)) return 11;
  if (pipes.read <= STDERR_FILENO || pipes.write <= STDERR_FILENO) return 12;
  if ((::fcntl(pipes.read, F_GETFD) & FD_CLOEXEC) == 0) return 13;
  if ((::fcntl(pipes.write, F_GETFD) & FD_CLOEXEC) == 0) return 14;
  struct stat null {}, moved {}, standard {};
  if (::stat("/dev/null", &null) != 0) return 15;
  for (int fd : {STDIN_FILENO, STDOUT_FILENO}) {
    if (::fstat(fd, &standard) != 0 || standard.st_rdev != null.st_rdev || !S_ISCHR(standard.st_mode)) return 16;
  }
  // The moved ends are still the agent's pipe.
  if (::fstat(pipes.write, &moved) != 0 || !S_ISFIFO(moved.st_mode)) return 17;
  if (::write(pipes.write, "k", 1) != 1) return 18;
  char byte = 0;
  if (::read(pipes.read, &byte, 1) != 1 || byte != 'q') return 19;
  return 0;
}

TEST(CoprocessPipesTest, MovesBothEndsAboveTheStandardDescriptorsClosedOnExec) {
  Pipe toChild, fromChild;
  ASSERT_EQ(::write(toChild.ends[1], "q", 1), 1);
  pid_t const child = ::fork();
  ASSERT_NE(child, -1);
  if (child == 0) ::_exit(MoveAndCheck(toChild.ends[0], fromChild.ends[1]));
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  char byte = 0;
  EXPECT_EQ(::read(fromChild.ends[0], &byte, 1), 1);
  EXPECT_EQ(byte, 'k');
}

}  // namespace coprocess_parts_test
