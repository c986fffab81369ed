// Messages as the agent receives them from relays: the message reader with encoded header words
// decoded in every field value, the body taken apart as a multipart (boundary "b") whose parts are
// read as quoted-printable and, in a second pass, as Base64. The events must not depend on how
// the input is cut into pieces; and a message written back by the message writer must read back
// to the same fields and body (values up to their leading blanks).

#include <string>

#include "Formats/MIME/MessageReader.h"
#include "Formats/MIME/Multipart.h"
#include "Formats/MIME/TextHeaderDecoder.h"
#include "Formats/MIME/TransferEncodings.h"
#include "Formats/MIME/Writers.h"
#include "fuzz/FuzzInput.h"

namespace {

// Text is appended as it comes, so pieces of one text join up; other events stand on lines of
// their own.
class Log {
 public:
  explicit Log(bool positions) : m_positions(positions) {}
  void Text(ConstData text) { m_log.append(text.AsChars(), text.size()); }
  void Event(char const* what, unsigned long long position = 0) {
    m_log += '\n';
    m_log += what;
    if (m_positions) {
      m_log += ' ';
      m_log += std::to_string(position);
    }
    m_log += '\n';
  }
  std::string const& Text() const { return m_log; }

 private:
  bool m_positions;
  std::string m_log;
};

class LogData : public DataReceiver {
 public:
  using DataReceiver::Receive;
  LogData(Log& log, char const* name) : m_log(&log), m_name(name) {}
  void Start() override { m_log->Event(m_name); }
  void Receive(ConstData data) override { m_log->Text(data); }
  void ReceiveEnd() override { m_log->Event("end"); }

 private:
  Log* m_log;
  char const* m_name;
};

class LogLines : public LineReceiver {
 public:
  explicit LogLines(Log& log) : m_log(&log) {}
  void Start(unsigned long long position) override { m_log->Event("lines", position); }
  void Receive(ConstData text) override { m_log->Text(text); }
  void ReceiveLineBreak(Range<unsigned long long> lineBreak) override {
    m_log->Event("break", lineBreak.Start());
  }
  void ReceiveEnd(unsigned long long position) override { m_log->Event("lines end", position); }

 private:
  Log* m_log;
};

class LogRuns : public MulticharsetTextReceiver {
 public:
  explicit LogRuns(Log& log) : m_log(&log), m_run(log, "run") {}
  void Start() override {}
  DataReceiver& UseDefaultCharacterSet() override {
    m_log->Event("default");
    return m_run;
  }
  DataReceiver& UseCharacterSet(ConstData name) override {
    m_log->Event("charset");
    m_log->Text(name);
    return m_run;
  }
  void ReceiveEnd() override {}

 private:
  Log* m_log;
  LogData m_run;
};

class LogParts : public MultipartReceiver {
 public:
  explicit LogParts(Log& log) : m_log(&log), m_lines(log) {}
  void Start(unsigned long long position) override { m_log->Event("multipart", position); }
  LineReceiver& StartPart(unsigned long long position) override {
    m_log->Event("part", position);
    return m_decoder(m_lines);
  }
  void EndPart(unsigned long long position) override { m_log->Event("part end", position); }
  void ReceiveEnd(unsigned long long position) override { m_log->Event("multipart end", position); }

 private:
  Log* m_log;
  LogLines m_lines;
  QuotedPrintableDecoder m_decoder;
};

// Field values through the encoded-word decoder; the body as a multipart.
class LogMessage : public MessageReceiver {
 public:
  explicit LogMessage(Log& log, bool splitter)
      : m_log(&log), m_runs(log), m_parts(log), m_decoded(log, "decoded"), m_splitter(splitter) {}
  void Start(unsigned long long position) override { m_log->Event("message", position); }
  DataReceiver& StartField(unsigned long long position, ConstData name) override {
    m_log->Event("field", position);
    m_log->Text(name);
    return m_header(m_runs);
  }
  void EndField(unsigned long long position) override { m_log->Event("field end", position); }
  LineReceiver& StartBody(unsigned long long position) override {
    m_log->Event("body", position);
    static constexpr unsigned char b[] = {'b'};
    if (m_splitter)
      return m_split(m_base64(ConstData(std::string_view("base64")), m_decoded), UStringRef<UTF8>(b, b + 1));
    return m_multipart(ConstData(b, 1), m_parts);
  }
  void ReceiveEnd(unsigned long long position) override { m_log->Event("message end", position); }

 private:
  Log* m_log;
  LogRuns m_runs;
  TextHeaderDecoder m_header;
  LogParts m_parts;
  MultipartMaker m_multipart;
  LogData m_decoded;
  TransferDecodingDataMaker m_base64;
  MultipartSplitter m_split;
  bool m_splitter;
};

// A value without its leading blanks: a value that begins with a continuation line starts with
// a blank, which the writer's ": " separator makes indistinguishable from the separator's own.
class LogValue : public DataReceiver {
 public:
  using DataReceiver::Receive;
  explicit LogValue(Log& log) : m_log(&log) {}
  void Start() override {
    m_log->Event("value");
    m_leading = true;
  }
  void Receive(ConstData data) override {
    while (m_leading && !data.empty() && (data[0] == ' ' || data[0] == '\t')) data = data.From(1);
    m_leading = m_leading && data.empty();
    m_log->Text(data);
  }
  void ReceiveEnd() override { m_log->Event("end"); }

 private:
  Log* m_log;
  bool m_leading = true;
};

// The fields and body without positions, nothing decoded.
class PlainMessage : public MessageReceiver {
 public:
  explicit PlainMessage(Log& log) : m_log(&log), m_value(log), m_lines(log) {}
  void Start(unsigned long long) override { m_log->Event("message"); }
  DataReceiver& StartField(unsigned long long, ConstData name) override {
    m_log->Event("field");
    m_log->Text(name);
    return m_value;
  }
  void EndField(unsigned long long) override { m_log->Event("field end"); }
  LineReceiver& StartBody(unsigned long long) override {
    m_log->Event("body");
    return m_lines;
  }
  void ReceiveEnd(unsigned long long) override { m_log->Event("message end"); }

 private:
  Log* m_log;
  LogValue m_value;
  LogLines m_lines;
};

void Feed(LineReceiver& receiver, std::vector<ConstData> const& pieces) {
  LineMaker lines(receiver);
  lines.Start();
  for (ConstData piece : pieces) lines.Receive(piece);
  lines.ReceiveEnd();
}

std::string Read(std::vector<ConstData> const& pieces, bool splitter) {
  Log log(true);
  LogMessage receiver(log, splitter);
  MessageMaker maker(receiver);
  Feed(maker, pieces);
  return log.Text();
}

std::string ReadPlain(std::string const& text) {
  Log log(false);
  PlainMessage receiver(log);
  MessageMaker maker(receiver);
  Feed(maker, {ConstData(std::string_view(text))});
  return log.Text();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
  fuzz::InputCursor input(data, size);
  ConstData const seed = input.Take(4);
  ConstData const text = input.Rest();
  if (fuzz::OverCap(text.size(), 64 * 1024)) return 0;
  std::vector<ConstData> const whole{text};
  std::vector<ConstData> const pieces = fuzz::Pieces(text, seed);
  for (bool splitter : {false, true})
    fuzz::Check(Read(pieces, splitter) == Read(whole, splitter), "a cut changed the events");

  std::string written;
  StringReceiver collected(written);
  LineFlattener flattener;
  MessageWriter writer;
  MessageMaker reader(writer(flattener(LineFlattener::crlf, collected)));
  Feed(reader, whole);
  std::string const original = fuzz::AsString(text);
  fuzz::Check(ReadPlain(written) == ReadPlain(original), "a written message read back differently");
  return 0;
}
