// The writer's wire text, the chunker's framing and the inserter's merged fields.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Universe/HTTP/Legacy/HTTPResponseWriter.h"

namespace response_writer_test {

// Sends responses through the header inserter, the writer and the chunker and compares the exact
// bytes or fields that come out. The inserter passes its fields to a response receiver, which is
// either the writer or a recorder standing in its place. The writer turns them into a head and
// sends the body to the output attached by calling the writer with it, which must happen before
// Start. A response then runs through Start, the fields, StartBody, the body's data and the
// writer's own ReceiveEnd. Fields given to the inserter before Start are held and merged, later
// ones are not.
ConstData Bytes(std::string const& text) { return ConstData(std::string_view(text)); }

// Keeps every call it gets, so a test sees the stream's shape as well as its bytes.
class Recorder : public DataReceiver {
 public:
  using DataReceiver::Receive;
  void Start() override { ++starts; }
  void Receive(ConstData data) override { text.append(reinterpret_cast<char const*>(data.begin()), data.size()); }
  void ReceiveEnd() override { ++ends; }
  std::string text;
  // Counters and not flags, so that a second start or end would show.
  int starts = 0;
  int ends = 0;
};

std::string Body(std::size_t size, char fill) { return std::string(size, fill); }

TEST(HTTPResponseChunker, SmallPiecesGoOutAsOneChunkAndTheLastChunkEndsTheBody) {
  Recorder out;
  HTTPResponseWriter writer;
  writer(out).Start(200, UTF8Ref("OK"));
  DataReceiver& body = writer.StartBody();
  // Marks where the body begins, so the comparisons below leave the head out.
  std::size_t const head = out.text.size();
  body.Start();
  body.Receive(Bytes(Body(100, 'a')));
  body.Receive(Bytes(Body(100, 'b')));
  EXPECT_EQ(out.text.size(), head) << "pieces smaller than the buffer's room are held";
  body.Receive(Bytes(Body(1000, 'c')));
  body.ReceiveEnd();
  writer.ReceiveEnd();
  // 100 + 100 + 1000 = 1200 bytes, which is 4b0 in hexadecimal: the held pieces and the large one
  // share a single chunk.
  EXPECT_EQ(out.text.substr(head), "4b0\r\n" + Body(100, 'a') + Body(100, 'b') + Body(1000, 'c') + "\r\n0\r\n\r\n");
  EXPECT_TRUE(writer.ResponseFinished());
  // The body's end only closes the chunked framing; the output is ended once, by the writer.
  EXPECT_EQ(out.ends, 1);
}

TEST(HTTPResponseChunker, OnePieceIsItsOwnChunkAtTheEnd) {
  Recorder out;
  HTTPResponseWriter writer;
  writer(out).Start(200, UTF8Ref("OK"));
  DataReceiver& body = writer.StartBody();
  std::size_t const head = out.text.size();
  body.Receive(Bytes("0123456789"));
  // An empty piece must write nothing, because a chunk of size 0 is the mark that ends the body.
  body.Receive(ConstData());
  body.ReceiveEnd();
  EXPECT_EQ(out.text.substr(head), "a\r\n0123456789\r\n0\r\n\r\n");
}

TEST(HTTPResponseChunker, AnEmptyBodyIsTheLastChunkAlone) {
  Recorder out;
  unsigned char buffer[16];
  HTTPResponseChunker chunker{Data(buffer, buffer + sizeof buffer)};
  chunker(out).Start();
  chunker.Receive(ConstData());
  chunker.ReceiveEnd();
  EXPECT_EQ(out.text, "0\r\n\r\n");
  EXPECT_EQ(out.starts, 0) << "the chunker never starts its output";
  EXPECT_EQ(out.ends, 0) << "nor ends it";
}

TEST(HTTPResponseChunker, APieceThatExactlyFillsTheRoomIsWrittenAtOnce) {
  Recorder out;
  unsigned char buffer[16];
  HTTPResponseChunker chunker{Data(buffer, buffer + sizeof buffer)};
  chunker(out);
  chunker.Receive(Bytes(Body(15, 'x')));
  EXPECT_EQ(out.text, "") << "15 bytes fit a 16-byte room";
  // The sixteenth byte fills the room and sends the chunk without waiting for the end. Its size
  // line is 10, hexadecimal for 16, so the framing does not count against the room.
  chunker.Receive(Bytes("y"));
  EXPECT_EQ(out.text, "10\r\n" + Body(15, 'x') + "y\r\n");
}

TEST(HTTPResponseWriter, HeadWithAContentLengthIsNotChunkedAndFinishesAtItsLength) {
  struct Case {
    std::string body;
    bool finished;
  };
  for (Case const& c : {Case{"12345", true}, Case{"123", false}}) {
    Recorder out;
    HTTPResponseWriter writer;
    writer(out).Start(200, UTF8Ref("OK"));
    // The lower-case name must be recognised as well, or the writer would add chunked coding next
    // to the length.
    writer.InsertField(UTF8Ref("content-length"), UTF8Ref("5"));
    DataReceiver& body = writer.StartBody();
    body.Start();
    body.Receive(Bytes(c.body));
    body.ReceiveEnd();
    EXPECT_FALSE(writer.ResponseFinished()) << "nothing is finished before the writer's end";
    writer.ReceiveEnd();
    EXPECT_EQ(out.text, "HTTP/1.1 200 OK\r\ncontent-length: 5\r\n\r\n" + c.body);
    // Finished means that the promised length was reached: "123" gives 3 of 5 bytes, so that
    // response stays unfinished although its end was called.
    EXPECT_EQ(writer.ResponseFinished(), c.finished) << c.body;
    EXPECT_EQ(writer.ExpectedLength(), 5u);
    // The body's own Start and ReceiveEnd are called too, yet the output sees one start and one
    // end.
    EXPECT_EQ(out.starts, 1);
    EXPECT_EQ(out.ends, 1);
  }
}

TEST(HTTPResponseWriter, ChunkedHeadNamesItsCodingAndAnUnreadableLengthStillEndsChunking) {
  Recorder out;
  HTTPResponseWriter writer;
  writer(out).Start(404, UTF8Ref("Not Found"));
  writer.InsertField(UTF8Ref("X-A"), UTF8Ref("1"));
  // The coding field is added here and not in Start, since only now is it certain that no
  // Content-Length will follow.
  writer.StartBody();
  EXPECT_EQ(out.text, "HTTP/1.1 404 Not Found\r\nX-A: 1\r\nTransfer-Encoding: chunked\r\n\r\n");

  Recorder second;
  // The same writer takes a new output and starts again without having ended the first response,
  // so Start must clear the chunked state left from it.
  writer(second).Start(200, UTF8Ref(""));
  // The presence of the field turns chunking off, even though its value is no number and the
  // expected length stays 0.
  writer.InsertField(UTF8Ref("Content-Length"), UTF8Ref("many"));
  writer.StartBody();
  // The space after the status code stays when the reason is empty.
  EXPECT_EQ(second.text, "HTTP/1.1 200 \r\nContent-Length: many\r\n\r\n");
  EXPECT_FALSE(writer.Chunked());
  EXPECT_EQ(writer.ExpectedLength(), 0u);
}

TEST(HTTPResponseWriter, WithoutAnOutputTheHeadThrowsAndTheEndDoesNothing) {
  HTTPResponseWriter writer;
  EXPECT_THROW(writer.Start(200, UTF8Ref("OK")), HTTPWriterOutputCannotBeNull);
  EXPECT_THROW(writer.InsertField(UTF8Ref("A"), UTF8Ref("b")), HTTPWriterOutputCannotBeNull);
  EXPECT_THROW(writer.StartBody(), HTTPWriterOutputCannotBeNull);
  EXPECT_FALSE(writer.ResponseStarted());
  // Ending a writer that never started must neither throw nor mark a response as finished.
  writer.ReceiveEnd();
  EXPECT_FALSE(writer.ResponseFinished());
  EXPECT_EQ(&writer.Resume(), &DataReceiver::Ignore()) << "nothing started: the input is ignored";
}

TEST(HTTPResponseWriter, ResumeHandsOutTheBodyAgainOnceStarted) {
  Recorder out;
  HTTPResponseWriter writer;
  writer(out).Start(200, UTF8Ref("OK"));
  writer.InsertField(UTF8Ref("Content-Length"), UTF8Ref("2"));
  DataReceiver& body = writer.StartBody();
  // The addresses are compared: it is the same receiver, so a caller that no longer has the
  // reference can go on with the body.
  EXPECT_EQ(&writer.Resume(), &body);
  writer.Resume().Receive(Bytes("hi"));
  // The body's own end was not called; the 2 counted bytes are enough for the response to be
  // finished.
  writer.ReceiveEnd();
  EXPECT_TRUE(writer.ResponseFinished());
  EXPECT_EQ(out.text.substr(out.text.size() - 2), "hi");
}

// The fields the inserter passes on, in order.
class FieldRecorder : public HTTPResponseReceiver {
 public:
  void Start(HTTP::StatusCode status, UStringRef<UTF8> const&) override { started = status; }
  void InsertField(UStringRef<UTF8> const& name, UStringRef<UTF8> const& value) override {
    fields.push_back(std::string(reinterpret_cast<char const*>(name.begin()), name.SizeInUnits()) + ": " +
                     std::string(reinterpret_cast<char const*>(value.begin()), value.SizeInUnits()));
  }
  // Counts the fields that begin with the prefix. The comparison is case-sensitive, which lets a
  // test tell a plug-in's spelling of a name from the inserter's.
  int Count(std::string const& prefix) const {
    int n = 0;
    for (auto const& field : fields) n += field.rfind(prefix, 0) == 0 ? 1 : 0;
    return n;
  }
  std::vector<std::string> fields;
  int started = 0;
};

TEST(HTTPHeaderInserter, StrictTransportSecurityGoesWithEveryResponseEvenWithoutTheSecureSet) {
  FieldRecorder out;
  HTTPHeaders fields;
  HTTPHeaderInserter inserter(out, fields, false);
  inserter.Start(200, UTF8Ref("OK"));
  EXPECT_EQ(out.started, 200);
  // Comparing the whole list also proves that nothing of the secure set is sent when the last
  // argument is false.
  EXPECT_EQ(out.fields, std::vector<std::string>{"Strict-Transport-Security: max-age=31536000; includeSubDomains"});
}

TEST(HTTPHeaderInserter, ThePlugInsOwnFieldsStayAndGetNoSecondCopy) {
  FieldRecorder out;
  HTTPHeaders fields;
  HTTPHeaderInserter inserter(out, fields, true);
  inserter.InsertField(UTF8Ref("strict-transport-security"), UTF8Ref("max-age=5"));
  inserter.InsertField(UTF8Ref("Cache-Control"), UTF8Ref("private"));
  inserter.Start(200, UTF8Ref("OK"));
  EXPECT_EQ(out.Count("strict-transport-security: max-age=5"), 1);
  // The inserter's own spelling is absent, so the lower-case name was matched without regard to
  // case and kept its value.
  EXPECT_EQ(out.Count("Strict-Transport-Security"), 0);
  EXPECT_EQ(out.Count("Cache-Control: private"), 1);
  // One match for the bare name, together with the line above, means that "private" replaced the
  // inserter's own value.
  EXPECT_EQ(out.Count("Cache-Control"), 1);
  for (char const* secure : {"X-Content-Type-Options: nosniff", "X-Frame-Options: SAMEORIGIN", "Pragma: no-cache", "Expires: 0"}) {
    EXPECT_EQ(out.Count(secure), 1) << secure;
  }
  EXPECT_TRUE(fields.empty()) << "the map is emptied at the start";
}

TEST(HTTPHeaderInserter, AFieldAfterStartGoesStraightThrough) {
  FieldRecorder out;
  HTTPHeaders fields;
  HTTPHeaderInserter inserter(out, fields, true);
  inserter.Start(200, UTF8Ref("OK"));
  std::size_t const before = out.fields.size();
  inserter.InsertField(UTF8Ref("Cache-Control"), UTF8Ref("private"));
  ASSERT_EQ(out.fields.size(), before + 1);
  EXPECT_EQ(out.fields.back(), "Cache-Control: private");
  EXPECT_TRUE(fields.empty()) << "not merged into the collected fields";
  // The field can no longer replace anything after Start, because the inserter's fields have
  // already been passed on.
  EXPECT_EQ(out.Count("Cache-Control"), 2) << "the inserter's own went out before the plug-in's";
}

TEST(HTTPHeaderInserter, ResetDropsTheCollectedFields) {
  FieldRecorder out;
  HTTPHeaders fields;
  HTTPHeaderInserter inserter(out, fields, false);
  inserter.InsertField(UTF8Ref("X-Gone"), UTF8Ref("1"));
  // Drops the field before Start could send it and leaves the inserter ready for a new response.
  inserter.reset();
  EXPECT_FALSE(inserter.Started());
  inserter.Start(200, UTF8Ref("OK"));
  EXPECT_EQ(out.Count("X-Gone"), 0);
}

TEST(HTTPHeaderInserter, ChainedToTheWriterItGivesOneWholeHead) {
  Recorder out;
  HTTPResponseWriter writer;
  HTTPHeaders fields;
  HTTPHeaderInserter inserter(writer, fields, false);
  // The output may be attached after the inserter was built on the writer, but it must be there
  // before Start, which throws without one.
  writer(out);
  inserter.InsertField(UTF8Ref("Content-Length"), UTF8Ref("2"));
  inserter.Start(200, UTF8Ref("OK"));
  // The length reached the writer through the inserter, so "ok" goes out without chunk framing and
  // its 2 bytes complete the response.
  inserter.StartBody().Receive(Bytes("ok"));
  inserter.ReceiveEnd();
  EXPECT_EQ(out.text,
            "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nStrict-Transport-Security: max-age=31536000; includeSubDomains\r\n\r\nok");
  EXPECT_TRUE(writer.ResponseFinished());
}

}  // namespace response_writer_test
